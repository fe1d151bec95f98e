// The real engine end to end, under a private Xvfb: a click on "JS_Entry" unpacks the package,
// fetches the contest data from the loopback server and shows the unpacked page in the pop-up;
// a new window the page asks for opens in the desktop's browser (web addresses only).
// Skipped when Xvfb or the WebKitGTK engine is missing. Every wait is bounded by a deadline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/browser/browser_engine.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "quizblock/dozedurodar_frame.h"
#include "quizblock/quizblock.h"
#include "quizblock/tests/seven_zip_writer.h"
#include "quizblock/tests/test_host.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/uidriver/ui_driver.h"
#include "webhost/tests/webkit_display_test.h"
#include "webhost/web_form.h"

namespace {

namespace fs = std::filesystem;
using QuizblockDisplay = vt::web_testing::WebKitDisplayTest;

TEST_F(QuizblockDisplay, TheContestPageOpensInTheRealEngine) {
    vt::testing::TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "prog" / "bin");
    fs::create_directories(fs::path(dir.path()) / "prog" / "local");
    ASSERT_TRUE(quizblock_test::Write7z(
        dir.Native("prog/local/dozedurodar.7z"),
        {{"dozedurodar/index.html",
          "<html><head><title>loading</title></head><body>"
          "<script>window.open('https://contest.example/next');"
          "window.open('file:///etc/hosts');"
          "document.title='contest ready';</script></body></html>"}}));
    vt::testing::LoopbackHttpServer server;
    server.SetDefault(vt::testing::HttpReply::Ok("<contest round=\"7\"/>"));
    dir.Write("prog/local/dozedurodar.ini",
              "[dozedurodar]\r\ndataUrl=" + server.Url("/data.xml") + "\r\n");

    // The desktop's opener, as the shell finds it on PATH: it notes its arguments.
    dir.Write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                              dir.Native("opened") + "\n");
    fs::permissions(dir.Native("xdg-open"), fs::perms::owner_all);
    vt::testing::ScopedEnv path(
        "PATH", (dir.path() + ":" + std::string(std::getenv("PATH"))).c_str());

    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    DuiLib::CPaintManagerUI::SetResourcePath(QUIZBLOCK_TEST_SKIN);
    auto form = std::make_unique<CWebForm>(WebFormKind::Quizblock, nullptr, nullptr, nullptr);
    Vantor::SetContestWebForm(form.get());
    Vantor::ComObject<Vantor::Quizblock> block;
    {
        quizblock_test::HostWindow host(&block);
        ASSERT_NE(host.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 900, 600), nullptr);
        vt::UiDriver driver(host.pm);
        vt::testing::PrivateDisplay::PumpUntil([] { return true; }, 1);
        auto* frame =
            static_cast<Vantor::DozedurodarFrame*>(driver.Find(L"contestroot")->GetParent());
        frame->SetContestFiles({dir.Windows("prog\\bin"), dir.Windows("appdata")});

        ASSERT_TRUE(driver.Click(L"JS_Entry"));
        EXPECT_TRUE(vt::testing::PrivateDisplay::PumpUntil(
            [&] { return form->DocumentTitle() == L"contest ready"; }, 60))
            << "title: " << vt::WideToUtf8String(form->DocumentTitle());
        EXPECT_EQ(dir.Read("appdata/vantor/local/dozedurodar/data.xml"), "<contest round=\"7\"/>");
        EXPECT_TRUE(vt::testing::PrivateDisplay::PumpUntil(
            [&] { return !dir.Read("opened").empty(); }, 60))
            << "the page's new window did not reach the desktop's browser";
        vt::WaitForChildren();
        EXPECT_EQ(dir.Read("opened"), "https://contest.example/next\n");
        ASSERT_NE(frame->WebWindow(), nullptr);
        EXPECT_TRUE(IsWindowVisible(frame->WebWindow()->GetHWND()));
        DestroyWindow(host.GetHWND());
        vt::testing::PrivateDisplay::PumpUntil([] { return true; }, 1);
    }
    Vantor::SetContestWebForm(nullptr);
    form.reset();
}

}  // namespace
