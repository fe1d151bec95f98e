// Folkbase: the component behind IFolkbase. It owns the rowvault library and
// two wrapper objects, one per database file.
//
// Thread safety: none beyond the reference count (see IFolkbase).
// Ownership: the component releases the user database object, then the system
// database object, then frees the wrapper library, when it is destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folkbase/database_key.h"
#include "folkbase/ifolkbase.h"
#include "folkbase/rowvault_interface.h"
#include "public/base/component_library.h"

namespace Vantor::Parlo {

// Each query and change goes through one of two wrapper objects: systemDb_ for vtsys.db and
// userDb_ for vtuser.db inside a per-user subfolder. Methods that reach a wrapper check it for
// null first and fail quietly, so a component whose library did not load can still be called and
// simply finds nothing. Rows cross the wrapper as maps of UTF-8 text and are converted to and from
// wide strings here.
class Folkbase : public IFolkbase {
public:
    // Loads "rowvault.dll" and creates the two database objects; the password is
    // DatabasePassword() (database_key.h).
    Folkbase();
    // Uses the given objects (one reference each, owned; either may be null) and
    // password; for hosts and tests that bring their own wrapper.
    // No password (nullopt): nothing opens.
    Folkbase(IRowvault* systemDb, IRowvault* userDb, std::optional<std::wstring> password);
    virtual ~Folkbase();
    // Copying is disabled because the two wrapper pointers are owned references, and a copy would
    // release them a second time.
    Folkbase(const Folkbase&) = delete;
    Folkbase& operator=(const Folkbase&) = delete;

    // Both methods do nothing: setup happens in the constructor and in the two Open calls.
    void Initialize(IHubroster* manager, void* reserved) override;
    void Uninitialize(IHubroster* manager) override;

    // Call this before OpenUserDb, because it sets dataFolder_, always ending in a backslash, and
    // the user database goes under that folder. It then opens vtsys.db and requires EnsureTable to
    // succeed for tb_login_info and tb_apps_info; any failing step returns false.
    bool OpenSystemDb(const std::wstring& folder) override;
    // subFolder must be a single plain path component: empty, ".", ".." and any name containing a
    // slash, backslash, colon or NUL are refused. The name is stored in userFolder_ even when it
    // is refused.
    bool OpenUserDb(const std::wstring& subFolder) override;
    bool InitUserTables(const std::wstring& userId) override;
    int CountConfigRows() override;
    bool SetGFlag(bool value) override;
    bool GetGFlag() override;
    bool SetDoClose(bool value) override;
    bool GetDoClose() override;
    bool SetShortKey(const std::wstring& key) override;
    bool GetShortKey(std::wstring& key) override;
    bool SetTipVoice(bool value) override;
    bool GetTipVoice() override;
    bool SetSendKey(bool value) override;
    bool GetSendKey() override;
    bool SetSkinAvatar(const std::wstring& avatar) override;
    std::wstring GetSkinAvatar() override;
    bool UpdateStartCount(const std::wstring& date, int count) override;
    int GetStartCount(const std::wstring& date) override;
    bool SetScreenshotKey(const std::wstring& key) override;
    bool GetScreenshotKey(std::wstring& key) override;

    int CountChatRecords(const std::wstring& groupId, const std::wstring& friendId) override;
    bool AddChatRecord(ChatRecord record) override;
    bool ClearChatRecords() override;
    bool GetChatRecordPage(int pageSize, int page, std::vector<ChatRecord>& records,
                           const std::wstring& groupId, const std::wstring& friendId,
                           bool keepRows) override;
    bool TakeUnreadChatRecords(unsigned int most, std::vector<ChatRecord>& records,
                               const std::wstring& groupId, const std::wstring& friendId) override;

    bool SaveLogin(const LoginRecord& record) override;
    bool GetLastLogin(LoginRecord& record) override;
    bool GetLogin(const std::wstring& vtId, LoginRecord& record) override;
    bool GetLastLoginFields(std::wstring& vtId, std::wstring& passwd, std::wstring& pwflag,
                            int& loginflag, std::wstring& avatar) override;
    bool GetLogins(std::vector<LoginRecord>& records) override;
    bool DeleteLogin(const std::wstring& vtId) override;
    bool GetLoginIds(std::vector<std::wstring>& ids) override;
    bool GetAutoLogin(const std::wstring& vtId) override;
    bool SetAutoLogin(const std::wstring& vtId, bool value) override;
    bool ClearAutoLogin() override;
    std::wstring GetDefaultSchool(const std::wstring& vtId) override;
    bool SetDefaultSchool(const std::wstring& school, const std::wstring& vtId) override;

    bool AddOrRemoveFriend(const FriendRecord& record) override;
    bool SaveFriends(const std::vector<FriendRecord>& records) override;
    bool GetFriends(std::vector<FriendRecord>& records, bool furtherList) override;
    bool GetClassMembers(std::vector<FriendRecord>& records, const std::wstring& key,
                         const std::wstring& ownId, bool byClass, bool includeSelf) override;
    bool GetFriend(FriendRecord& record, const std::wstring& vtId, bool onlyUpdated) override;
    bool UpdateFriendDetails(const FriendRecord& record) override;
    std::wstring GetNickname(const std::wstring& vtId) override;
    bool SearchFriends(std::vector<FriendBrief>& briefs, const std::wstring& text,
                       const std::wstring& ownId) override;
    bool GetClassName(std::wstring& name, const std::wstring& classId) override;
    bool GetPresentClassIds(std::vector<std::wstring>& ids, const std::wstring& vtId) override;
    bool GetNicknameAndAvatar(std::wstring& nickname, std::wstring& avatar,
                              const std::wstring& vtId) override;
    // An empty vtId is refused; an empty temper is written as it is.
    bool SetTemper(const std::wstring& temper, const std::wstring& vtId) override;
    bool GetTemper(std::wstring& temper, const std::wstring& vtId) override;
    bool IsFriend(const std::wstring& vtId) override;
    bool SaveParents(const std::vector<ParentRecord>& parents) override;
    bool GetClassParents(std::vector<FriendRecord>& records, const std::wstring& classKey,
                         const std::wstring& ownId) override;
    bool SaveParentRows(const std::vector<WideRow>& rows) override;

    bool GetClass(ClassRecord& record, const std::wstring& classId) override;
    bool DeleteClass(const std::wstring& classId) override;
    bool SetClassCreator(const std::wstring& classId, const std::wstring& creatorId) override;
    bool SetClassGroupType(const std::wstring& classId, const std::wstring& groupType) override;
    bool GetClasses(std::vector<WideRow>& rows, bool onlyTypes4And8) override;
    // kind 0 counts the class group's members. kind 1 counts members with role 2 or 6 plus the
    // parents stored for the class. Any other kind gives -1, and a missing user database gives 0.
    int CountClassMembers(const std::wstring& classId, int kind,
                          const std::wstring& ownId) override;

    bool SaveRecentContact(const RecentContactRecord& record, int unread) override;
    bool GetRecentContacts(std::vector<RecentContactRecord>& records) override;
    bool GetRecentContact(RecentContactRecord& record, const std::wstring& friendId,
                          const std::wstring& groupId) override;
    bool ClearRecentUnread(const std::wstring& friendId, const std::wstring& groupId) override;
    bool AddFavorite(const FavoriteRecord& record) override;
    int CountFavorites(int fileType) override;
    int CountFavoritesByPath(const std::wstring& filePath, int fileType) override;
    bool GetFavoritePage(int fileType, int pageSize, int page, std::vector<FavoriteRecord>& records,
                         int ignored) override;
    bool RenameFavorite(int ignored, const std::wstring& id, const std::wstring& filename) override;
    bool DeleteFavorite(int ignored, const std::wstring& id) override;

    bool ClassExists(std::wstring classId) override;
    bool FriendExists(FriendRecord record) override;

    void AddMessageNotify(const MessageNotifyRecord& record) override;
    bool MessageNotifyExists(const std::wstring& requesterId, int msgType) override;
    bool MessageNotifyIdExists(const std::wstring& msgId) override;
    bool ChatRecordExists(const std::wstring& g_uuid) override;
    bool DeleteRecentContact(const std::wstring& groupId, const std::wstring& friendId) override;
    bool DeleteClassMembers(const std::wstring& memberId, const std::wstring& classKey) override;
    bool GetNoticePage(std::vector<NoticeRecord>& records, std::wstring types, int page,
                       int pageSize) override;
    bool DeleteNotice(const std::wstring& msgId) override;
    bool AddNotice(NoticeRecord record) override;
    bool SetNoticeJson(const std::wstring& msgId, const std::wstring& json) override;
    bool MarkNoticeRead(const std::wstring& msgId) override;
    int CountUnreadNotices(std::wstring msgType) override;
    bool GetNotice(NoticeRecord& record, const std::wstring& msgId) override;

    // Both calls go straight to the user database. Begin a transaction before a batch of the row
    // methods and end it with commit true or false.
    bool BeginUserTransaction() override;
    bool EndUserTransaction(bool commit) override;

    // Inserts the row exactly as given, without any of the adjustments SaveClassGroup makes.
    bool InsertClassRow(const Utf8Row& row) override;
    bool SaveClassGroup(const WideRow& fields, const std::wstring& classId) override;
    // Takes the row by non-const reference because it writes the pinyin key into the caller's row
    // before inserting it.
    bool InsertFriendRow(Utf8Row& row) override;
    bool UpdateClassRow(const WideRow& row, const std::wstring& classId) override;
    // Appends the friend ids as integers. The whole vector, including anything it held before,
    // ends up sorted with duplicates removed.
    bool GetFriendIds(std::vector<int>& ids) override;

    bool SaveApp(const AppRecord& record) override;
    bool GetApp(AppRecord& record, const std::wstring& appId) override;
    bool AppExists(const std::wstring& appId) override;
    bool DeleteApp(const std::wstring& appId) override;
    bool ChangeAppRefCount(const std::wstring& appId, bool add) override;
    bool SetUserAppStatus(const std::wstring& appId, bool status) override;
    bool AddUserApp(UserAppRecord record) override;
    bool RemoveUserApp(const std::wstring& appId) override;
    bool GetUserApps(std::vector<UserAppRecord>& records, std::wstring userId) override;
    bool EnsureUserAppTable(const std::wstring& userId) override;
    bool GetSchools(std::vector<SchoolRecord>& records) override;
    bool SaveSchools(std::vector<WideRow> schools) override;
    std::wstring GetSchoolName(const std::wstring& schoolId) override;
    bool GetLatestPlays(std::vector<LatestPlayRecord>& records,
                        const std::wstring& userId) override;
    bool SaveLatestPlays(const std::vector<WideRow>& plays) override;
    bool GetLatestDozedurodar(DozedurodarRecord& record, const std::wstring& userId) override;
    bool AddLatestDozedurodar(const WideRow& row) override;

    // Answers IID_IVantorUnknown and IID_IFolkbase with this object as IFolkbase. Any other id
    // returns E_NOINTERFACE and leaves *out as it was.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);
    // Not part of IFolkbase. It runs the same query as GetFriends with furtherList set, but does
    // not read roleName.
    virtual bool GetGroup2Friends(std::vector<FriendRecord>& records);

    // Empty until OpenSystemDb's SetFolder succeeds; from then on it ends with a backslash.
    const std::wstring& dataFolder() const { return dataFolder_; }

private:
    // Query giving at least one row; the rows are appended to `rows`.
    bool QueryRows(IRowvault* db, const std::wstring& sql, std::vector<RowvaultRow>& rows);
    bool GetFlag(const wchar_t* column);
    bool SetColumnOfFirstRow(const char* column, const std::string& value);
    bool GetTextOfFirstRow(const wchar_t* column, std::wstring& value);
    // Appends one FriendRecord per row returned by sql, reading roleName only when withRoleName is
    // set. Returns false when the query gives no rows.
    bool ReadFriends(std::vector<FriendRecord>& records, const std::wstring& sql,
                     bool withRoleName);
    // Inserts every non-empty row in one user transaction; insert failures are
    // skipped, the commit decides the result.
    bool InsertRowsInTransaction(const wchar_t* table, const std::vector<RowvaultRow>& rows);
    // Returns the user database's integer answer to sql, or -1 when there is no user database.
    // Callers test the result with > 0 or == 1, so -1 counts as no match.
    int CountUserRows(const std::wstring& sql);
    // `folder` is the one the wrapper was given, ending with a separator.
    bool OpenDatabase(IRowvault* db, const std::wstring& folder, const wchar_t* file);

    // Null when the wrapper objects were passed in by the caller. The destructor resets it only
    // after both objects are released, because the objects were created by this library.
    std::unique_ptr<ComponentLibrary> library_;
    // Holds one owned reference each. The pointer is null when the library or its CreateObject
    // failed, or when null was passed in.
    IRowvault* systemDb_ = nullptr;
    IRowvault* userDb_ = nullptr;
    std::wstring dataFolder_;
    // The last name passed to OpenUserDb, kept even when it was refused.
    std::wstring userFolder_;
    std::vector<RowvaultRow> rowCache_;
    // Fixed at construction. A nullopt value makes every OpenDatabase call fail before any open is
    // attempted.
    std::optional<std::wstring> password_;
    // The password is the user's own key, not one the host set.
    bool userKey_ = false;
};

}  // namespace Vantor::Parlo
