// guarddesk's start as a pupil waits for it, with 1,000 apps in each of its
// list files (the catalogue, the own-app list of nobody logged in and the
// installation's common list), headless and in this process:
//   - Start: the main window made (its settings and first-run check, the
//     packed skin read and Main.xml built, the top bar and side taskbar), up to
//     and through "windowinit", where the lists are read and the tiles built;
//   - Parse: XmlDocument loads and parses the same list files, nothing more
//     (the baseline).
// The component manager is one of the benchmark's own that knows no objects
// (nobody logged in, no blocks): what it would start is not guarddesk's cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/common/rounds.h"
#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/view/app_view.h"
#include "platform/core/module.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "public/base/hubroster.h"
#include "public/base/logger.h"
#include "public/xml/xml_document.h"

namespace {

namespace fs = std::filesystem;

constexpr int kApps = 1000;
constexpr int kTypes = 12;

// A component manager that only keeps what the frame registers.
class BareHubroster : public Vantor::IHubroster {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void LoadConfig(const std::wstring&) override {}
    void Shutdown() override {}
    void RegisterObject(const std::wstring& name, void* object) override { objects_[name] = object; }
    void UnregisterObject(const std::wstring& name) override { objects_.erase(name); }
    void* FindObject(const std::wstring& name) override {
        auto it = objects_.find(name);
        return it == objects_.end() ? nullptr : it->second;
    }

private:
    std::map<std::wstring, void*> objects_;
};

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An installation and an application-data folder with full lists.
struct Installation {
    fs::path root;
    FramePaths paths;
    guarddesk::ListFolders folders;
    std::vector<std::wstring> lists;  // the list files the start reads

    Installation() {
        char pattern[] = "/tmp/bench-guarddesk-XXXXXX";
        root = mkdtemp(pattern);
        const fs::path bin = root / "bin";
        const fs::path appData = root / "appdata";
        // Whatever the start reads or writes for the user stays in here.
        setenv("APPDATA", appData.c_str(), 1);
        setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
        vt::SetRegistryDirectory((root / "registry").string());
        // A benchmark logs nowhere: a configuration with no appender.
        Write(root / "log.conf", "log4cpp.rootCategory=FATAL\n");
        Vantor::LogSettings log = Vantor::GetLogSettings();
        log.configPath = (root / "log.conf").string();
        log.mirrorToDebugger = false;
        Vantor::SetLogSettings(log);
        Write(bin / "bookling/config.ini", "[general]\r\n");
        Write(bin / "bookling/bookling.ini", "[bkimage]\r\n");
        Write(bin / "bookling/sysdata.ini", "[lock]\r\nislock=false\r\n");
        Write(bin / "app/applist_MyDefault.xml", "<applist/>");
        Write(bin / "local/userapp.xml", "<applist/>");
        Write(bin / "game/gamelist_default.xml", "<gamelist/>");

        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
        std::string catalogue = head + "<applist>\r\n";
        std::string own = head + "<applist>\r\n<category id=\"1\">\r\n";
        std::string common = head + "<applist>\r\n";
        for (int category = 0; category < 10; ++category) {
            const std::string c = std::to_string(category + 1);
            catalogue += "<category id=\"" + c + "\" name=\"\xE5\x88\x86\xE7\xB1\xBB " + c + "\">\r\n";
            common += "<category id=\"" + c + "\" name=\"\xE6\x8E\xA8\xE8\x8D\x90 " + c + "\">\r\n";
            for (int i = 0; i < kApps / 10; ++i) {
                const std::string id = std::to_string(10000 + category * (kApps / 10) + i);
                catalogue += "<app id=\"" + id + "\" name=\"\xE5\xBA\x94\xE7\x94\xA8 " + id +
                             "\" icon=\"icon/" + id + ".png\" type=\"remote\" uri=\"http://apps."
                             "example/app/" + id + "/index.html\" version=\"1.2." + id +
                             "\" updatetime=\"2024-01-02 08:00:00\" exe=\"\" height=\"600\" "
                             "width=\"800\" maxbutton=\"1\" minbutton=\"1\" sizeable=\"0\" "
                             "needlogin=\"" + (i % 3 ? "0" : "1") + "\" allowunintall=\"1\"/>\r\n";
                own += "<app id=\"" + id + "\"/>\r\n";
                common += "<app id=\"" + id + "\" name=\"\xE5\xBA\x94\xE7\x94\xA8 " + id +
                          "\" icon=\"" + id + ".png\" needlogin=\"0\" show=\"1\"/>\r\n";
            }
            catalogue += "</category>\r\n";
            common += "</category>\r\n";
        }
        catalogue += "</applist>\r\n";
        own += "</category>\r\n</applist>\r\n";
        common += "</applist>\r\n";
        std::string types = head + "<apptype>\r\n";
        for (int i = 0; i < kTypes; ++i) {
            const std::string id = std::to_string(i + 1);
            types += "<type id=\"" + id + "\" name=\"\xE7\xB1\xBB " + id + "\" icon=\"type" + id +
                     ".png\" needlogin=\"0\"/>\r\n";
        }
        types += "</apptype>\r\n";

        const fs::path files[] = {appData / "vantor/app/applist.xml",
                                  appData / "vantor/user/default/applist.xml",
                                  bin / "app/applist.xml", bin / "local/guarddesktype.xml"};
        const std::string* texts[] = {&catalogue, &own, &common, &types};
        for (size_t i = 0; i < std::size(files); ++i) {
            Write(files[i], *texts[i]);
            lists.push_back(vt::Utf8ToWideString(files[i].string()));
        }

        paths.instancePath = vt::Utf8ToWideString((bin / "bookling").string() + "/");
        paths.exeDir = vt::Utf8ToWideString((bin / "bookling").string());
        paths.appData = vt::Utf8ToWideString(appData.string());
        paths.commandLine = L"guarddesk.exe";
        folders.appData = paths.appData;
        folders.exeDir = paths.instancePath;
        guarddesk::testing_hooks::OverrideListFolders(&folders);
    }
    ~Installation() {
        guarddesk::testing_hooks::OverrideListFolders(nullptr);
        vt::SetRegistryDirectory("");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Installation& TheInstallation() {
    static Installation installation;
    return installation;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// What a pupil waits for, in one call (which a profile can also pick out):
// the window made and run through "windowinit". Null when it could not be made.
[[gnu::noinline]] CMainFrame* StartToWindowInit(const Installation& installation,
                                               Vantor::IHubroster* manager) {
    // What the program's entry sets before it makes the window.
    DuiLib::CPaintManagerUI::SetResourcePath(
        vt::Utf8ToWideString(GUARDDESK_STAGE_DIR "/bin/bookling/skin/").c_str());
    DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
    auto* frame = new CMainFrame(installation.paths);
    guarddesk::testing_hooks::UseComponentManager(*frame, manager);
    if (frame->Create(nullptr, L"DeskTop", 0x100, 0x100) == nullptr) {
        delete frame;
        return nullptr;
    }
    frame->ShowWindow(true);
    Pump();  // the first layout sends "windowinit"
    return frame;
}

// The baseline's work, likewise in one call.
[[gnu::noinline]] bool ParseLists(const Installation& installation) {
    bool all = true;
    for (const std::wstring& list : installation.lists) {
        Vantor::XmlDocument doc;
        all = doc.LoadFile(list.c_str()) && all;
    }
    return all;
}

void BM_Guarddesk_Start(benchmark::State& state) {
    Installation& installation = TheInstallation();
    BareHubroster hub;
    size_t pages = 0;
    for (auto _ : state) {
        CMainFrame* frame = StartToWindowInit(installation, &hub);
        if (frame == nullptr)
            return state.SkipWithError("the main window could not be made");
        state.PauseTiming();
        CAppViewUI* view = frame->GetAppView();
        pages = view != nullptr ? view->GetShelf(guarddesk::ShelfId::kMyApps).pages.size() : 0;
        DestroyWindow(frame->GetHWND());  // the frame deletes itself
        Pump();
        state.ResumeTiming();
        if (pages < 2)
            return state.SkipWithError("the start built no pages of tiles (is the skin built?)");
    }
    state.counters["own_pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_Guarddesk_Start)->Unit(benchmark::kMillisecond);

void BM_XmlDocument_ParseLists(benchmark::State& state) {
    const Installation& installation = TheInstallation();
    for (auto _ : state) {
        if (!ParseLists(installation))
            return state.SkipWithError("a list did not parse");
    }
}
BENCHMARK(BM_XmlDocument_ParseLists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Headless whatever the shell that runs the benchmark has.
    unsetenv("VT_REAL_WINDOWS");
    TheInstallation();
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    if (vt::bench::Init("guarddesk", &argc, argv)) {
        vt::bench::Comparison c;
        c.what = "start to windowinit, 1,000 apps in the lists, time: start / parsing the lists";
        c.ours = "^BM_Guarddesk_Start$", c.baseline = "^BM_XmlDocument_ParseLists$";
        c.ratio = vt::bench::Ratio::Cost, c.goal = 2.0;
        c.absolute_goal = 100;  // ms
        vt::bench::Compare(c);
    }
    return vt::bench::Finish();
}
