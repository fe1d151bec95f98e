/*
 * Turns the hub's buttons into launches of the page host, the dictation and update programs, and
 * the product page. A table maps each control name to a page address and a statistics id; most
 * launches first make sure the record is signed in, opening the sign-in window through the launch
 * host when needed. The page host gets a "/param=" value: either the pipe-separated user fields or
 * the access token with a callback address. Process starting and version reading go through a
 * ProgramStarter, so tests can swap them for recorders.
 */
#include "dozedurodar/page_launcher.h"

#include "platform/core/last_error.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/window.h"
#include "public/base/system_paths.h"
#include "public/process/process_helpers.h"
#include "tallykit/debug_log.h"

namespace Vantor::Hub {

namespace {

struct TableRow {
    const wchar_t* control;
    PageHost host;
    const wchar_t* path;
    int32_t statId;
};

// Each row: control name, host of the page, path appended to that host, statistics id. Three
// controls lead to the same personal-space page and share id 43.
constexpr TableRow kRows[] = {
    {L"OptionUI4", PageHost::ContestLearning, L"/anquan/jjbjzs.html#txt=Bookling正在加载:学知识...",
     38},
    {L"OptionUI5", PageHost::EShop, L"/ebook/index?curriclumId=25#txt=Bookling正在加载:练能力...",
     39},
    {L"OptionUI6", PageHost::LearningLevels, L"/#txt=Bookling正在加载:比闯关...", 40},
    {L"OptionUI7", PageHost::ContestCentre, L"/guoxue/#txt=Bookling正在加载:赛水平...", 41},
    {L"OptionUI8", PageHost::Evaluation, L"/evaluate-info.html?t=5#txt=Bookling正在加载:测等级...",
     42},
    {L"extend_wdsf", PageHost::PersonalSpace, L"/#txt=Bookling正在加载:我的书房...", 43},
    {L"extend_bjkj", PageHost::ClassSpace, L"/257404/#txt=Bookling正在加载:班级空间...", 44},
    {L"extend_zyzx", PageHost::Homework, L"/Teacher/#txt=Bookling正在加载:作业中心...", 45},
    {L"extend_wzsx", PageHost::MentalArithmetic, L"/#txt=Bookling正在加载:玩转数学...", 46},
    {L"extend_wzdc", PageHost::Words, L"/#txt=Bookling正在加载:玩转单词...", 47},
    {L"extend_zxtl", PageHost::Listening, L"/#txt=Bookling正在加载:在线听力...", 48},
    {L"ButtonUI2", PageHost::PersonalSpace, L"/#txt=Bookling正在加载:我的书房...", 43},
    {L"namebtn", PageHost::PersonalSpace, L"/#txt=Bookling正在加载:我的书房...", 43},
    {L"extend_gxkt", PageHost::EfficientClassroom, L"/#txt=Bookling正在加载:高效课堂...", 49},
    {L"extend_xxcg", PageHost::LearningLevels, L"/#txt=Bookling正在加载:学习闯关...", 50},
    {L"extend_dzsc", PageHost::EShop, L"/#txt=Bookling正在加载:电子书城...", 51},
    {L"extend_zlyx", PageHost::Games, L"/#txt=Bookling正在加载:智力游戏...", 52},
    {L"extend_fzsy", PageHost::SimulatedExperiments, L"/#txt=Bookling正在加载:仿真实验...", 53},
    {L"extend_znky", PageHost::Speaking, L"/#txt=Bookling正在加载:智能口语...", 54},
};

constexpr int kUpdateBoxWidth = 335;
constexpr int kUpdateBoxHeight = 250;

// Stops the enumeration at the first child whose class matches, storing its handle through
// `param`.
BOOL FindChildWindowProc(HWND hwnd, LPARAM param) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (std::wstring(name) == kUpdateWindowClass) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

PageTable MakePageTable(const HubSettings& settings) {
    PageTable table;
    for (const TableRow& row : kRows)
        table[row.control] = PageEntry{settings.Host(row.host) + row.path, row.statId, 1};
    return table;
}

ProgramStarter ProgramStarter::System() {
    ProgramStarter starter;
    starter.startProcess = [](const std::wstring& commandLine) { StartProcess(commandLine); };
    starter.shellExecute = [](const std::wstring& verb, const std::wstring& file,
                              const std::wstring& parameters) {
        ShellExecuteW(nullptr, verb.c_str(), file.c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
    };
    starter.osVersionCode = [] { return GetOsVersionCode(); };
    return starter;
}

PageLauncher::PageLauncher(CLogin& login, LaunchHost& host, ProgramStarter starter)
    : login_(login),
      host_(host),
      starter_(std::move(starter)),
      table_(MakePageTable(login.Settings())) {}

std::wstring PageLauncher::InstancePath() const {
    return login_.InstancePath();
}

bool PageLauncher::Elevated() const {
    // Without a version callback the launcher never asks for elevation.
    return starter_.osVersionCode && starter_.osVersionCode() >= 64;
}

std::wstring PageLauncher::PagehostPath() const {
    return InstancePath() + L"pagehost.exe";
}

std::wstring PageLauncher::PagehostCommandLine(const std::wstring& value) const {
    // The program path is quoted so a folder with spaces stays one argument.
    return L"\"" + PagehostPath() + L"\" /param=" + value;
}

std::wstring PageLauncher::HomeValue() const {
    // clientId 7, account "u1", token "t", name "A", role "s" give "7|u1|t|A|s".
    return std::to_wstring(login_.Settings().clientId) + L"|" + login_.account + L"|" +
           login_.access_token + L"|" + login_.realName + L"|" + login_.userRole;
}

std::wstring PageLauncher::FeedbackValue(bool signedIn) const {
    if (signedIn)
        return HomeValue() + L"|#fankui_bookling#";
    // The signed-out value keeps the same six fields as the signed-in one: client id, a
    // placeholder name, three empty fields and the marker.
    return std::to_wstring(login_.Settings().clientId) + L"|未登录用户||||#fankui_bookling#";
}

std::wstring PageLauncher::PageValue(const std::wstring& pageUrl) const {
    if (!IsHttpsAddress(pageUrl)) {
        DebugLogW(DEBUGLOG_SITE, L"page address not HTTPS, opened without the token: %s",
                  AddressForLog(pageUrl.substr(0, pageUrl.find(L'#'))).c_str());
        // The token is only put next to an HTTPS callback address.
        return L"access_token=&callback=" + pageUrl;
    }
    return L"access_token=" + login_.access_token + L"&callback=" + pageUrl;
}

void PageLauncher::CountPageView(int32_t id, int32_t item) {
    if (statCnzz_ != nullptr)
        statCnzz_->ClientCnzzInvoke(id, item);
}

int PageLauncher::OpenHomePage() {
    if (login_.state != 1) {
        // A declined sign-in window hides the frame and returns -1.
        if (!host_.RunSignInWindow()) {
            host_.HideFrame();
            return -1;
        }
        if (login_.state == 1)
            host_.ShowUserInfo();
    }
    // With signInOnly set, this call only makes sure of a sign-in; the caller launches its own
    // page.
    if (login_.signInOnly != 0 || login_.state != 1)
        return 0;
    // A pupil without class information gets a message instead of the page host.
    if (login_.classInfo.empty()) {
        ShowHubMessage(host_.FrameWindow(), L"您还没有加入相关班级，请联系您的老师加入班级!",
                       MB_OK);
        return 0;
    }
    const std::wstring value = HomeValue();
    if (Elevated())
        starter_.shellExecute(L"runas", PagehostPath(), L"/param=" + value);
    else
        starter_.startProcess(PagehostCommandLine(value));
    return 0;
}

void PageLauncher::OpenFeedbackPage() {
    const bool signedIn = login_.signInOnly == 0 && login_.state == 1;
    starter_.startProcess(PagehostCommandLine(FeedbackValue(signedIn)));
}

void PageLauncher::OpenTablePage(const std::wstring& sender) {
    // Sign-in only, so OpenHomePage does not also start the home page.
    login_.signInOnly = 1;
    OpenHomePage();
    if (login_.state != 1)
        return;
    // A sender not in the table opens nothing after the sign-in.
    const auto entry = table_.find(sender);
    if (entry == table_.end())
        return;
    starter_.startProcess(PagehostCommandLine(PageValue(entry->second.url)));
    CountPageView(entry->second.statId, entry->second.statItem);
}

void PageLauncher::OpenClassSpace() {
    login_.signInOnly = 1;
    OpenHomePage();
    if (login_.state != 1 || login_.classInfo.empty())
        return;
    const size_t colon = login_.classInfo.find(L':');
    // The class id is the text before the first ':': "257404:Class 3" gives "257404"; without a
    // colon the id is empty.
    const std::wstring classId =
        colon == std::wstring::npos ? std::wstring() : login_.classInfo.substr(0, colon);
    const std::wstring url = login_.Settings().Host(PageHost::ClassSpace) + L"/" +
                             EncodeQueryValue(classId) + L"/#txt=Bookling正在加载:班级空间...";
    starter_.startProcess(PagehostCommandLine(PageValue(url)));
    // Counted with the same id and item as the table's class-space row.
    CountPageView(44, 1);
}

void PageLauncher::OpenProductPage() {
    starter_.shellExecute(L"open", login_.Settings().Host(PageHost::Product) + L"/index.html#bg_3",
                          L"");
}

void PageLauncher::StartDictation() {
    starter_.shellExecute(Elevated() ? L"runas" : L"open", InstancePath() + L"dictation.exe", L"");
}

int PageLauncher::CheckForUpdate() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kUpdateMutexName);
    const DWORD error = GetLastError();
    // The mutex already existing means an updater is running: its window is brought forward
    // instead of starting another.
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        HWND window = FindWindowW(kUpdateWindowClass, nullptr);
        if (window == nullptr)
            EnumChildWindows(GetDesktopWindow(), FindChildWindowProc,
                             reinterpret_cast<LPARAM>(&window));
        HWND popup = window ? GetLastActivePopup(window) : nullptr;
        // Reports 1 even when no window of the running updater was found.
        if (popup == nullptr)
            return 1;
        if (IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(popup);
        RECT frame{};
        GetWindowRect(host_.FrameWindow(), &frame);
        // Centres the box on the hub frame: a frame from 100 to 900 gives x = 100 + (800 - 335) /
        // 2 = 332.
        const int x = frame.left + (frame.right - frame.left - kUpdateBoxWidth) / 2;
        const int y = frame.top + (frame.bottom - frame.top - kUpdateBoxHeight) / 2;
        SetWindowPos(popup, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(popup, SW_SHOW);
        return 1;
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    // Runs update.exe with "show" and reports 0, elevated when the version callback says so.
    starter_.shellExecute(Elevated() ? L"runas" : L"open", InstancePath() + L"update.exe", L"show");
    return 0;
}

}  // namespace Vantor::Hub
