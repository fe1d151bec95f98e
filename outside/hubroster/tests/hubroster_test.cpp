// The stand-in component manager, loaded from its built library as programs load it.
#include "public/base/hubroster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/hubroster_config.h"
#include "public/base/hubroster_services.h"
#include "platform/browser/automation.h"
#include "platform/core/module.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/user/message_box.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/md5.h"
#include "testing/main/time_limit.h"

namespace {

// Mirrors the counters that the test block library exports: blocks made, initialised,
// uninitialised and destroyed, nested requests that got null, the window the block found and the
// control it made. The field order must match the library's struct, because the function pointer
// is cast to return this type.
struct TestBlockCounts {
    int created, initialized, uninitialized, destroyed, nestedGaveNull;
    void* windowSeen;
    void* control;
};

TestBlockCounts CountsOf(const char* library) {
    // Loading a library that is already loaded returns the same module, so these are the counters
    // the manager's blocks changed. FreeLibrary drops only this extra load.
    HMODULE module = LoadLibraryW(vt::Utf8ToWideString(library).c_str());
    auto get =
        reinterpret_cast<TestBlockCounts (*)()>(GetProcAddress(module, "GetTestBlockCounts"));
    TestBlockCounts counts = get();
    FreeLibrary(module);
    return counts;
}

std::wstring W(const std::string& s) {
    return vt::Utf8ToWideString(s);
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks up a published object and asks it for an interface. The result carries the reference that
// QueryInterface added, which the caller releases. A name missing from the table, or a refused
// interface, gives null.
template <class I>
I* Query(Vantor::IHubroster* manager, const wchar_t* name, const GUID& iid) {
    auto* unknown = static_cast<Vantor::IUnknown*>(manager->FindObject(name));
    if (unknown == nullptr)
        return nullptr;
    void* out = nullptr;
    // Negative HRESULTs are failures.
    if (unknown->QueryInterface(iid, &out) < 0)
        return nullptr;
    return static_cast<I*>(out);
}

class HubrosterTest : public ::testing::Test {
protected:
    // Each test gets a fresh manager from the built library, through the exported CreateObject
    // that programs use.
    void SetUp() override {
        ASSERT_TRUE(library_.Load(W(HUBROSTER_PATH).c_str()));
        void* out = nullptr;
        ASSERT_EQ(library_.CreateObject(IID_IHubroster, &out), S_OK);
        manager_ = static_cast<Vantor::IHubroster*>(out);
    }
    // Tests that release the manager themselves set manager_ to null so it is not released twice.
    void TearDown() override {
        if (manager_ != nullptr)
            manager_->Release();
    }
    // Writes a configuration file and returns its path.
    std::wstring Config(const std::string& name, const std::string& body) {
        // Every body is wrapped in the hubroster root, because the reader ignores any other root.
        dir_.Write(name, "<hubroster>\n" + body + "</hubroster>\n");
        return W(dir_.Native(name));
    }
    // The app manager over this catalogue, with the users' lists in "user" of the folder.
    Vantor::IAppManager* AppsWithCatalogue(const std::string& catalogue) {
        dir_.Write("applist.xml", catalogue);
        // Catalogue and users folder are given as full paths, so the program-folder rule leaves
        // them as they are.
        manager_->LoadConfig(Config("apps.xml", "<apps catalogue=\"" + dir_.Native("applist.xml") +
                                                    "\" users=\"" + dir_.Native("user") +
                                                    "\"/>\n"));
        return Query<Vantor::IAppManager>(manager_, L"AppManager", IID_IAppManager);
    }

    Vantor::ComponentLibrary library_;
    Vantor::IHubroster* manager_ = nullptr;
    vt::testing::TempDir dir_;
};

// A lent object: counts its references so a test can see the manager never touches them.
// The manager calls handlers outside its lock, from every thread that raises an event at once:
// what the probe keeps of the last event is under a lock of its own.
class Probe : public Vantor::IEventHandler {
public:
    virtual ~Probe() = default;
    bool OnEvent(const std::wstring& name, void*, Vantor::IEventArgs* args) override {
        // An atomic, so concurrent raises from many threads lose no counts.
        ++events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastName_ = name;
            // Only for "applist_updated" is the argument read as app arguments, to keep the app's
            // name.
            if (args != nullptr && name == L"applist_updated")
                lastArg_ = static_cast<Vantor::IAppArgs*>(args)->GetName();
        }
        // Unsubscribing from inside OnEvent tests that the event manager calls handlers without
        // holding its lock.
        if (unsubscribeFrom != nullptr)
            unsubscribeFrom->Unsubscribe(this);
        // Returning true makes RaiseEvent report the event as handled.
        return true;
    }
    std::wstring LastName() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastName_;
    }
    std::wstring LastArg() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastArg_;
    }
    // Answers only IID_IEventHandler.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IEventHandler))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IEventHandler*>(this);
        return S_OK;
    }
    std::atomic<int> events{0};
    Vantor::IEventManager* unsubscribeFrom = nullptr;

private:
    std::mutex mutex_;
    std::wstring lastName_;
    std::wstring lastArg_;
};

// A foreign GUID is refused, and out keeps its marker value.
TEST_F(HubrosterTest, CreateObjectAcceptsOnlyItsGuid) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(library_.CreateObject(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    void* again = nullptr;
    // QueryInterface gives the same pointer with one more reference. That reference is released at
    // the end, so TearDown's Release is the last one.
    EXPECT_EQ(manager_->QueryInterface(IID_IHubroster, &again), S_OK);
    EXPECT_EQ(again, manager_);
    manager_->Release();
}

TEST_F(HubrosterTest, RegisteredObjectsAreLentNeverReleased) {
    auto* probe = new Vantor::ComObject<Probe>();
    // RegisterObject takes no reference, so the probe's count must stay 1 through registering,
    // unregistering, shutdown and the manager's destruction.
    manager_->RegisterObject(L"PaintManager", probe);
    EXPECT_EQ(manager_->FindObject(L"PaintManager"), probe);
    manager_->UnregisterObject(L"PaintManager");
    EXPECT_EQ(manager_->FindObject(L"PaintManager"), nullptr);

    manager_->RegisterObject(L"WindowWnd", probe);
    // Shutdown clears the table, including lent names.
    manager_->Shutdown();
    EXPECT_EQ(manager_->FindObject(L"WindowWnd"), nullptr);
    manager_->Release();
    manager_ = nullptr;
    // Still 1 after the manager is destroyed, so the manager never released the probe.
    EXPECT_EQ(probe->RefCount(), 1);
    probe->Release();
}

// One reader and eight writers use the table at once. The service name must stay findable
// throughout, and each writer must see its own private name appear and disappear. All writers
// overwrite "Shared", which the reader only looks up.
TEST_F(HubrosterTest, NameTableUnderConcurrentUse) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop) {
            if (manager_->FindObject(L"EventManager") == nullptr)
                ++wrong;
            manager_->FindObject(L"Shared");
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            std::wstring name = L"Object" + std::to_wstring(t);
            int value = t;
            // 2000 rounds per writer, so the register, find and unregister steps interleave many
            // times.
            for (int i = 0; i < 2000; ++i) {
                manager_->RegisterObject(name, &value);
                manager_->RegisterObject(L"Shared", &value);
                if (manager_->FindObject(name) != &value)
                    ++wrong;
                manager_->UnregisterObject(name);
                if (manager_->FindObject(name) != nullptr)
                    ++wrong;
                manager_->UnregisterObject(L"Shared");
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // stop is set after all writers have joined, so the reader checks for the whole run.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(HubrosterTest, ConfigurationLoadedTwiceMakesNothingTwice) {
    // Counts are taken first and compared as differences, because the library stays loaded across
    // tests and its counters keep running.
    TestBlockCounts before = CountsOf(TEST_BLOCK_PATH);
    std::wstring path = Config("twice.xml", std::string("<component library=\"") + TEST_BLOCK_PATH +
                                                "\" publish=\"Published\"/>\n");
    manager_->LoadConfig(path);
    // The same file by another spelling.
    manager_->LoadConfig(W(dir_.path() + "/./twice.xml"));
    // The third load repeats the first spelling; none of the three may make a second component.
    manager_->LoadConfig(path);
    TestBlockCounts loaded = CountsOf(TEST_BLOCK_PATH);
    EXPECT_EQ(loaded.created - before.created, 1);
    EXPECT_EQ(loaded.initialized - before.initialized, 1);
    EXPECT_NE(manager_->FindObject(L"Published"), nullptr);
    // TestBlock is a name the block registers for itself, besides the configured Published name.
    EXPECT_NE(manager_->FindObject(L"TestBlock"), nullptr);

    // Shutdown must uninitialise and destroy the one component and unpublish its configured name.
    manager_->Shutdown();
    TestBlockCounts ended = CountsOf(TEST_BLOCK_PATH);
    EXPECT_EQ(ended.uninitialized - before.uninitialized, 1);
    EXPECT_EQ(ended.destroyed - before.destroyed, 1);
    EXPECT_EQ(manager_->FindObject(L"Published"), nullptr);
}

TEST_F(HubrosterTest, FinalReleaseShutsDownWhenNobodyDid) {
    TestBlockCounts before = CountsOf(TEST_BLOCK_PATH);
    manager_->LoadConfig(
        Config("once.xml", std::string("<component library=\"") + TEST_BLOCK_PATH + "\"/>\n"));
    // Release returning 0 shows this was the last reference; the manager then ran its own shutdown
    // before being destroyed.
    EXPECT_EQ(manager_->Release(), 0u);
    manager_ = nullptr;
    TestBlockCounts ended = CountsOf(TEST_BLOCK_PATH);
    EXPECT_EQ(ended.uninitialized - before.uninitialized, 1);
    EXPECT_EQ(ended.destroyed - before.destroyed, 1);
}

TEST_F(HubrosterTest, MissingOrBrokenConfigurationsAreSilent) {
    // Neither a missing file, a truncated file nor a component whose library cannot load may throw
    // or stop the manager; its services stay published.
    manager_->LoadConfig(W(dir_.Native("absent.xml")));
    manager_->LoadConfig(
        Config("broken.xml", "<component library=\"nothing-here.dll\"/>\n<update"));
    manager_->LoadConfig(Config("nolib.xml", "<component library=\"nothing-here.dll\"/>\n"));
    EXPECT_NE(manager_->FindObject(L"AppUpdate"), nullptr);

    // A file missing at first is read once it is there.
    TestBlockCounts before = CountsOf(TEST_BLOCK_PATH);
    // This attempt finds no file, and its key is forgotten; the next attempt, after the file is
    // written, loads it.
    manager_->LoadConfig(W(dir_.Native("later.xml")));
    Config("later.xml", std::string("<component library=\"") + TEST_BLOCK_PATH + "\"/>\n");
    manager_->LoadConfig(W(dir_.Native("later.xml")));
    EXPECT_EQ(CountsOf(TEST_BLOCK_PATH).created - before.created, 1);
}

TEST_F(HubrosterTest, UIBlockManagerMakesTheBlockOnceAndForwards) {
    TestBlockCounts before = CountsOf(TEST_BLOCK_PATH);
    // window is only an address for the block to report back as the window it saw.
    int window = 0;
    manager_->RegisterObject(L"WindowWnd", &window);
    manager_->LoadConfig(Config("blocks.xml", std::string("<component library=\"") +
                                                  TEST_BLOCK_PATH +
                                                  "\" blocks=\"QuizPanel, BannerPanel\"/>\n"));
    EXPECT_EQ(CountsOf(TEST_BLOCK_PATH).created, before.created);  // made on first need

    auto* blocks = Query<Vantor::IUIBlock>(manager_, L"UIBlockManager", IID_IUIBlock);
    ASSERT_NE(blocks, nullptr);
    // Both layout pointers are the dummy int's address cast to the needed types.
    auto* pm = reinterpret_cast<DuiLib::CPaintManagerUI*>(&window);
    auto* cb = reinterpret_cast<DuiLib::IDialogBuilderCallback*>(&window);
    // A class not listed in blocks gives null without making the block.
    EXPECT_EQ(blocks->CreateControl(L"SomethingElse", pm, cb), nullptr);
    EXPECT_EQ(CountsOf(TEST_BLOCK_PATH).created, before.created);

    // The first listed class makes the block once; the control returned must be the one the block
    // recorded.
    DuiLib::CControlUI* control = blocks->CreateControl(L"QuizPanel", pm, cb);
    TestBlockCounts made = CountsOf(TEST_BLOCK_PATH);
    EXPECT_EQ(control, made.control);
    EXPECT_EQ(made.created - before.created, 1);
    EXPECT_EQ(made.nestedGaveNull - before.nestedGaveNull, 1);  // asked while being made
    EXPECT_EQ(made.windowSeen, &window);
    EXPECT_EQ(manager_->FindObject(L"WindowWnd"), nullptr);
    EXPECT_NE(manager_->FindObject(L"TestBlock"), nullptr);

    // Another listed class reuses the block already made and returns the same control.
    EXPECT_EQ(blocks->CreateControl(L"BannerPanel", pm, cb), made.control);
    // The block raises for a null paint manager: null, no crash.
    EXPECT_EQ(blocks->CreateControl(L"QuizPanel", nullptr, cb), nullptr);
    blocks->Refresh();  // the block's Refresh raises
    // Neither the throwing calls nor the second class made a second block.
    EXPECT_EQ(CountsOf(TEST_BLOCK_PATH).created - before.created, 1);
    // The reference from Query is released before shutdown, which must still end the block.
    blocks->Release();

    manager_->Shutdown();
    TestBlockCounts ended = CountsOf(TEST_BLOCK_PATH);
    EXPECT_EQ(ended.uninitialized - before.uninitialized, 1);
    EXPECT_EQ(ended.destroyed - before.destroyed, 1);
    EXPECT_EQ(manager_->FindObject(L"TestBlock"), nullptr);
}

// The throwing library's block fails while being made; CreateControl must return null rather than
// let the exception out.
TEST_F(HubrosterTest, ABlockThatThrowsGivesNull) {
    manager_->LoadConfig(Config("throwing.xml", std::string("<component library=\"") +
                                                    TEST_BLOCK_THROWING_PATH +
                                                    "\" blocks=\"QuizPanel\"/>\n"));
    auto* blocks = Query<Vantor::IUIBlock>(manager_, L"UIBlockManager", IID_IUIBlock);
    ASSERT_NE(blocks, nullptr);
    int dummy = 0;
    EXPECT_EQ(
        blocks->CreateControl(L"QuizPanel", reinterpret_cast<DuiLib::CPaintManagerUI*>(&dummy),
                              reinterpret_cast<DuiLib::IDialogBuilderCallback*>(&dummy)),
        nullptr);
    blocks->Release();
}

// Eight threads ask for the same class at once. Every thread must get a control, and the block
// must be made only once.
TEST_F(HubrosterTest, BlocksAskedFromManyThreadsAreMadeOnce) {
    TestBlockCounts before = CountsOf(TEST_BLOCK_PATH);
    manager_->LoadConfig(Config("race.xml", std::string("<component library=\"") + TEST_BLOCK_PATH +
                                                "\" blocks=\"QuizPanel\"/>\n"));
    auto* blocks = Query<Vantor::IUIBlock>(manager_, L"UIBlockManager", IID_IUIBlock);
    ASSERT_NE(blocks, nullptr);
    int dummy = 0;
    std::atomic<int> controls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            if (blocks->CreateControl(L"QuizPanel",
                                      reinterpret_cast<DuiLib::CPaintManagerUI*>(&dummy),
                                      reinterpret_cast<DuiLib::IDialogBuilderCallback*>(&dummy)))
                ++controls;
        });
    }
    for (auto& t : threads)
        t.join();
    blocks->Release();
    EXPECT_EQ(controls, 8);
    EXPECT_EQ(CountsOf(TEST_BLOCK_PATH).created - before.created, 1);
}

TEST_F(HubrosterTest, EventManagerDeliversFromAnyThread) {
    // Subscribing twice takes one place, so 8 threads raising 500 times each give exactly 4000
    // calls.
    auto* events = Query<Vantor::IEventManager>(manager_, L"EventManager", IID_IEventManager);
    ASSERT_NE(events, nullptr);
    auto* probe = new Vantor::ComObject<Probe>();
    events->Subscribe(probe);
    events->Subscribe(probe);  // once only
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                events->RaiseEvent(L"sm_stat", nullptr, nullptr);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(probe->events, 4000);

    // LastName is read under the probe's own lock, which the concurrent handlers also used.
    EXPECT_EQ(probe->LastName(), L"sm_stat");

    // A handler may unsubscribe itself while it is being called (a manager that called it
    // under its lock would hang here).
    probe->unsubscribeFrom = events;
    {
        vt::testing::TimeLimit limit(std::chrono::seconds(30),
                                     "a handler unsubscribes itself while it is called");
        // The time limit fails the test if RaiseEvent hangs. The handler still ran and returned
        // true for this call.
        EXPECT_TRUE(events->RaiseEvent(L"sm_stat", nullptr, nullptr));
    }
    // Now no handler remains, so the event is not handled and the count stays at 4001.
    EXPECT_FALSE(events->RaiseEvent(L"sm_stat", nullptr, nullptr));
    EXPECT_EQ(probe->events, 4001);
    // A count back at 1 shows that Unsubscribe dropped Subscribe's reference and RaiseEvent
    // dropped its temporary one.
    EXPECT_EQ(probe->RefCount(), 1);

    // Subscribers still held at shutdown are given back.
    probe->unsubscribeFrom = nullptr;
    events->Subscribe(probe);
    // The query reference goes first, so Shutdown alone must give back the subscription through
    // Clear.
    events->Release();
    manager_->Shutdown();
    EXPECT_EQ(probe->RefCount(), 1);
    probe->Release();
}

// A configuration that names nobody for the login dialog has no account service behind it: the
// login says so over the desk and gives nobody; a scripted login shows no box.
TEST_F(HubrosterTest, ALoginWithoutAccountServiceSaysWhy) {
    // Users are configured with no login entry.
    manager_->LoadConfig(
        Config("users.xml", "<users><user id=\"8\" displayname=\"Ben\"/></users>\n"));
    auto* users = Query<Vantor::IUserManager>(manager_, L"UserManager", IID_IUserManager);
    ASSERT_NE(users, nullptr);
    std::vector<vt::MessageBoxCall> boxes;
    // The hook records boxes instead of showing them and answers IDOK; the previous hook is
    // restored at the end.
    vt::MessageBoxHook previous = vt::SetMessageBoxHook([&](const vt::MessageBoxCall& call) {
        boxes.push_back(call);
        return IDOK;
    });
    // A made-up handle; only its value is compared as the box owner.
    const HWND desk = reinterpret_cast<HWND>(0x1234);
    Vantor::IUserProfile* profile = nullptr;
    EXPECT_FALSE(users->Login(desk, &profile));
    EXPECT_EQ(profile, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, desk);
    EXPECT_EQ(boxes[0].text, L"这台电脑上没有账号服务，现在不能登录。桌面上的应用不登录也可以用。");

    // A later file with only login set is expected to make Login succeed for user 8 from the first
    // file, without another box.
    manager_->LoadConfig(Config("login.xml", "<users login=\"8\"/>\n"));
    EXPECT_TRUE(users->Login(desk, &profile));
    EXPECT_EQ(profile->GetUserId(), L"8");
    EXPECT_EQ(boxes.size(), 1u);
    vt::SetMessageBoxHook(std::move(previous));
    users->Release();
}

TEST_F(HubrosterTest, UserManagerPlaysItsScript) {
    std::wstring digest;
    // The credential is stored as the MD5 hex of the password text, so the right password must
    // hash to this value.
    Vantor::Md5HexOfText(digest, L"s3cret");
    manager_->LoadConfig(
        Config("users.xml",
               "<users current=\"7\" remembered=\"8\" login=\"8\">\n"
               "  <user id=\"7\" active=\"0\" loggedin=\"1\" displayname=\"Ann\"/>\n"
               "  <user id=\"8\" displayname=\"Ben\" accesstoken=\"tok\" role=\"2\" "
               "schoolid=\"77\" headpicture=\"/h.png\" credentialmd5=\"" +
                   vt::WideToUtf8String(digest) + "\"/>\n</users>\n"));
    auto* users = Query<Vantor::IUserManager>(manager_, L"UserManager", IID_IUserManager);
    ASSERT_NE(users, nullptr);

    Vantor::ICurrentUser* user = nullptr;
    users->GetCurrentUser(&user);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetUserId(), L"7");
    // IsActive and IsLoggedIn follow the active and loggedin attributes.
    EXPECT_EQ(user->IsActive(), 0);
    EXPECT_EQ(user->IsLoggedIn(), 1);
    users->GetRememberedUser(&user);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetUserId(), L"8");

    Vantor::IUserProfile* profile = nullptr;
    EXPECT_FALSE(users->LoginWithCredentials(L"8", L"wrong", &profile));
    EXPECT_EQ(profile, nullptr);
    // User 7 has no credentialmd5, so even an empty password fails.
    EXPECT_FALSE(users->LoginWithCredentials(L"7", L"", &profile));  // no credential set
    EXPECT_TRUE(users->LoginWithCredentials(L"8", L"s3cret", &profile));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->GetUserId(), L"8");
    EXPECT_EQ(profile->GetDisplayName(), L"Ben");
    EXPECT_EQ(profile->GetAccessToken(), L"tok");
    EXPECT_EQ(profile->GetRole(), L"2");
    EXPECT_EQ(profile->GetSchoolId(), L"77");
    EXPECT_EQ(profile->GetHeadPicture(), L"/h.png");
    // A successful login makes that user current, active and logged in.
    users->GetCurrentUser(&user);
    EXPECT_EQ(user->GetUserId(), L"8");
    EXPECT_EQ(user->IsActive() && user->IsLoggedIn(), true);

    users->Logout();
    users->GetCurrentUser(&user);
    EXPECT_EQ(user, nullptr);
    // After Logout, Login with no window falls back on the configured login user, 8.
    EXPECT_TRUE(users->Login(nullptr, &profile));
    EXPECT_EQ(profile->GetUserId(), L"8");
    // An unknown id gives a null profile.
    users->GetUserProfile(L"404", &profile);
    EXPECT_EQ(profile, nullptr);
    users->Release();
}

TEST_F(HubrosterTest, ScriptServiceAnswersPagesThroughIDispatch) {
    manager_->LoadConfig(
        Config("script.xml", "<users current=\"7\"><user id=\"7\" loggedin=\"1\"/></users>\n"));
    // The script object is found by name and asked for IDispatch, as a page host would ask.
    auto* dispatch = Query<IDispatch>(manager_, L"JSServiceManager", IID_IDispatch);
    ASSERT_NE(dispatch, nullptr);
    vt::browser::Variant result;
    EXPECT_EQ(vt::browser::InvokeByName(dispatch, L"getUserId", {}, result.get()), S_OK);
    EXPECT_EQ(vt::browser::VariantText(result.get()), L"7");
    EXPECT_EQ(vt::browser::InvokeByName(dispatch, L"getVersion", {}, result.get()), S_OK);
    EXPECT_EQ(vt::browser::VariantText(result.get()), L"Hubroster 1.0");
    // Names are case-sensitive, so the capitalised form is refused.
    EXPECT_EQ(vt::browser::InvokeByName(dispatch, L"GetUserId", {}, result.get()),
              DISP_E_UNKNOWNNAME);

    // addApp lists an app for the current user, or the one named; an unknown app is not listed.
    auto* apps =
        AppsWithCatalogue("<applist><category id=\"5\"><app id=\"42\"/></category></applist>");
    ASSERT_NE(apps, nullptr);
    struct Case {
        std::vector<vt::browser::Variant> args;
        bool listed;
        const char* user;
    } cases[] = {{{vt::browser::Variant::Text(L"42")}, true, "7"},
                 {{vt::browser::Variant::Text(L"42"), vt::browser::Variant::Text(L"8")}, true, "8"},
                 {{vt::browser::Variant::Text(L"99")}, false, "7"}};
    for (auto& c : cases) {
        ASSERT_EQ(vt::browser::InvokeByName(dispatch, L"addApp", c.args, result.get()), S_OK);
        EXPECT_EQ(result.get()->vt, VT_BOOL);
        EXPECT_EQ(result.get()->boolVal == VARIANT_TRUE, c.listed);
        auto list =
            hubroster::ReadAppList(W(dir_.Native(std::string("user/") + c.user + "/applist.xml")));
        EXPECT_EQ(list.Contains(c.listed ? L"42" : L"99"), c.listed) << c.user;
    }
    // A call with no arguments is a bad count.
    EXPECT_EQ(vt::browser::InvokeByName(dispatch, L"addApp", {}, result.get()),
              DISP_E_BADPARAMCOUNT);
    apps->Release();
    dispatch->Release();
}

TEST_F(HubrosterTest, AppManagerLaunchesFromTheCatalogueAndTellsRemovals) {
    std::string mark = dir_.Native("launched.txt");
    // The helper program is expected to write "ran" to the file this variable names.
    setenv("UPDATER_MARK", mark.c_str(), 1);
    auto* apps = AppsWithCatalogue(std::string("<applist><category id=\"1\" name=\"c\">"
                                               "<app id=\"42\" name=\"Paint\" exe=\"") +
                                   UPDATER_PATH +
                                   "\"/><app id=\"43\" name=\"Web\" uri=\"http://x\"/>"
                                   "</category></applist>");
    ASSERT_NE(apps, nullptr);
    int32_t kind = 1;
    EXPECT_FALSE(apps->LaunchApp(L"43", L"8", &kind));  // nothing to start
    // App 99 is not in the catalogue.
    EXPECT_FALSE(apps->LaunchApp(L"99", L"8", &kind));
    EXPECT_TRUE(apps->LaunchApp(L"42", L"8", &kind));
    // Waits for started children, so the mark is written before it is read.
    vt::WaitForChildren();
    unsetenv("UPDATER_MARK");
    EXPECT_EQ(ReadFile(mark), "ran\n");

    auto* probe = new Vantor::ComObject<Probe>();
    // RemoveApp tells the given handler, with the app's name as the argument. A second removal
    // with a null handler reaches nobody, so the count stays at 1.
    apps->RemoveApp(L"42", L"8", probe);
    EXPECT_EQ(probe->LastName(), L"applist_updated");
    EXPECT_EQ(probe->LastArg(), L"Paint");
    apps->RemoveApp(L"42", L"8", nullptr);
    EXPECT_EQ(probe->events, 1);
    probe->Release();
    apps->Release();
}

TEST_F(HubrosterTest, AppManagerStartsTheAppHostForAnAppWithALocalPage) {
    // A stand-in app host that notes its command line, and the store page beside it.
    std::string record = dir_.Native("host.txt");
    std::filesystem::create_directories(dir_.Native("host/config/appstore"));
    std::filesystem::create_directories(dir_.Native("host/apppages/remote/45"));
    dir_.Write("host/apppages/remote/45/index.html", "<title>消息</title>");
    // A shell script stands in for the app host. It writes the command line it received, from
    // VANTOR_CMDLINE, into the record file.
    dir_.Write("host/Pagehost", "#!/bin/sh\nprintf '%s' \"$VANTOR_CMDLINE\" > '" + record + "'\n");
    // Owner permissions make the script executable.
    std::filesystem::permissions(dir_.Native("host/Pagehost"), std::filesystem::perms::owner_all);
    dir_.Write("host/config/appstore/index.html", "<title>添加应用</title>");
    manager_->LoadConfig(
        Config("host.xml", "<apps apphost=\"" + dir_.Native("host/Pagehost.exe") + "\"/>\n"));
    auto* apps =
        AppsWithCatalogue(std::string("<applist><category id=\"1\">"
                                      "<app id=\"44\" exe=\"/no/such/program\"/>"
                                      "<app id=\"45\" name=\"Note\"/>"
                                      "</category></applist>"));
    ASSERT_NE(apps, nullptr);
    int32_t kind = 4;
    // No launch below may start anything; the record file must still be absent afterwards.
    EXPECT_FALSE(apps->LaunchApp(L"7", L"8", &kind)) << "no page for the id";
    EXPECT_FALSE(apps->LaunchApp(L"../3", L"8", &kind));
    EXPECT_FALSE(apps->LaunchApp(L"44", L"8", &kind)) << "a missing program starts nothing";
    EXPECT_FALSE(std::filesystem::exists(record));
    // Id 3 is not in the catalogue, yet it is expected to start as a local page, with user id 0
    // given for the empty user.
    EXPECT_TRUE(apps->LaunchApp(L"3", L"", &kind));
    vt::WaitForChildren();
    EXPECT_EQ(ReadFile(record), dir_.Native("host/Pagehost.exe") + " -type:local -id:3 -userid:0");
    // A catalogue app without a program but with a page is a "remote" app in the host.
    EXPECT_TRUE(apps->LaunchApp(L"45", L"8", &kind));
    vt::WaitForChildren();
    EXPECT_EQ(ReadFile(record),
              dir_.Native("host/Pagehost.exe") + " -type:remote -id:45 -userid:8");
    apps->Release();
}

TEST_F(HubrosterTest, AppManagerKeepsTheUsersLists) {
    auto* apps = AppsWithCatalogue(
        "<applist><category id=\"5\"><app id=\"42\" name=\"Paint\"/></category>"
        "<category id=\"6\"><app id=\"43\" name=\"Web\"/></category></applist>");
    ASSERT_NE(apps, nullptr);
    HWND window = reinterpret_cast<HWND>(0x1234);
    // Kind 1 adds go to the user's applist.xml, and kind 2 also goes to schoolapp.xml, as the
    // expected files show. The duplicate 42 is listed once, and 99 is left out.
    apps->AddApp(L"42", L"8", &window, 1);
    apps->AddApp(L"43", L"8", &window, 1);
    apps->AddApp(L"42", L"8", &window, 1);  // listed once
    apps->AddApp(L"99", L"8", &window, 1);  // not in the catalogue
    apps->AddApp(L"43", L"8", &window, 2);
    // User id "0" is expected to write into the default folder.
    apps->AddApp(L"42", L"0", &window, 1);
    // A user id shaped like a path must write nothing, inside or outside the folder.
    apps->AddApp(L"42", L"../../escape", &window, 1);  // no such user id
    auto ids = [&](const std::string& file) {
        hubroster::AppList list = hubroster::ReadAppList(W(dir_.Native(file)));
        std::vector<std::wstring> out;
        for (const auto& [category, apps] : list.categories) {
            for (const auto& id : apps)
                out.push_back(category + L":" + id);
        }
        return out;
    };
    using Ids = std::vector<std::wstring>;
    // Entries are read as category:id, in file order.
    EXPECT_EQ(ids("user/8/applist.xml"), (Ids{L"5:42", L"6:43"}));
    EXPECT_EQ(ids("user/8/schoolapp.xml"), (Ids{L"6:43"}));
    EXPECT_EQ(ids("user/default/applist.xml"), (Ids{L"5:42"}));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(dir_.path()).parent_path() / "escape"));

    // Saving an order rewrites the list in that order; the expected result puts both apps under
    // category 5.
    apps->SaveAppOrder({L"43", L"42"}, L"8");
    EXPECT_EQ(ids("user/8/applist.xml"), (Ids{L"5:43", L"5:42"}));
    apps->RemoveApp(L"43", L"8", nullptr);
    EXPECT_EQ(ids("user/8/applist.xml"), (Ids{L"5:42"}));
    // An empty order leaves an empty list.
    apps->SaveAppOrder({}, L"8");
    EXPECT_EQ(ids("user/8/applist.xml"), (Ids{}));
    apps->Release();
}

TEST_F(HubrosterTest, AppUpdateRunsTheConfiguredProgramAndWaits) {
    // "AppUpdate" and "AppManager" share a GUID but are two objects.
    EXPECT_NE(manager_->FindObject(L"AppUpdate"), manager_->FindObject(L"AppManager"));
    auto* update = Query<Vantor::IAppUpdate>(manager_, L"AppUpdate", IID_IAppUpdate);
    ASSERT_NE(update, nullptr);
    // Without an update entry there is nothing to run: HasUpdate is false and Update gives
    // S_FALSE.
    EXPECT_FALSE(update->HasUpdate());
    EXPECT_EQ(update->Update(), S_FALSE);

    std::string mark = dir_.Native("updated.txt");
    // The &quot; entities put quotes around the mark path inside the arguments attribute, so the
    // path stays one argument.
    manager_->LoadConfig(Config("update.xml", std::string("<update program=\"") + UPDATER_PATH +
                                                  "\" arguments=\"&quot;" + mark +
                                                  "&quot; 0 x\"/>\n"));
    EXPECT_TRUE(update->HasUpdate());
    EXPECT_EQ(update->Update(), S_OK);
    EXPECT_EQ(ReadFile(mark), "ran 0 x\n");  // written before Update returned

    // A second update file replaces the configured program.
    manager_->LoadConfig(
        Config("missing.xml", "<update program=\"" + dir_.Native("no-such-updater") + "\"/>\n"));
    // A program that cannot be started makes Update throw Vantor::Exception rather than return a
    // code.
    EXPECT_THROW(update->Update(), Vantor::Exception);
    update->Release();
}

TEST(HubrosterConfigTest, ReadsEntriesAndSkipsBadOnes) {
    // Of four component elements, c.dll has a bad guid and the last has no library, so two remain;
    // <other/> is ignored.
    auto config = hubroster::ParseHubrosterConfig(
        L"<hubroster><component library=\"a.dll\" publish=\"A\"/>"
        L"<component library=\"b.dll\" guid=\"{5E3B7D4F-0E3A-4121-9443-982DB49B895B}\" "
        L"blocks=\"X;Y , Z\"/>"
        L"<component library=\"c.dll\" guid=\"not-a-guid\"/><component publish=\"nolib\"/>"
        L"<other/></hubroster>");
    ASSERT_EQ(config.components.size(), 2u);
    EXPECT_EQ(config.components[0].guid, IID_IComponent);
    EXPECT_EQ(config.components[0].publishName, L"A");
    EXPECT_TRUE(config.components[0].blockClasses.empty());
    EXPECT_EQ(config.components[1].guid, IID_IUIBlock);
    // Mixed separators and spaces still give three clean names.
    EXPECT_EQ(config.components[1].blockClasses, (std::vector<std::wstring>{L"X", L"Y", L"Z"}));
    EXPECT_FALSE(config.update.has_value());
    // A root other than hubroster yields no components.
    EXPECT_TRUE(hubroster::ParseHubrosterConfig(L"<other><component library=\"a\"/></other>")
                    .components.empty());
}

}  // namespace
