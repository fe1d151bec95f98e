/*
 * Reports an app start to the shell's main window. AnnounceAppStart validates the id and checks
 * that the window exists. For remote apps it opens a day-file run through OpenAppRun, then packs a
 * ZoroRivoCopyData record and hands it to SendToShell. The window is looked up again when sending.
 */
#include "public/apprecord/app_start.h"

#include "public/apprecord/copy_data_record.h"
#include "public/apprecord/app_trajectory.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"

namespace guarddesk {
namespace {

bool IsDecimal(const std::wstring& text) {
    // Capping the id at nine digits keeps std::stol inside int32_t: 999999999 fits, but ten digits
    // could exceed 2147483647. The empty check means std::stol never sees an empty text.
    if (text.empty() || text.size() > 9)
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

}  // namespace

bool OpenAppRun(const std::wstring& appId, const std::wstring& userId,
                const std::wstring& appData) {
    const std::wstring folder = TrajectoryFolder(userId, appData);
    if (folder.empty())
        return false;
    try {
        // This one call makes both the root and the user folder. AppTrajectoryFile below only
        // checks that they exist.
        Vantor::CreateDir(folder);
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"app-use record: %s", e.GetMessageText().c_str());
        return false;
    }
    const std::wstring path = AppTrajectoryFile(userId, false, appData);
    if (path.empty())
        return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteTrajectory(appId, userId, TrajectoryField::BeginTime, TrajectoryTime(now), false,
                    TrajectoryEntryId(appId, now), appData);
    // The result only says whether the day file exists afterwards. WriteTrajectory reports
    // nothing, so a failed write to an existing file still returns true.
    return Vantor::IsExistFile(path);
}

bool AnnounceAppStart(const std::wstring& appId, const std::wstring& kind,
                      const std::wstring& userId, uint32_t processId) {
    if (!IsDecimal(appId))
        return false;
    if (FindWindowW(kMainWindowClass, nullptr) == nullptr)
        return false;
    // The result is not checked, so a failed record does not stop the report.
    if (kind == L"remote")
        OpenAppRun(appId, userId);
    ZoroRivoCopyData record;
    record.command = CD_APP_STARTED;
    // IsDecimal has limited appId to nine digits, so the value fits int32_t.
    record.appId = static_cast<int32_t>(std::stol(appId));
    record.userId = userId;
    record.kind = kind;
    record.processId = processId;
    return SendToShell(record);
}

bool SendToShell(const ZoroRivoCopyData& record) {
    HWND window = FindWindowW(kMainWindowClass, nullptr);
    if (window == nullptr)
        return false;
    const std::string bytes = MakeCopyData(record);
    COPYDATASTRUCT data{};
    // bytes lives until this function returns, and SendMessageW returns only after the window has
    // handled the message, so lpData stays valid for the receiver.
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char*>(bytes.data());
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    // True means only that a window was found; the receiver's reply is not looked at.
    return true;
}

}  // namespace guarddesk
