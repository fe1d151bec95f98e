// The chat client's interface as the host calls it, the window messages it
// sends the host, and the records the host pops (and then deletes: the host
// and the library share one runtime heap).
//
// Thread safety: the IIMParser operations are called from the host's thread.
// Ownership: popped records pass to the caller; the interface pointer belongs
// to the network manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace Vantor::Network {

constexpr UINT IM_MSG_CONNECT = 0x101C;
constexpr UINT IM_MSG_LOGIN = 0x101F;
constexpr UINT IM_MSG_LOGOUT = 0x1020;
constexpr UINT IM_MSG_STATUS = 0x1021;
constexpr UINT IM_MSG_ONLINE_STATUS = 0x1022;
constexpr UINT IM_MSG_RECOMMEND = 0x1023;
constexpr UINT IM_MSG_FORCE_OFFLINE = 0x1024;
constexpr UINT IM_MSG_RECV = 0x1025;
constexpr UINT IM_MSG_FILE_OFFER = 0x1026;
constexpr UINT IM_MSG_SEND_OK = 0x1027;
constexpr UINT IM_MSG_SEND_FAIL = 0x1030;

struct StatusRecord {
    int32_t dwUserID = 0;
    int32_t cTermType = 0;
    // Caller status: 0 offline, 1 online, 2 stealth, 3 busy.
    int32_t cStatus = 0;
};

struct RecommendRecord {
    int32_t dwRecUserID = 0;
    int32_t cTermType = 0;
    int32_t dwWeight = 0;
};

// The first thirteen fields are the host's layout and stay in this order.
struct RecvMessage {
    RecvMessage() = default;
    RecvMessage(const RecvMessage&) = delete;
    RecvMessage& operator=(const RecvMessage&) = delete;
    ~RecvMessage() { delete[] dwAcceptIDs; }

    std::wstring strMsgID;
    int32_t dwQunID = 0;
    int32_t cQunType = 0;
    int32_t dwAuthID = 0;
    int32_t acceptCount = 0;
    int32_t* dwAcceptIDs = nullptr;
    int32_t dwCreateTime = 0;
    int32_t cMsgType = 0;
    // 0 text, 1 picture, 2 audio, 3 video, 4 handled like text.
    int32_t cContentType = 0;
    std::wstring fileName;
    int64_t fileSize = 0;
    int32_t mediaDuration = 0;
    std::wstring msgContent;
    // The id exactly as the server sent it: acknowledgements echo these bytes,
    // since a code-page round trip of strMsgID can change them.
    std::string msgIdBytes;
};

// Slot order is the host's binary contract. false / -1: nothing was sent.
class IIMParser {
public:
    virtual void Init(HWND window, const std::wstring& chatHost, const std::wstring& chatPort,
                      const std::wstring& fileHost, const std::wstring& filePort, int userId,
                      int sessionId, const std::wstring& folder, int reserved, int termType) = 0;
    virtual void SetTimeout(unsigned ms) = 0;
    virtual void ConnectServer() = 0;
    virtual bool Login(int status, int softId, int softVer, int provinceId, int cityId, int zoneId,
                       int schoolId, int classId, int gradeId, int userType) = 0;
    virtual bool Logout(int logoutId, int termType) = 0;
    virtual bool ChangeStatus(int status) = 0;
    virtual bool OnlineTest(const std::vector<int>& ids) = 0;
    virtual StatusRecord* PopOnlineStatus() = 0;
    virtual int64_t SendIM(HWND resultWindow, const std::vector<int>& receivers, int msgType,
                           int kind, const std::wstring& content, int groupId, int groupType,
                           int duration) = 0;
    virtual RecvMessage* PopMessage(bool offline) = 0;
    virtual bool GetSendTarget(int64_t sn, int& targetId, bool& isGroup) = 0;
    virtual bool Recommend(int policy, int count, const char* reserve) = 0;
    virtual RecommendRecord* PopRecommend() = 0;
    virtual bool AckForceOffline(int result) = 0;
    virtual bool AckStatusNotice(int result) = 0;
    virtual int64_t PullOfflineMessage(int count) = 0;

protected:
    ~IIMParser() = default;
};

}  // namespace Vantor::Network
