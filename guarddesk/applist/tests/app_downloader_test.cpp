// The downloader binds Setbook, "HttpService" and Scriptcrate from an installation tree,
// logs only a creation that throws, and gives every reference back.
#include "guarddesk/applist/app_downloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "guarddesk/applist/tests/fake_hubroster.h"
#include "platform/core/debug_output.h"
#include "platform/core/module.h"
#include "platform/core/text.h"
#include "platform/duilib/paint_manager.h"
#include "public/base/tests/test_support.h"

namespace guarddesk {
namespace {

namespace fs = std::filesystem;
using testing::CountedHttpService;
using testing::FakeHubroster;

class QuietRenderer : public DuiLib::IRenderUI {
public:
    void Paint(DuiLib::CPaintManagerUI&, HDC, const RECT&) override {}
};

// bin/bookling (the program folder), bin/public and the libraries copied in as named.
//
// A component library that links the UI library installs its renderer into this program's
// UI library when it loads, and that renderer's code goes when the library is unloaded. The
// tree keeps each library mapped until it has put a renderer of this program back.
class DownloaderTree {
public:
    DownloaderTree(const char* setbook, const char* scriptcrate) {
        fs::create_directories(bin());
        fs::create_directories(dir_.path() / "bin" / "public");
        if (setbook)
            Place(setbook, dir_.path() / "bin" / "public" / "Setbook.so");
        if (scriptcrate)
            Place(scriptcrate, bin() / "Scriptcrate.so");
        SetDllDirectoryW(vt::Utf8ToWideString(bin().string()).c_str());
        previousHook_ =
            vt::SetDebugOutputHook([this](std::string_view line) { logLines.emplace_back(line); });
    }
    ~DownloaderTree() {
        vt::SetDebugOutputHook(previousHook_);
        SetDllDirectoryW(nullptr);
        DuiLib::CPaintManagerUI::SetRenderer(std::make_shared<QuietRenderer>());
        for (HMODULE module : pinned_)
            FreeLibrary(module);
    }
    fs::path bin() const { return dir_.path() / "bin" / "bookling"; }

    std::vector<std::string> logLines;

private:
    void Place(const char* from, const fs::path& to) {
        fs::copy_file(from, to);
        pinned_.push_back(LoadLibraryW(vt::Utf8ToWideString(to.string()).c_str()));
    }

    vt_test::TempDir dir_;
    vt::DebugOutputHook previousHook_;
    std::vector<HMODULE> pinned_;
};

TEST(AppDownloader, BindsAllThreeAndReleasesThem) {
    DownloaderTree tree(SETBOOK_PATH, SCRIPTCRATE_PATH);
    FakeHubroster hubroster;
    CountedHttpService http;
    hubroster.RegisterObject(L"HttpService", static_cast<Vantor::IHttpService*>(&http));
    {
        Vantor::AppDownloader downloader(&hubroster);
        EXPECT_NE(downloader.setbook(), nullptr);
        EXPECT_NE(downloader.scriptcrate(), nullptr);
        EXPECT_EQ(downloader.httpService(), &http);
        EXPECT_EQ(http.refs, 2);
    }
    EXPECT_EQ(http.refs, 1);
    EXPECT_TRUE(tree.logLines.empty());
}

TEST(AppDownloader, AMissingSetbookIsSilentAndTheOthersStillBind) {
    DownloaderTree tree(nullptr, SCRIPTCRATE_PATH);
    FakeHubroster hubroster;
    CountedHttpService http;
    hubroster.RegisterObject(L"HttpService", static_cast<Vantor::IHttpService*>(&http));
    Vantor::AppDownloader downloader(&hubroster);
    EXPECT_EQ(downloader.setbook(), nullptr);
    EXPECT_NE(downloader.scriptcrate(), nullptr);
    EXPECT_EQ(downloader.httpService(), &http);
    EXPECT_TRUE(tree.logLines.empty());
}

TEST(AppDownloader, ACreationThatThrowsIsLogged) {
    DownloaderTree tree(THROWING_COMPONENT_PATH, nullptr);
    FakeHubroster hubroster;  // no HttpService either
    Vantor::AppDownloader downloader(&hubroster);
    EXPECT_EQ(downloader.setbook(), nullptr);
    EXPECT_EQ(downloader.scriptcrate(), nullptr);
    EXPECT_EQ(downloader.httpService(), nullptr);
    bool logged = false;
    for (const std::string& line : tree.logLines)
        logged =
            logged || line.find("ThrowingComponent-42-加载Setbook.dll失败!") != std::string::npos;
    EXPECT_TRUE(logged) << (tree.logLines.empty() ? "" : tree.logLines[0]);
}

TEST(AppDownloader, OnePerProcess) {
    DownloaderTree tree(nullptr, nullptr);
    FakeHubroster hubroster;
    Vantor::AppDownloader* first = Vantor::AppDownloader::Shared(&hubroster);
    EXPECT_EQ(Vantor::AppDownloader::Shared(&hubroster), first);
    Vantor::AppDownloader::ReleaseShared();
    Vantor::AppDownloader::ReleaseShared();
}

}  // namespace
}  // namespace guarddesk
