// Users and login: which user's lists are shown, the user's folder and first
// files, the top bar's user display, login and logout, the start with
// credentials and the message relay at leave.
#include <cwchar>

#include "guarddesk/frame/command_line_credentials.h"
#include "guarddesk/frame/ini_helpers.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/lock/message_box.h"
#include "guarddesk/sync/app_list_sync.h"
#include "public/base/hubroster_services.h"
#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/proc/thread.h"
#include "platform/proc/token.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/process/process_helpers.h"

namespace {

// Source name passed with each log entry and exception in this file.
constexpr wchar_t kSourceFile[] = L"MainFrame";

// Starts `program` with `parameters`: "runas" from Vista on, else directly.
// The program path is quoted either way.
void StartElevatedOrDirect(const std::wstring& program, const std::wstring& parameters) {
    // From version code 64 on, ShellExecuteEx with runas asks for elevation; it is not waited for
    // and its result is not checked. Below that, StartProcess gets the quoted path, a space and
    // the parameters.
    if (Vantor::GetOsVersionCode() >= 64) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpVerb = L"runas";
        info.lpFile = program.c_str();
        info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
        info.nShow = SW_SHOW;
        ShellExecuteExW(&info);
        return;
    }
    Vantor::StartProcess(vt::QuoteArgument(program) +
                         (parameters.empty() ? L"" : L" " + parameters));
}

DWORD MessengerStarter(LPVOID parameter) {
    // The thread owns the heap string and deletes it after copying it.
    const std::wstring instancePath = *static_cast<std::wstring*>(parameter);
    delete static_cast<std::wstring*>(parameter);
    // Starts three seconds late. With user id 42 and credential abc, the parameters read " 42&abc
    // 000"; nothing starts if the program file is missing.
    Sleep(3000);
    const guarddesk::Credentials& credentials = guarddesk::CommandLineCredentials();
    const std::wstring parameters =
        L" " + credentials.userId + L"&" + credentials.credential + L" 000";
    const std::wstring program = instancePath + L"..\\..\\parlo.exe";
    if (Vantor::IsExistFile(program))
        StartElevatedOrDirect(program, parameters);
    return 0;
}

// The app store's window, when it is open.
HWND FindAppStore() {
    // Both the class and the title must match.
    return FindWindowW(L"VT_BKLAPP_Pagehost_local_3", L"添加应用");
}

// line only goes into the log. Returns false after logging if the process cannot be opened or
// ended, and the handle is closed on every path.
bool TerminateWindowProcess(HWND window, int line) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (process == nullptr || !TerminateProcess(process, 0)) {
        Vantor::LogError(L"TerminateProcess failed!(%d)\t%s(%d)", GetLastError(), kSourceFile,
                         line);
        if (process != nullptr)
            CloseHandle(process);
        return false;
    }
    CloseHandle(process);
    return true;
}

// User ids name folders: only decimal ids are taken, so an id from the
// command line or a file cannot lead outside the users' folder.
bool IsDecimalUserId(const std::wstring& id) {
    // "123" passes; "", "12a", "..\x" and ids of 64 or more characters fail.
    return !id.empty() && id.size() < 64 &&
           id.find_first_not_of(L"0123456789") == std::wstring::npos;
}

}  // namespace

static Vantor::IUserManager* LookUpUserManager(Vantor::IHubroster* hubroster) {
    // Returns null when the hubroster, the object or the interface is missing.
    if (hubroster == nullptr)
        return nullptr;
    auto* object = static_cast<Vantor::IUnknown*>(hubroster->FindObject(L"UserManager"));
    void* found = nullptr;
    if (object == nullptr || object->QueryInterface(IID_IUserManager, &found) < 0)
        return nullptr;
    // Lent for the life of the manager: the reference QueryInterface added is given back.
    auto* manager = static_cast<Vantor::IUserManager*>(found);
    manager->Release();
    return manager;
}

std::wstring CMainFrame::GetCurrentUserId() {
    // The manager is looked up on first use. Answers "0" without a manager, "" when the manager
    // reports no current user, otherwise the user's id if logged in and "0" if not.
    if (userManager_ == nullptr)
        userManager_ = LookUpUserManager(hubroster_);
    if (userManager_ == nullptr)
        return L"0";
    Vantor::ICurrentUser* user = nullptr;
    userManager_->GetCurrentUser(&user);
    if (user == nullptr)
        return L"";
    // The login flag (slot 5) alone decides.
    return user->IsLoggedIn() != 0 ? user->GetUserId() : L"0";
}

std::wstring CMainFrame::ReadCurrentUserId() {
    // Reads curruser in [lock]; a missing file or an empty value gives "0", and the value is not
    // validated here.
    const std::wstring sysdata = paths_.appData + L"\\vantor\\user\\sysdata.ini";
    if (!Vantor::IsExistFile(sysdata))
        return L"0";
    std::wstring id = ReadIniString(sysdata, L"lock", L"curruser", L"");
    return id.empty() ? L"0" : id;
}

void CMainFrame::LoadCurrentUser() {
    // When the current user is both active and logged in, the manager's id replaces the file's id.
    // Otherwise the remembered user's folder is tried, and the head button is hidden at the end of
    // that path.
    userManager_ = LookUpUserManager(hubroster_);
    if (userManager_ != nullptr) {
        Vantor::ICurrentUser* user = nullptr;
        userManager_->GetCurrentUser(&user);
        if (user != nullptr) {
            currentUserId_ = ReadCurrentUserId();
            if (user->IsActive() != 0 && user->IsLoggedIn() != 0) {
                userManager_->CurrentUserId(&currentUserId_);
                ShowLoggedInUser(user->GetUserId(), nullptr);
                return;
            }
        }
        CreateUserFolder();
    } else {
        currentUserId_ = ReadCurrentUserId();
    }
    if (headButton_ != nullptr)
        headButton_->SetVisible(false);
}

void CMainFrame::CreateUserFolder() {
    if (userManager_ == nullptr)
        return;
    Vantor::ICurrentUser* user = nullptr;
    userManager_->GetRememberedUser(&user);
    currentUserId_ = ReadCurrentUserId();
    // Needs a remembered user who is active and logged in; otherwise only the id read from the
    // file is kept.
    if (user == nullptr || user->IsActive() == 0 || user->IsLoggedIn() == 0)
        return;
    if (!IsDecimalUserId(currentUserId_)) {
        Vantor::LogError(L"CreateUserFolder: not a user id\t%s(%d)", kSourceFile, 1186);
        return;
    }
    const std::wstring folder = paths_.appData + L"\\vantor\\user\\" + currentUserId_ + L"\\";
    if (!Vantor::IsExistDirectory(folder) && !CreateDirectoryW(folder.c_str(), nullptr))
        throw Vantor::ArgumentExceptionImpl(kSourceFile, 1186, L"创建用户目录失败!");
    const std::wstring list = folder + L"applist.xml";
    if (!Vantor::IsExistFile(list)) {
        const std::wstring source = paths_.exeDir + L"\\..\\app\\applist_mine.xml";
        if (!CopyFileW(source.c_str(), list.c_str(), FALSE))
            throw Vantor::SystemExceptionImpl(
                kSourceFile, 1209,
                Vantor::FormatIndexed(L"拷贝applist,xml失败! 源文件={0} 拷贝后文件={1}", source,
                                      list),
                static_cast<int>(GetLastError()));
    }
    const std::wstring games = folder + L"gamelist.xml";
    if (!Vantor::IsExistFile(games)) {
        const std::wstring source = paths_.exeDir + L"\\..\\game\\gamelist_default.xml";
        if (!CopyFileW(source.c_str(), games.c_str(), FALSE))
            Vantor::LogError(L"%s(%d)\t\t%s(%d)", L"默认gamelist文件初始化失败", GetLastError(),
                             kSourceFile, 1236);
    }
    // Once the files exist, the manager's id replaces the one read from the file.
    userManager_->CurrentUserId(&currentUserId_);
    ShowLoggedInUser(user->GetUserId(), nullptr);
}

void CMainFrame::ShowLoggedInUser(const std::wstring& userId, Vantor::IUserProfile* profile) {
    // A missing profile is looked up; if none is found, nothing changes.
    if (profile == nullptr && userManager_ != nullptr)
        userManager_->GetUserProfile(userId, &profile);
    if (profile == nullptr)
        return;
    // State 1 makes ReloadAppView read from the user's own folder.
    loggedInState_ = 1;
    currentUserId_ = profile->GetUserId();
    if (headButton_ != nullptr) {
        headButton_->SetVisible(true);
        const std::wstring picture = profile->GetHeadPicture();
        // Falls back to defaultICon.png beside the program when the profile's picture file is
        // missing.
        headButton_->SetBkImage(Vantor::IsExistFile(picture)
                                    ? picture.c_str()
                                    : (paths_.exeDir + L"\\defaultICon.png").c_str());
    }
    if (loginButton_ != nullptr)
        loginButton_->SetVisible(false);
    if (labelUserName_ != nullptr)
        labelUserName_->SetText(profile->GetDisplayName().c_str());
    if (logoutButton_ != nullptr)
        logoutButton_->SetVisible(true);
}

void CMainFrame::PrepareUserFiles(const std::wstring& userId) {
    std::wstring sourceList = L"userapp.xml";
    // Outside the school edition the source is userapp.xml. In the school edition, roles 1 and 2
    // get their own lists and other roles get none, so no applist.xml is copied for them.
    if (config_.schoolEdition) {
        sourceList = config_.role == L"1"   ? L"ncstudent.xml"
                     : config_.role == L"2" ? L"ncteacher.xml"
                                            : L"";
    }
    if (!IsDecimalUserId(userId)) {
        Vantor::LogError(L"PrepareUserFiles: not a user id\t%s(%d)", kSourceFile, __LINE__);
        return;
    }
    const std::wstring folder = paths_.appData + L"\\vantor\\user\\" + userId;
    if (!Vantor::IsExistDirectory(folder))
        Vantor::CreateDir(folder);
    const std::wstring local = paths_.exeDir + L"\\..\\local\\";
    const std::wstring list = folder + L"\\applist.xml";
    // Copy results are not checked, and an existing file is never replaced because each copy runs
    // only when its target is missing.
    if (!sourceList.empty() && !Vantor::IsExistFile(list))
        CopyFileW((local + sourceList).c_str(), list.c_str(), FALSE);
    const std::wstring school = folder + L"\\schoolapp.xml";
    // schoolapp.xml is created from userapp.xml in every edition.
    if (!Vantor::IsExistFile(school))
        CopyFileW((local + L"userapp.xml").c_str(), school.c_str(), FALSE);
}

void CMainFrame::ReloadAppView() {
    const std::wstring list =
        loggedInState_ == 1 && IsDecimalUserId(currentUserId_)
            ? paths_.appData + L"\\vantor\\user\\" + currentUserId_ + L"\\applist.xml"
            : paths_.appData + L"\\vantor\\user\\default\\applist.xml";
    ViewLoadMyApps(list);
}

Vantor::ICurrentUser* CMainFrame::CurrentUser() {
    // Stays null when the manager is missing or reports no user.
    Vantor::ICurrentUser* user = nullptr;
    if (userManager_ != nullptr)
        userManager_->GetCurrentUser(&user);
    return user;
}

Vantor::IUserProfile* CMainFrame::ProfileOf(Vantor::ICurrentUser* user) {
    Vantor::IUserProfile* profile = nullptr;
    if (user != nullptr && userManager_ != nullptr)
        userManager_->GetUserProfile(user->GetUserId(), &profile);
    return profile;
}

void CMainFrame::StartUserSync() {
    Vantor::ICurrentUser* user = CurrentUser();
    // Needs a logged-in user who is active, or any logged-in user after a start with credentials.
    if (user == nullptr || user->IsLoggedIn() == 0 ||
        (user->IsActive() == 0 && !startedWithCredentials_))
        return;
    Vantor::IUserProfile* profile = ProfileOf(user);
    if (profile == nullptr)
        return;
    const std::wstring id = profile->GetUserId();
    // One sync per profile id, so a repeat call keeps the existing one. Syncs stay in listSyncs_
    // until CloseCompanions deletes them.
    if (listSyncs_.count(id) == 0)
        listSyncs_[id] = new AppListSync(hubroster_, this, setbook_, profile);
}

bool CMainFrame::KeepCommandLine() {
    int count = 0;
    // argv[0] is the program, so "x.exe 42 abc" keeps user "42" and credential "abc"; a lone user
    // id gives an empty credential.
    LPWSTR* arguments = CommandLineToArgvW(paths_.commandLine.c_str(), &count);
    if (arguments == nullptr || count < 2) {
        if (arguments != nullptr)
            LocalFree(arguments);
        return false;
    }
    guarddesk::Credentials& credentials = guarddesk::CommandLineCredentials();
    credentials.userId = arguments[1];
    credentials.credential = count > 2 ? arguments[2] : L"";
    LocalFree(arguments);
    // Both values empty counts as no credentials; the argument array is freed on every path.
    if (credentials.userId.empty() && credentials.credential.empty())
        return false;
    // The new thread owns the copied path and deletes it.
    HANDLE thread = CreateThread(nullptr, 0, MessengerStarter,
                                 new std::wstring(paths_.instancePath), 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
    return true;
}

void CMainFrame::StartFromCommandLine() {
    // Order: credentials kept, login tried, user files prepared, then the sync started. Files and
    // sync still run when the login fails, guarded by the id check and StartUserSync's own tests.
    if (KeepCommandLine()) {
        startedWithCredentials_ = true;
        const guarddesk::Credentials& credentials = guarddesk::CommandLineCredentials();
        Vantor::IUserProfile* profile = nullptr;
        if (userManager_ != nullptr &&
            userManager_->LoginWithCredentials(credentials.userId, credentials.credential,
                                               &profile) &&
            profile != nullptr)
            ShowLoggedInUser(credentials.userId, profile);
        PrepareUserFiles(credentials.userId);
        StartUserSync();
    }
    // The school student role starts the student program whether or not credentials were given.
    if (config_.schoolEdition && config_.role == L"1") {
        const std::wstring student = paths_.instancePath + L"..\\app\\1393\\Student.exe";
        if (Vantor::IsExistFile(student))
            StartElevatedOrDirect(student, L"");
    }
}

void CMainFrame::OnLogin(DuiLib::TNotifyUI& msg) {
    if (userManager_ == nullptr)
        return;
    // The store must close before login. Yes ends its process; No or 0 cancels the login; any
    // other answer continues with the store still open.
    if (HWND store = FindAppStore()) {
        CMessageBoxUI box;
        const int answer =
            ShowMessageBox(m_hWnd, box, L"关闭应用商店才能进行登陆，是否关闭应用商店？", 0x44);
        if (answer == IDYES)
            TerminateWindowProcess(store, 1403);
        else if (answer == IDNO || answer == 0) {
            // Both exits restore the shell's own resource archive.
            DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
            return;
        }
    }
    Vantor::IUserProfile* profile = nullptr;
    if (userManager_->Login(m_hWnd, &profile) && profile != nullptr) {
        if (msg.pSender != nullptr)
            msg.pSender->SetUserData(profile->GetUserId().c_str());
        ShowLoggedInUser(profile->GetUserId(), profile);
    }
    DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
}

void CMainFrame::OnLogout() {
    if (userManager_ != nullptr)
        userManager_->Logout();
    loggedInState_ = 0;
    currentUserId_ = L"0";
    // Edit mode ends before the view reloads from the default list, because loggedInState_ is
    // already 0 at this point.
    ViewEditModeOff();
    ReloadAppView();
    if (headButton_ != nullptr)
        headButton_->SetVisible(false);
    if (loginButton_ != nullptr)
        loginButton_->SetVisible(true);
    if (labelUserName_ != nullptr)
        labelUserName_->SetText(L"未登录");
    if (logoutButton_ != nullptr)
        logoutButton_->SetVisible(false);
    // An open app store is ended on logout.
    if (HWND store = FindAppStore())
        TerminateWindowProcess(store, 1468);
}

void CMainFrame::StartMessageRelay() {
    const guarddesk::Credentials& credentials = guarddesk::CommandLineCredentials();
    // Needs both credentials. The relay starts in the active console session on the Default
    // desktop, using a copy of this process's token.
    if (credentials.userId.empty() || credentials.credential.empty())
        return;
    const std::wstring program = paths_.instancePath + L"notedrop.exe";
    // Kept mutable because CreateProcessAsUserW may write into the command-line buffer.
    std::wstring line = credentials.userId + L" " + credentials.credential;
    HANDLE own = nullptr;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own))
        return;
    if (!DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                          &token)) {
        CloseHandle(own);
        return;
    }
    CloseHandle(own);
    DWORD session = WTSGetActiveConsoleSessionId();
    // Changing the session id needs the TCB privilege. The result is not checked, so on failure
    // the token keeps its original session.
    SetTokenInformation(token, TokenSessionId, &session, sizeof session);
    LPVOID environment = nullptr;
    // Without a block, CreateProcessAsUserW gives the child this process's environment.
    CreateEnvironmentBlock(&environment, token, FALSE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // lpDesktop takes a writable buffer, so the name is held in a local array.
    wchar_t desktop[] = L"Default";
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION info{};
    if (CreateProcessAsUserW(token, program.c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS, environment,
                             nullptr, &startup, &info)) {
        // Both handles are closed at once; the relay is not waited for.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (environment != nullptr)
        DestroyEnvironmentBlock(environment);
    CloseHandle(token);
}
