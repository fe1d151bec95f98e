// The component manager's app manager installing an app the catalogue does not hold, from the
// installation's app store, as the shell sees it: copy-data 257 while the app downloads, 258
// with the outcome, 259 for the new tile; the app filed in the catalogue, its program and
// picture stored, the app on the user's list. A failed download leaves the catalogue as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"
#include "public/apprecord/copy_data_record.h"
#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/app_services.h"
#include "platform/core/tests/temp_dir.h"
#include "testing/hostwindow/host_window.h"
#include "testing/httpserver/loopback_server.h"

namespace guarddesk {
namespace {

using testing::ListFixture;
using vt::testing::HttpReply;

constexpr char kProgram[] = "#!/bin/sh\nexec xclock\n";
constexpr char kProgramMd5[] = "b2b5a6e0629339c1548d14d245c8e5a9";
constexpr char kCatalogue[] =
    "<applist><category id=\"1\" name=\"tools\"><app id=\"7\" name=\"seven\"/></category>"
    "</applist>";

class AppInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_.Write(ListFixture::kCatalogue, kCatalogue);
        files_.Write("bin/app/update.ini", "[update]\r\nSynchroApp=" + server_.Url("/") + "\r\n");
        manager_->SetCatalogue(files_.Wide(ListFixture::kCatalogue));
        manager_->SetUsersRoot(files_.Wide("appdata/vantor/user"));
        manager_->SetAppHost(files_.Wide("bin/bookling/Pagehost.exe"));
        server_.SetRoute("/appstore/app/info/2201",
                         HttpReply::Ok("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<app id=\"2201\" name=\"时钟\" icon=\"clock.png\" "
                                       "version=\"1.0\" category=\"3\" categoryname=\"商店\" "
                                       "program=\"clock.sh\" hash=\"" +
                                       std::string(kProgramMd5) + "\" uri=\"" +
                                       server_.Url("/appstore/app/file/2201") + "\"/>"));
        server_.SetRoute("/appstore/app/icon/clock.png", HttpReply::Ok("PNG"));
        server_.SetDefault(HttpReply::Status(404));
    }
    void TearDown() override { manager_->Release(); }

    // The copy-data records the shell's window got: command, app id, flag, user id.
    std::vector<std::string> ShellRecords() {
        std::vector<std::string> out;
        for (const auto& r : shell_.Records(WM_COPYDATA)) {
            ZoroRivoCopyData record = ParseCopyData(r.bytes.data(), r.bytes.size());
            out.push_back(std::to_string(record.command) + " " + std::to_string(record.appId) +
                          " " + std::to_string(record.flag) + " " +
                          std::string(record.userId.begin(), record.userId.end()));
        }
        return out;
    }
    bool Listed(const char* id) {
        return hubroster::ReadAppList(files_.Wide("appdata/vantor/user/1001/applist.xml"))
            .Contains(vt::Utf8ToWideString(id));
    }

    ListFixture files_;
    // The pictures go to the application-data folder's icon folder.
    vt::testing::ScopedEnv appData_{"APPDATA", (files_.root() / "appdata").c_str()};
    vt::testing::LoopbackHttpServer server_;
    vt::testing::HostWindow shell_{{.class_name = L"UIguarddeskDeskTop", .title = L""}};
    Vantor::ComObject<hubroster::AppManager>* manager_ =
        new Vantor::ComObject<hubroster::AppManager>();
};

TEST_F(AppInstallTest, AnAppFromTheStoreIsFetchedFiledAndListedWhileTheShellShowsItsTile) {
    server_.SetRoute("/appstore/app/file/2201", HttpReply::Ok(kProgram));
    manager_->AddApp(L"2201", L"1001", nullptr, 1);

    EXPECT_EQ(ShellRecords(),
              (std::vector<std::string>{"257 2201 0 1001", "258 2201 1 1001", "259 2201 0 1001"}));
    EXPECT_TRUE(Listed("2201"));
    EXPECT_TRUE(manager_->IsListed(L"2201", L"1001"));
    const std::string catalogue = files_.Read(ListFixture::kCatalogue);
    EXPECT_NE(catalogue.find("id=\"2201\" name=\"时钟\" icon=\"clock.png\""), std::string::npos)
        << catalogue;
    EXPECT_NE(catalogue.find("<category id=\"3\" name=\"商店\">"), std::string::npos);
    EXPECT_NE(catalogue.find("bin/bookling/../app/store/2201/clock.sh"), std::string::npos)
        << "the program the tile starts";
    EXPECT_EQ(files_.Read("bin/app/store/2201/clock.sh"), kProgram);
    struct stat info {};
    ASSERT_EQ(stat((files_.root() / "bin/app/store/2201/clock.sh").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(files_.Read("appdata/vantor/app/icon/clock.png"), "PNG");

    // Added again: the catalogue knows it now, nothing is fetched or told.
    shell_.Clear();
    const size_t requests = server_.Requests().size();
    manager_->AddApp(L"2201", L"1001", nullptr, 1);
    EXPECT_TRUE(ShellRecords().empty());
    EXPECT_EQ(server_.Requests().size(), requests);
}

TEST_F(AppInstallTest, AFailedDownloadLeavesTheCatalogueAndTheListAsTheyWere) {
    // No program at the record's address, then a program that is not the one the record names.
    for (const char* program : {"", "#!/bin/sh\nrm -rf ~\n"}) {
        if (*program)
            server_.SetRoute("/appstore/app/file/2201", HttpReply::Ok(program));
        shell_.Clear();
        manager_->AddApp(L"2201", L"1001", nullptr, 1);
        EXPECT_EQ(ShellRecords(), (std::vector<std::string>{"257 2201 0 1001", "258 2201 0 1001"}));
        EXPECT_EQ(files_.Read(ListFixture::kCatalogue), kCatalogue);
        EXPECT_FALSE(Listed("2201"));
        EXPECT_FALSE(files_.Exists("bin/app/store/2201/clock.sh"));
    }

    // Records the store must not be taken at: unknown ids, names that would leave the folder,
    // a store reached over plain http elsewhere than on this computer.
    shell_.Clear();
    server_.SetRoute(
        "/appstore/app/info/2202",
        HttpReply::Ok("<app id=\"2202\" name=\"x\" icon=\"x.png\" "
                      "program=\"../../bookling/guarddesk\" uri=\"http://127.0.0.1/\"/>"));
    for (const wchar_t* id : {L"2202", L"404", L"../2201"})
        manager_->AddApp(id, L"1001", nullptr, 1);
    files_.Write("bin/app/update.ini", "[update]\r\nSynchroApp=http://store.example/\r\n");
    manager_->AddApp(L"2201", L"1001", nullptr, 1);
    EXPECT_TRUE(ShellRecords().empty());
    EXPECT_EQ(files_.Read(ListFixture::kCatalogue), kCatalogue);
}

}  // namespace
}  // namespace guarddesk
