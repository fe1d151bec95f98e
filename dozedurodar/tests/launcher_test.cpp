// The page table and the programs the hub starts, through a recording starter
// and a stand-in frame; one start of a real stand-in pagehost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dozedurodar/page_launcher.h"
#include "dozedurodar/tests/hub_test_support.h"
#include "platform/core/debug_output.h"
#include "platform/core/handle.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/message_box.h"
#include "platform/user/window.h"
#include "public/base/text.h"

namespace Vantor::Hub {
namespace {

using testing::HubFolder;

// Records each ClientCnzzInvoke as "page,item". It lives in the fixture, so AddRef and Release
// only return 1 and nothing is counted or freed. QueryInterface offers no interface.
class RecordingStat final : public IStatCnzz {
public:
    HRESULT QueryInterface(const GUID&, void**) override {
        return static_cast<HRESULT>(0x80004002);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int32_t ClientCnzzInvoke(int32_t page, int32_t item) override {
        calls.push_back(std::to_string(page) + "," + std::to_string(item));
        return 0;
    }
    int32_t StartCnzzOnline(int32_t, int32_t, int32_t) override { return 0; }
    std::vector<std::string> calls;
};

// The frame as the launcher sees it; its sign-in window signs in (or is
// cancelled) as told.
class StandInFrame final : public LaunchHost {
public:
    explicit StandInFrame(CLogin& login) : login_(login) {}
    HWND FrameWindow() override { return window; }
    // Counts every attempt, including failed ones. When the window cannot be made it returns false
    // before login is touched. With signInSucceeds false it returns true with login unchanged, as
    // a cancelled window does.
    bool RunSignInWindow() override {
        ++signIns;
        if (!windowCanBeMade)
            return false;
        if (signInSucceeds) {
            login_.state = 1;
            login_.account = L"u1001";
            login_.access_token = L"AT1";
            login_.realName = L"小明";
            login_.userRole = L"2";
            login_.classInfo = classInfo;
        }
        return true;
    }
    void ShowUserInfo() override { ++userInfoShown; }
    void HideFrame() override { ++hidden; }

    HWND window = nullptr;
    bool windowCanBeMade = true;
    bool signInSucceeds = true;
    std::wstring classInfo = L"123:三年级二班";
    int signIns = 0;
    int userInfoShown = 0;
    int hidden = 0;

private:
    CLogin& login_;
};

class Launcher : public ::testing::Test {
protected:
    Launcher() {
        HubSettings settings;
        for (int i = 0; i < static_cast<int>(PageHost::Count); ++i)
            settings.hosts[i] =
                std::wstring(L"https://") + Utf8ToWide(PageHostKey(PageHost(i))) + L".test";
        login_ = std::make_unique<CLogin>(settings, folder_.Paths());
        frame_ = std::make_unique<StandInFrame>(*login_);
        ProgramStarter starter;
        starter.startProcess = [this](const std::wstring& line) {
            started_.push_back(L"start " + line);
        };
        starter.shellExecute = [this](const std::wstring& verb, const std::wstring& file,
                                      const std::wstring& parameters) {
            started_.push_back(verb + L" " + file + L" | " + parameters);
        };
        // osCode_ is read at each start, so a test can change it between calls.
        starter.osVersionCode = [this] { return osCode_; };
        launcher_ = std::make_unique<PageLauncher>(*login_, *frame_, starter);
        launcher_->SetStatCnzz(&stat_);
        // Message boxes return IDOK at once and are recorded as "text / caption". The destructor
        // puts the previous hook back.
        previousHook_ = vt::SetMessageBoxHook([this](const vt::MessageBoxCall& call) {
            messages_.push_back(call.text + L" / " + call.caption);
            return IDOK;
        });
    }
    ~Launcher() override { vt::SetMessageBoxHook(previousHook_); }

    // The quoted program path followed by /param=; the value is appended with no separator.
    std::wstring Pagehost() const {
        return L"\"" + folder_.Program().wstring() + L"\\pagehost.exe\" /param=";
    }

    // launcher_ is declared after login_ and frame_, so it is destroyed before the objects it
    // borrows.
    HubFolder folder_;
    std::unique_ptr<CLogin> login_;
    std::unique_ptr<StandInFrame> frame_;
    std::unique_ptr<PageLauncher> launcher_;
    RecordingStat stat_;
    // In the tests below, codes 64 and 128 give runas, and codes 4 and 32 give a plain start.
    unsigned osCode_ = 1024;
    std::vector<std::wstring> started_;
    std::vector<std::wstring> messages_;
    vt::MessageBoxHook previousHook_;
};

TEST_F(Launcher, PageTableRows) {
    const PageTable& table = launcher_->Table();
    // Only six of the 19 rows are checked. Each address is host + path + "#txt=" + loading text,
    // with statItem 1.
    EXPECT_EQ(table.size(), 19u);
    struct Row {
        const wchar_t* control;
        const wchar_t* url;
        int32_t id;
    } rows[] = {
        {L"OptionUI4",
         L"https://CONTEST_LEARNING.test/anquan/jjbjzs.html#txt=Bookling正在加载:学知识...", 38},
        {L"OptionUI5",
         L"https://ESHOP.test/ebook/index?curriclumId=25#txt=Bookling正在加载:练能力...", 39},
        {L"OptionUI8",
         L"https://EVALUATION.test/evaluate-info.html?t=5#txt=Bookling正在加载:测等级...", 42},
        {L"extend_zxtl", L"https://LISTENING.test/#txt=Bookling正在加载:在线听力...", 48},
        {L"namebtn", L"https://PERSONAL_SPACE.test/#txt=Bookling正在加载:我的书房...", 43},
        {L"extend_znky", L"https://SPEAKING.test/#txt=Bookling正在加载:智能口语...", 54},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.control));
        const auto entry = table.find(row.control);
        ASSERT_NE(entry, table.end());
        EXPECT_EQ(entry->second.url, row.url);
        EXPECT_EQ(entry->second.statId, row.id);
        EXPECT_EQ(entry->second.statItem, 1);
    }
}

TEST_F(Launcher, ATablePageSignsInFirstAndStartsPagehostWithTheTokenAndPage) {
    // State 0 forces the sign-in window before the page opens.
    login_->state = 0;
    launcher_->OpenTablePage(L"OptionUI5");
    EXPECT_EQ(frame_->signIns, 1);
    EXPECT_EQ(frame_->userInfoShown, 1);
    ASSERT_EQ(started_.size(), 1u);  // signInOnly: no home page
    // The value is access_token=<token>&callback=<page address>, and the row's statId is counted
    // with item 1.
    EXPECT_EQ(started_[0], L"start " + Pagehost() +
                               L"access_token=AT1&callback=https://ESHOP.test/ebook/"
                               L"index?curriclumId=25#txt=Bookling正在加载:练能力...");
    EXPECT_EQ(stat_.calls, std::vector<std::string>{"39,1"});

    // Signed in now: the next page opens at once; a name outside the table opens nothing.
    launcher_->OpenTablePage(L"extend_zxtl");
    launcher_->OpenTablePage(L"OptionUI99");
    EXPECT_EQ(frame_->signIns, 1);
    EXPECT_EQ(started_.size(), 2u);
    EXPECT_EQ(stat_.calls, (std::vector<std::string>{"39,1", "48,1"}));
}

// Three calls, each with a cancelled sign-in: nothing starts and no user info is shown.
TEST_F(Launcher, ACancelledOrImpossibleSignInOpensNothing) {
    login_->state = 0;
    frame_->signInSucceeds = false;
    launcher_->OpenTablePage(L"OptionUI5");
    launcher_->OpenClassSpace();
    login_->signInOnly = 0;
    EXPECT_EQ(launcher_->OpenHomePage(), 0);
    EXPECT_EQ(frame_->signIns, 3);
    EXPECT_EQ(frame_->userInfoShown, 0);

    // When the window cannot be made, the home page returns -1 and hides the frame.
    frame_->windowCanBeMade = false;
    EXPECT_EQ(launcher_->OpenHomePage(), -1);
    EXPECT_EQ(frame_->hidden, 1);
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(stat_.calls.empty());
}

TEST_F(Launcher, HomePageVerbByOsVersionAndTheClassCheck) {
    login_->state = 0;
    login_->signInOnly = 0;
    // At code 64 the home page goes through shellExecute with runas and "/param=<value>" as
    // parameters; at 32 it is one direct command line.
    osCode_ = 64;
    launcher_->OpenHomePage();
    osCode_ = 32;
    launcher_->OpenHomePage();
    // Account, token, real name and role, joined by '|' after the leading 274330.
    const std::wstring value = L"274330|u1001|AT1|小明|2";
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[0],
              L"runas " + folder_.Program().wstring() + L"\\pagehost.exe | /param=" + value);
    EXPECT_EQ(started_[1], L"start " + Pagehost() + value);

    // With no class, the home page starts nothing and shows a message box instead.
    login_->classInfo.clear();
    launcher_->OpenHomePage();
    EXPECT_EQ(started_.size(), 2u);
    EXPECT_EQ(messages_, std::vector<std::wstring>{
                             L"您还没有加入相关班级，请联系您的老师加入班级! / Bookling提示"});
}

// The starts are feedback, table page, feedback, home page, feedback. Feedback stays anonymous
// while signInOnly is 1, even when signed in. It carries the user's fields and the trailing
// #fankui_bookling# once signInOnly is 0.
TEST_F(Launcher, FeedbackFollowsTheLastSignInOnlyChoice) {
    launcher_->OpenFeedbackPage();  // signed out
    login_->state = 0;
    launcher_->OpenTablePage(L"OptionUI5");  // signs in, signInOnly 1
    launcher_->OpenFeedbackPage();
    login_->signInOnly = 0;
    launcher_->OpenHomePage();
    launcher_->OpenFeedbackPage();
    ASSERT_EQ(started_.size(), 5u);
    const std::wstring anonymous =
        L"start " + Pagehost() + L"274330|未登录用户||||#fankui_bookling#";
    EXPECT_EQ(started_[0], anonymous);
    EXPECT_EQ(started_[2], anonymous);
    EXPECT_EQ(started_[4], L"start " + Pagehost() + L"274330|u1001|AT1|小明|2|#fankui_bookling#");
}

// The class id is the text before the first ':' in classInfo, percent-encoded into the path.
// "123:..." gives /123/. No colon gives an empty id and "//". '/', '?' and '#' become %2F, %3F and
// %23. The token is empty because this test never sets one, and each open counts statId 44.
TEST_F(Launcher, ClassSpaceAddresses) {
    struct Case {
        std::wstring classInfo;
        std::wstring path;
    } cases[] = {
        {L"123:三年级二班", L"/123/"},
        {L"no colon", L"//"},
        {L"a/b?c#d:x", L"/a%2Fb%3Fc%23d/"},
    };
    for (const auto& c : cases) {
        started_.clear();
        stat_.calls.clear();
        login_->state = 1;
        login_->classInfo = c.classInfo;
        launcher_->OpenClassSpace();
        ASSERT_EQ(started_.size(), 1u);
        EXPECT_EQ(started_[0], L"start " + Pagehost() +
                                   L"access_token=&callback=https://CLASS_SPACE.test" + c.path +
                                   L"#txt=Bookling正在加载:班级空间...");
        EXPECT_EQ(stat_.calls, std::vector<std::string>{"44,1"});
    }
    // An empty classInfo opens nothing.
    login_->classInfo.clear();
    started_.clear();
    launcher_->OpenClassSpace();
    EXPECT_TRUE(started_.empty());
}

// An http address gets an empty token and an https one keeps it. The log names the page but never
// holds the token.
TEST_F(Launcher, APlainHttpPageGetsNoToken) {
    testing::LogCapture capture;
    login_->access_token = L"AT-secret";
    EXPECT_EQ(launcher_->PageValue(L"http://plain.test/p?x=1#txt=t"),
              L"access_token=&callback=http://plain.test/p?x=1#txt=t");
    EXPECT_EQ(launcher_->PageValue(L"https://safe.test/#txt=t"),
              L"access_token=AT-secret&callback=https://safe.test/#txt=t");
    EXPECT_NE(capture.All().find("opened without the token: http://plain.test/p"),
              std::string::npos);
    EXPECT_EQ(capture.All().find("AT-secret"), std::string::npos);
}

// Dictation uses runas at code 64 and open at 4. The product page is opened as an address with
// open. The update program gets "show" as its parameter, with runas at 128. CheckForUpdate returns
// 0 each time because no update program runs.
TEST_F(Launcher, OtherProgramsAndTheirVerbs) {
    const std::wstring dir = folder_.Program().wstring();
    osCode_ = 64;
    launcher_->StartDictation();
    osCode_ = 4;
    launcher_->StartDictation();
    launcher_->OpenProductPage();
    EXPECT_EQ(launcher_->CheckForUpdate(), 0);
    osCode_ = 128;
    EXPECT_EQ(launcher_->CheckForUpdate(), 0);
    EXPECT_EQ(started_, (std::vector<std::wstring>{
                            L"runas " + dir + L"\\dictation.exe | ",
                            L"open " + dir + L"\\dictation.exe | ",
                            L"open https://PRODUCT.test/index.html#bg_3 | ",
                            L"open " + dir + L"\\update.exe | show",
                            L"runas " + dir + L"\\update.exe | show",
                        }));
}

// Default handling only; the test windows need a class, not behaviour.
LRESULT PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Launcher, ARunningUpdateProgramIsBroughtOverTheFrame) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = L"HubTestFrame";
    // The same WNDCLASSW is registered twice, the second time under the update program's class
    // name.
    RegisterClassW(&wc);
    wc.lpszClassName = kUpdateWindowClass;
    RegisterClassW(&wc);
    frame_->window = CreateWindowExW(0, L"HubTestFrame", L"frame", WS_POPUP, 100, 100, 900, 600,
                                     nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_->window, nullptr);

    // Holding the mutex makes the launcher treat the update program as running.
    HANDLE running = CreateMutexW(nullptr, FALSE, kUpdateMutexName);  // the update program's
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(launcher_->CheckForUpdate(), 1);  // no window: nothing more
    HWND update = CreateWindowExW(0, kUpdateWindowClass, L"update", WS_POPUP, 0, 0, 335, 250,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(launcher_->CheckForUpdate(), 1);
    RECT rect{};
    GetWindowRect(update, &rect);
    // Centred over the frame: 100 + (900 - 335) / 2 = 382 and 100 + (600 - 250) / 2 = 275.
    EXPECT_EQ(rect.left, 100 + (900 - 335) / 2);
    EXPECT_EQ(rect.top, 100 + (600 - 250) / 2);
    EXPECT_TRUE(started_.empty());

    CloseHandle(running);
    // With the mutex gone, the program is started and 0 is returned.
    EXPECT_EQ(launcher_->CheckForUpdate(), 0);
    EXPECT_EQ(started_.size(), 1u);
    DestroyWindow(update);
    DestroyWindow(frame_->window);
}

// Reads what a stand-in writes into the FIFO until it closes it; "" when
// nothing came within 20 s (the stand-in did not start).
std::string ReadReport(int fd) {
    std::string report;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Twenty seconds with nothing to read ends the wait with whatever has arrived.
        if (::poll(&p, 1, 20000) <= 0)
            return report;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            report.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A 0 read before any byte arrived means no writer yet, so polling goes on; after data, it
        // marks the writer's close. EAGAIN also keeps polling.
        if ((n == 0 && !report.empty()) || (n < 0 && errno != EAGAIN))
            return report;
    }
}

int OpenFifo(const std::string& path) {
    // Gives -1 if the path cannot be made, including when it already exists.
    if (::mkfifo(path.c_str(), 0600) != 0)
        return -1;
    // O_NONBLOCK lets the open return before any writer exists; a blocking open would wait here
    // for one.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// pagehost as a real process: a stand-in that reports its command line.
TEST(LaunchedPagehost, GetsTheExactCommandLine) {
    HubFolder folder;
    std::filesystem::copy_file(HUB_PROC_PROBE, folder.Program() / "pagehost");
    const std::string fifo = (folder.Path() / "report").string();
    const int fd = OpenFifo(fifo);
    ASSERT_GE(fd, 0);
    // Set before the start so the child inherits it, and removed afterwards so later starts do not
    // report.
    setenv("PROBE_REPORT", fifo.c_str(), 1);

    HubSettings settings;
    settings.hosts[static_cast<int>(PageHost::Listening)] = L"https://listen.test";
    CLogin login(settings, folder.Paths());
    login.state = 1;
    // A token containing & and = is passed as it is, without escaping.
    login.access_token = L"AT&x=1";
    StandInFrame frame(login);
    PageLauncher launcher(login, frame, ProgramStarter::System());
    // Already signed in, so the page opens through the system starter without a sign-in window.
    launcher.OpenTablePage(L"extend_zxtl");
    unsetenv("PROBE_REPORT");

    const std::string report = ReadReport(fd);
    ::close(fd);
    const std::string param =
        "/param=access_token=AT&x=1&callback=https://listen.test/#txt=Bookling正在加载:在线听力...";
    const std::string line = "\"" + folder.Program().string() + "\\pagehost.exe\" " + param;
    // The report holds the whole command line and then the one argument after the program, each
    // ended by a NUL.
    EXPECT_EQ(report, line + std::string(1, '\0') + param + std::string(1, '\0'));
}

// The page launches with the system's starters, elevated where the home page is:
// the debug output names the program but never carries the token.
TEST(LaunchedPagehost, TheTokenNeverReachesTheDebugOutput) {
    HubFolder folder;
    std::filesystem::copy_file(HUB_PROC_PROBE, folder.Program() / "pagehost");
    HubSettings settings;
    settings.hosts[static_cast<int>(PageHost::Listening)] = L"https://listen.test";
    CLogin login(settings, folder.Paths());
    login.state = 1;
    login.signInOnly = 0;
    login.account = L"u1001";
    login.access_token = L"Tok3nSecret";
    login.classInfo = L"123:三年级二班";
    StandInFrame frame(login);
    ProgramStarter starter = ProgramStarter::System();
    starter.osVersionCode = [] { return 64u; };  // the home page starts with "runas"
    PageLauncher launcher(login, frame, starter);

    std::string output;
    // All debug output during the three opens is collected, and the previous hook is restored
    // afterwards.
    auto previous = vt::SetDebugOutputHook([&](std::string_view text) { output += text; });
    launcher.OpenHomePage();
    launcher.OpenFeedbackPage();
    launcher.OpenTablePage(L"extend_zxtl");
    vt::SetDebugOutputHook(previous);

    EXPECT_NE(output.find("pagehost.exe"), std::string::npos) << output;
    EXPECT_EQ(output.find("Tok3nSecret"), std::string::npos) << output;
}

// The update stand-in as a real process: the first check starts it, the next
// finds it running by its mutex and starts nothing.
TEST(LaunchedUpdate, ASecondCheckFindsTheRunningProgram) {
    HubFolder folder;
    std::filesystem::copy_file(HUB_UPDATE_STANDIN, folder.Program() / "update");
    const std::string fifo = (folder.Path() / "record").string();
    const int fd = OpenFifo(fifo);
    ASSERT_GE(fd, 0);
    setenv("VT_HUB_STANDIN_RECORD", fifo.c_str(), 1);
    CLogin login(HubSettings{}, folder.Paths());
    StandInFrame frame(login);
    int starts = 0;
    ProgramStarter starter = ProgramStarter::System();
    // The system's shellExecute is kept and wrapped, so starts are counted while the real program
    // still runs.
    auto shell = starter.shellExecute;
    starter.shellExecute = [&](const std::wstring& verb, const std::wstring& file,
                               const std::wstring& parameters) {
        ++starts;
        shell(verb, file, parameters);
    };
    PageLauncher launcher(login, frame, starter);
    // The first check finds no mutex and starts the program through shellExecute.
    EXPECT_EQ(launcher.CheckForUpdate(), 0);
    unsetenv("VT_HUB_STANDIN_RECORD");
    const std::string record = ReadReport(fd);
    ::close(fd);
    // The record must begin with "update " and name update.exe with the show parameter.
    ASSERT_EQ(record.rfind("update ", 0), 0u) << record;
    EXPECT_NE(record.find("update.exe show"), std::string::npos) << record;

    // The running program holds the mutex, so the second check returns 1 without another start.
    EXPECT_EQ(launcher.CheckForUpdate(), 1);
    EXPECT_EQ(starts, 1);
    HWND update = FindWindowW(kUpdateWindowClass, nullptr);
    ASSERT_NE(update, nullptr);
    // The started program is asked to close so it does not outlive the test.
    PostMessageW(update, WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace Vantor::Hub
