// IFolkbase: the messenger's local user store. One component keeps saved
// logins and the app table in the system database (vtsys.db in the data
// folder) and everything else of one user in the user database (vtuser.db in a
// sub-folder named by the user id), both reached through the rowvault wrapper.
//
// Thread safety: none beyond the reference count; a caller uses one component
// from one thread at a time. Vectors that an operation fills are appended to,
// never cleared. Failures are results only: nothing is thrown or logged.
// Ownership: CreateObject hands out one reference; Release at zero closes both
// databases and unloads the wrapper.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "public/base/component.h"

// Declares the id callers ask for to get this store, the record types that carry table rows
// between callers and the store, and the abstract IFolkbase whose operations read and write them.
// A caller builds a record or a row map and passes it to a save or add operation. Reads hand data
// back through reference out-parameters, while the bool or count result reports whether the step
// worked. Most record fields are wide text matching table columns, with ints only where a struct
// declares them. Declaration order fixes each operation's slot, so a new operation belongs after
// the last one; inserting one earlier shifts every later slot.
inline constexpr GUID IID_IFolkbase =
    Vantor::GuidFromString("{B657A3E7-02DD-47B8-927F-24C86106CFDC}");

namespace Vantor::Parlo {

// A row as column name -> value, UTF-8 on both sides or wide on both sides.
using Utf8Row = std::map<std::string, std::string>;
using WideRow = std::map<std::wstring, std::wstring>;

// Every field is wide text, even those named for lengths, times and flags, so any numeric use
// needs a conversion by the caller.
struct ChatRecord {
    std::wstring name, g_uuid, vt_id, content, length, fileType, filePath, fileTime, time, flag,
        friendId, groupId, unReadFlag;
};

// Login reads fill six of these fields. GetLastLogin and GetLogin leave defaultSchool as the
// caller had it, while GetLogins and GetLastLoginFields start from an empty record. passwd is
// plain text in memory: SaveLogin seals it before storing it, and reads open it again. loginflag
// is text, and GetAutoLogin treats any stored value above zero as set.
struct LoginRecord {
    std::wstring vt_id, passwd, pwflag, loginflag, _time, avatar, defaultSchool;
};

// All text, age and the flag fields included.
struct FriendRecord {
    std::wstring vt_id, nickname, avatar, classId, role, mail, mobile, sex, age, birthDay,
        selfIntro, address, className, groupFlag, presentClassId, updateflag;
    std::wstring unused;  // kept for the record's layout; no operation fills or reads it
    std::wstring roleName;
};

struct FriendBrief {
    std::wstring vt_id, nickname, avatar, pinyin;
};

struct ParentRecord {
    std::wstring userId, userName, avatar, mobile, phone, childId, childName, relationName,
        relationDescription, classId;
};

struct ClassRecord {
    std::wstring classId, className, classLogo, schoolId, schoolName, schoolArea, picUrl;
    // Plain ints that default to 0 in a freshly built record; SetClassGroupType takes its group
    // type as text instead.
    int classType = 0;
    int groupType = 0;
};

struct RecentContactRecord {
    std::wstring name, g_uuid, vt_id, content, time, friendId, groupId, num, avatar;
};

struct FavoriteRecord {
    std::wstring _ID, filename, fileType, filePath, fileTime, vt_id;
};

struct MessageNotifyRecord {
    std::wstring requesterId, msgId;
    // Defaults to 0; MessageNotifyExists takes the same pair, a requester id and an int type, as
    // its key.
    int msgType = 0;
    std::wstring msgTitle, msgContent, msgTime;
    int msgFlag = 0;
    std::wstring classId, className, verifyMsg;
};

struct NoticeRecord {
    std::wstring msgId;
    // An int here, while CountUnreadNotices and GetNoticePage take notice types as text.
    int msgType = 0;
    std::wstring strJsonData;
    int centerType = 0;
    int readFlag = 0;
    std::wstring noticeUrl;
};

struct AppRecord {
    std::wstring catId, catName, appId, appName, type, uri, version, updatetime;
    // height and width are ints, while the window options from maxbutton to allowunintall are
    // text.
    int height = 0;
    int width = 0;
    std::wstring maxbutton, minbutton, sizeable, needlogin, allowunintall;
    int refnum = 0;
    std::wstring icon, startName;
};

struct UserAppRecord {
    std::wstring userId, appId;
    // An int here, while SetUserAppStatus takes a bool.
    int status = 0;
};

struct SchoolRecord {
    std::wstring schoolId, schoolName, schoolAvatar, areaCode, phone, schoolMaster;
};

struct LatestPlayRecord {
    std::wstring userId, appId, appName, url, icon, appPath;
    std::wstring unused;  // no operation fills it
};

struct DozedurodarRecord {
    std::wstring userId, compId, name, avatar, compUrl, classRank, schoolRank;
};

// Operations in slot order (slot 5 onwards).
class IFolkbase : public IComponent {
public:
    // Databases and settings.
    virtual bool OpenSystemDb(const std::wstring& folder) = 0;
    virtual bool OpenUserDb(const std::wstring& subFolder) = 0;
    virtual bool InitUserTables(const std::wstring& userId) = 0;
    virtual int CountConfigRows() = 0;
    virtual bool SetGFlag(bool value) = 0;
    virtual bool GetGFlag() = 0;
    virtual bool SetDoClose(bool value) = 0;
    virtual bool GetDoClose() = 0;
    virtual bool SetShortKey(const std::wstring& key) = 0;
    virtual bool GetShortKey(std::wstring& key) = 0;
    virtual bool SetTipVoice(bool value) = 0;
    virtual bool GetTipVoice() = 0;
    virtual bool SetSendKey(bool value) = 0;
    virtual bool GetSendKey() = 0;
    virtual bool SetSkinAvatar(const std::wstring& avatar) = 0;
    virtual std::wstring GetSkinAvatar() = 0;
    virtual bool UpdateStartCount(const std::wstring& date, int count) = 0;
    virtual int GetStartCount(const std::wstring& date) = 0;
    virtual bool SetScreenshotKey(const std::wstring& key) = 0;
    virtual bool GetScreenshotKey(std::wstring& key) = 0;

    // Chat records.
    virtual int CountChatRecords(const std::wstring& groupId, const std::wstring& friendId) = 0;
    // Takes the record by value, so the call works on its own copy and the caller's record stays
    // as it was.
    virtual bool AddChatRecord(ChatRecord record) = 0;
    virtual bool ClearChatRecords() = 0;
    virtual bool GetChatRecordPage(int pageSize, int page, std::vector<ChatRecord>& records,
                                   const std::wstring& groupId, const std::wstring& friendId,
                                   bool keepRows) = 0;
    // most is unsigned, so a negative int passed in converts to a very large limit.
    virtual bool TakeUnreadChatRecords(unsigned int most, std::vector<ChatRecord>& records,
                                       const std::wstring& groupId,
                                       const std::wstring& friendId) = 0;

    // Saved logins (system database).
    virtual bool SaveLogin(const LoginRecord& record) = 0;
    // Reads the row with the highest _ID and builds on the caller's record, so fields outside the
    // six read ones keep their values; passwd comes back opened.
    virtual bool GetLastLogin(LoginRecord& record) = 0;
    // An empty vtId returns false without running a query.
    virtual bool GetLogin(const std::wstring& vtId, LoginRecord& record) = 0;
    // Reads the same newest row as GetLastLogin; loginflag is parsed to its leading integer.
    virtual bool GetLastLoginFields(std::wstring& vtId, std::wstring& passwd, std::wstring& pwflag,
                                    int& loginflag, std::wstring& avatar) = 0;
    // Appends every saved login, highest _ID first, each with defaultSchool empty.
    virtual bool GetLogins(std::vector<LoginRecord>& records) = 0;
    virtual bool DeleteLogin(const std::wstring& vtId) = 0;
    // Orders by _time, newest first, which can differ from the _ID order of GetLogins.
    virtual bool GetLoginIds(std::vector<std::wstring>& ids) = 0;
    // True only when loginflag, read as an integer, is above zero; false when no system database
    // is held.
    virtual bool GetAutoLogin(const std::wstring& vtId) = 0;
    // Writes the text '1' or '0' into loginflag of the login with this id.
    virtual bool SetAutoLogin(const std::wstring& vtId, bool value) = 0;
    // Sets loginflag to 0 through an update with an empty condition.
    virtual bool ClearAutoLogin() = 0;
    // Returns empty text when the query fails.
    virtual std::wstring GetDefaultSchool(const std::wstring& vtId) = 0;
    // Takes the school first, then the id; an empty school returns false, so this cannot clear a
    // default.
    virtual bool SetDefaultSchool(const std::wstring& school, const std::wstring& vtId) = 0;

    // Friends, class members and parents.
    virtual bool AddOrRemoveFriend(const FriendRecord& record) = 0;
    virtual bool SaveFriends(const std::vector<FriendRecord>& records) = 0;
    virtual bool GetFriends(std::vector<FriendRecord>& records, bool furtherList) = 0;
    virtual bool GetClassMembers(std::vector<FriendRecord>& records, const std::wstring& key,
                                 const std::wstring& ownId, bool byClass, bool includeSelf) = 0;
    virtual bool GetFriend(FriendRecord& record, const std::wstring& vtId, bool onlyUpdated) = 0;
    virtual bool UpdateFriendDetails(const FriendRecord& record) = 0;
    virtual std::wstring GetNickname(const std::wstring& vtId) = 0;
    virtual bool SearchFriends(std::vector<FriendBrief>& briefs, const std::wstring& text,
                               const std::wstring& ownId) = 0;
    virtual bool GetClassName(std::wstring& name, const std::wstring& classId) = 0;
    virtual bool GetPresentClassIds(std::vector<std::wstring>& ids, const std::wstring& vtId) = 0;
    virtual bool GetNicknameAndAvatar(std::wstring& nickname, std::wstring& avatar,
                                      const std::wstring& vtId) = 0;
    virtual bool SetTemper(const std::wstring& temper, const std::wstring& vtId) = 0;
    virtual bool GetTemper(std::wstring& temper, const std::wstring& vtId) = 0;
    virtual bool IsFriend(const std::wstring& vtId) = 0;
    virtual bool SaveParents(const std::vector<ParentRecord>& parents) = 0;
    virtual bool GetClassParents(std::vector<FriendRecord>& records, const std::wstring& classKey,
                                 const std::wstring& ownId) = 0;
    // Takes raw wide rows, where SaveParents takes ParentRecord values.
    virtual bool SaveParentRows(const std::vector<WideRow>& rows) = 0;

    // Classes.
    virtual bool GetClass(ClassRecord& record, const std::wstring& classId) = 0;
    virtual bool DeleteClass(const std::wstring& classId) = 0;
    virtual bool SetClassCreator(const std::wstring& classId, const std::wstring& creatorId) = 0;
    // The group type arrives as text, though ClassRecord keeps groupType as an int.
    virtual bool SetClassGroupType(const std::wstring& classId, const std::wstring& groupType) = 0;
    virtual bool GetClasses(std::vector<WideRow>& rows, bool onlyTypes4And8) = 0;
    virtual int CountClassMembers(const std::wstring& classId, int kind,
                                  const std::wstring& ownId) = 0;

    // Recent contacts and favourites.
    virtual bool SaveRecentContact(const RecentContactRecord& record, int unread) = 0;
    virtual bool GetRecentContacts(std::vector<RecentContactRecord>& records) = 0;
    virtual bool GetRecentContact(RecentContactRecord& record, const std::wstring& friendId,
                                  const std::wstring& groupId) = 0;
    virtual bool ClearRecentUnread(const std::wstring& friendId, const std::wstring& groupId) = 0;
    virtual bool AddFavorite(const FavoriteRecord& record) = 0;
    virtual int CountFavorites(int fileType) = 0;
    virtual int CountFavoritesByPath(const std::wstring& filePath, int fileType) = 0;
    virtual bool GetFavoritePage(int fileType, int pageSize, int page,
                                 std::vector<FavoriteRecord>& records, int ignored) = 0;
    virtual bool RenameFavorite(int ignored, const std::wstring& id,
                                const std::wstring& filename) = 0;
    virtual bool DeleteFavorite(int ignored, const std::wstring& id) = 0;

    virtual bool ClassExists(std::wstring classId) = 0;
    // Takes a whole FriendRecord by value, so every call copies all of its text fields.
    virtual bool FriendExists(FriendRecord record) = 0;

    // Notifications and the notice centre.
    virtual void AddMessageNotify(const MessageNotifyRecord& record) = 0;
    virtual bool MessageNotifyExists(const std::wstring& requesterId, int msgType) = 0;
    virtual bool MessageNotifyIdExists(const std::wstring& msgId) = 0;
    virtual bool ChatRecordExists(const std::wstring& g_uuid) = 0;
    virtual bool DeleteRecentContact(const std::wstring& groupId, const std::wstring& friendId) = 0;
    virtual bool DeleteClassMembers(const std::wstring& memberId, const std::wstring& classKey) = 0;
    // types is text, unlike NoticeRecord's int msgType; page comes before pageSize here, the
    // reverse of GetChatRecordPage.
    virtual bool GetNoticePage(std::vector<NoticeRecord>& records, std::wstring types, int page,
                               int pageSize) = 0;
    virtual bool DeleteNotice(const std::wstring& msgId) = 0;
    virtual bool AddNotice(NoticeRecord record) = 0;
    virtual bool SetNoticeJson(const std::wstring& msgId, const std::wstring& json) = 0;
    virtual bool MarkNoticeRead(const std::wstring& msgId) = 0;
    virtual int CountUnreadNotices(std::wstring msgType) = 0;
    virtual bool GetNotice(NoticeRecord& record, const std::wstring& msgId) = 0;

    // The caller's own transaction on the user database.
    virtual bool BeginUserTransaction() = 0;
    // commit chooses between keeping and dropping what was done since BeginUserTransaction.
    virtual bool EndUserTransaction(bool commit) = 0;

    // Takes a UTF-8 map, while SaveClassGroup and UpdateClassRow take wide maps, so callers
    // convert to suit each operation.
    virtual bool InsertClassRow(const Utf8Row& row) = 0;
    virtual bool SaveClassGroup(const WideRow& fields, const std::wstring& classId) = 0;
    // Adds "nickname" (when absent) and "pinyin" to the caller's map, then inserts it.
    virtual bool InsertFriendRow(Utf8Row& row) = 0;
    virtual bool UpdateClassRow(const WideRow& row, const std::wstring& classId) = 0;
    // Ids come back as ints, while FriendRecord holds vt_id as text.
    virtual bool GetFriendIds(std::vector<int>& ids) = 0;

    // Apps (system database), user apps, schools and latest plays.
    virtual bool SaveApp(const AppRecord& record) = 0;
    virtual bool GetApp(AppRecord& record, const std::wstring& appId) = 0;
    virtual bool AppExists(const std::wstring& appId) = 0;
    virtual bool DeleteApp(const std::wstring& appId) = 0;
    virtual bool ChangeAppRefCount(const std::wstring& appId, bool add) = 0;
    virtual bool SetUserAppStatus(const std::wstring& appId, bool status) = 0;
    virtual bool AddUserApp(UserAppRecord record) = 0;
    virtual bool RemoveUserApp(const std::wstring& appId) = 0;
    virtual bool GetUserApps(std::vector<UserAppRecord>& records, std::wstring userId) = 0;
    virtual bool EnsureUserAppTable(const std::wstring& userId) = 0;
    virtual bool GetSchools(std::vector<SchoolRecord>& records) = 0;
    // Takes the vector by value, so every call copies all the school rows.
    virtual bool SaveSchools(std::vector<WideRow> schools) = 0;
    virtual std::wstring GetSchoolName(const std::wstring& schoolId) = 0;
    virtual bool GetLatestPlays(std::vector<LatestPlayRecord>& records,
                                const std::wstring& userId) = 0;
    virtual bool SaveLatestPlays(const std::vector<WideRow>& plays) = 0;
    virtual bool GetLatestDozedurodar(DozedurodarRecord& record, const std::wstring& userId) = 0;
    virtual bool AddLatestDozedurodar(const WideRow& row) = 0;

protected:
    // Protected, so code cannot delete a component through an IFolkbase pointer; its end comes
    // through the reference count instead.
    ~IFolkbase() = default;
};

}  // namespace Vantor::Parlo
