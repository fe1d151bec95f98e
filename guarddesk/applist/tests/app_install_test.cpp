// The component manager's app manager installing an app the catalogue does not hold, from the
// installation's app store, as the shell sees it: copy-data 257 while the app downloads, 258
// with the outcome, 259 for the new tile; the app filed in the catalogue, its program and
// picture stored, the app on the user's list. A failed download leaves the catalogue as it was.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"
#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/app_services.h"
#include "platform/core/tests/temp_dir.h"
#include "public/apprecord/copy_data_record.h"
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
        UseStore(server_.Url("/"));
        manager_->SetCatalogue(files_.Wide(ListFixture::kCatalogue));
        manager_->SetUsersRoot(files_.Wide("appdata/vantor/user"));
        manager_->SetAppHost(files_.Wide("bin/bookling/Pagehost.exe"));
        server_.SetRoute("/appstore/app/info/2201", HttpReply::Ok(Record({})));
        server_.SetRoute("/appstore/app/icon/clock.png", HttpReply::Ok("PNG"));
        server_.SetDefault(HttpReply::Status(404));
    }

    void UseStore(const std::string& service) {
        files_.Write("bin/app/update.ini", "[update]\r\nSynchroApp=" + service + "\r\n");
    }
    // The store's record of app 2201 with some attributes replaced.
    std::string Record(const std::map<std::string, std::string>& replaced) {
        std::map<std::string, std::string> attributes = {
            {"id", "2201"},
            {"name", "时钟"},
            {"icon", "clock.png"},
            {"version", "1.0"},
            {"category", "3"},
            {"categoryname", "商店"},
            {"program", "clock.sh"},
            {"hash", kProgramMd5},
            {"uri", server_.Url("/appstore/app/file/2201")}};
        for (const auto& [name, value] : replaced)
            attributes[name] = value;
        std::string record = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app";
        for (const auto& [name, value] : attributes)
            record += " " + name + "=\"" + value + "\"";
        return record + "/>";
    }
    std::size_t ProgramRequests() {
        std::size_t count = 0;
        for (const auto& request : server_.Requests())
            count += request.target.find("/appstore/app/file/") != std::string::npos;
        return count;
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

// A store that is reached through a proxy (hosts that are not this computer reach the loopback
// store as one), serving a working installation of app 2201 whose record may be changed.
class ProxiedStoreTest : public AppInstallTest {
protected:
    void SetUp() override {
        AppInstallTest::SetUp();
        server_.SetRoute("/appstore/app/file/2201", HttpReply::Ok(kProgram));
        server_.SetDefault(HttpReply::Ok("PNG"));  // a picture by any name
        server_.SetRoute("/appstore/app/info/2201a", HttpReply::Ok(Record({{"id", "2201a"}})));
    }
    // `text` with each "{port}" replaced by the store's port.
    std::string WithPort(std::string text) const {
        const std::string port = std::to_string(server_.Port());
        for (size_t at; (at = text.find("{port}")) != std::string::npos;)
            text.replace(at, 6, port);
        return text;
    }

    vt::testing::ScopedEnv proxy_{"VT_WINHTTP_PROXY", server_.HostPort().c_str()};
};

TEST_F(ProxiedStoreTest, InstallsTheAppWhenNothingIsWrong) {
    manager_->AddApp(L"2201", L"1001", nullptr, 1);
    EXPECT_EQ(ShellRecords(),
              (std::vector<std::string>{"257 2201 0 1001", "258 2201 1 1001", "259 2201 0 1001"}));
    EXPECT_TRUE(Listed("2201"));
}

// A case that only one rule refuses: a working installation but for one thing.
struct StoreRuleCase {
    const char* name;
    const char* service;  // "": the loopback store; "{port}" stands for its port
    std::map<std::string, std::string> record;
    const wchar_t* id = L"2201";
};

void PrintTo(const StoreRuleCase& c, std::ostream* out) {
    *out << c.name;
}

const StoreRuleCase kStoreRuleCases[] = {
    {"PlainHttpStoreElsewhere", "http://store.example/", {}},
    {"StoreThatOnlyLooksLocal", "http://127.0.0.1.nip.io:{port}/", {}},
    {"StoreBehindAUserName", "http://127.0.0.1@store.example:{port}/", {}},
    {"PlainHttpProgramElsewhere", "", {{"uri", "http://files.example/appstore/app/file/2201"}}},
    {"ProgramThatOnlyLooksLocal",
     "",
     {{"uri", "http://127.0.0.1.nip.io:{port}/appstore/app/file/2201"}}},
    {"ProgramNameThatLeavesItsFolder", "", {{"program", "../clock.sh"}}},
    {"PictureNameThatLeavesItsFolder", "", {{"icon", "../clock.png"}}},
    {"DigestOf31Characters", "", {{"hash", std::string(kProgramMd5, 31)}}},
    {"IdThatIsNoNumber", "", {}, L"2201a"},
};

class StoreRuleTest : public ProxiedStoreTest,
                      public ::testing::WithParamInterface<StoreRuleCase> {};

// Each rule that keeps a hostile store in its place, alone and on a fixture of its own: nothing
// of the app is fetched past its record, told to the shell or filed.
TEST_P(StoreRuleTest, RefusesItsOwnCase) {
    const StoreRuleCase& c = GetParam();
    if (*c.service)
        UseStore(WithPort(c.service));
    std::map<std::string, std::string> record;
    for (const auto& [name, value] : c.record)
        record[name] = WithPort(value);
    server_.SetRoute("/appstore/app/info/2201", HttpReply::Ok(Record(record)));
    manager_->AddApp(c.id, L"1001", nullptr, 1);
    EXPECT_TRUE(ShellRecords().empty());
    EXPECT_EQ(ProgramRequests(), 0u);
    EXPECT_EQ(files_.Read(ListFixture::kCatalogue), kCatalogue);
    EXPECT_FALSE(Listed("2201") || Listed("2201a"));
    EXPECT_FALSE(files_.Exists("bin/app/store/clock.sh"));
    EXPECT_FALSE(files_.Exists("appdata/vantor/app/clock.png"));
}

INSTANTIATE_TEST_SUITE_P(EachRuleOfTheStore, StoreRuleTest, ::testing::ValuesIn(kStoreRuleCases),
                         [](const ::testing::TestParamInfo<StoreRuleCase>& info) {
                             return std::string(info.param.name);
                         });

// A server that answers every request with a body of `total` zero bytes, streamed until the
// client hangs up: with a Content-Length, or without one (the body ends when it closes).
class StreamingServer {
public:
    StreamingServer(uint64_t total, bool announced) : total_(total), announced_(announced) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StreamingServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The most body bytes one connection took before the client hung up.
    uint64_t MostSent() const { return mostSent_; }

private:
    void Serve() {
        for (;;) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string head;
            char byte;
            while (head.find("\r\n\r\n") == std::string::npos && recv(client, &byte, 1, 0) == 1)
                head += byte;
            std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (announced_)
                answer += "Content-Length: " + std::to_string(total_) + "\r\n";
            answer += "\r\n";
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            const std::string block(64 << 10, '\0');
            uint64_t sent = 0;
            while (sent < total_) {
                const ssize_t n =
                    send(client, block.data(), std::min<uint64_t>(block.size(), total_ - sent),
                         MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<uint64_t>(n);
            }
            mostSent_ = std::max<uint64_t>(mostSent_, sent);
            close(client);
        }
    }

    uint64_t total_;
    bool announced_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<uint64_t> mostSent_{0};
    std::thread thread_;
};

// A 600 MiB program is refused as soon as its length is told, and one that tells none is cut off
// at the limit (here set to 1 MiB): the client hangs up, nothing of it stays on disk.
TEST_F(AppInstallTest, AProgramPastTheSizeLimitIsRefusedWhileItStreams) {
    for (bool announced : {true, false}) {
        StreamingServer program(600ull << 20, announced);
        vt::testing::ScopedEnv limit("HUBROSTER_STORE_MAX_BYTES", announced ? nullptr : "1048576");
        server_.SetRoute("/appstore/app/info/2201",
                         HttpReply::Ok(Record({{"uri", program.Url("/clock.sh")}})));
        shell_.Clear();
        manager_->AddApp(L"2201", L"1001", nullptr, 1);
        EXPECT_EQ(ShellRecords(), (std::vector<std::string>{"257 2201 0 1001", "258 2201 0 1001"}))
            << announced;
        EXPECT_LT(program.MostSent(), 64ull << 20) << "the client read on, announced " << announced;
        EXPECT_EQ(files_.Read(ListFixture::kCatalogue), kCatalogue);
        EXPECT_TRUE(std::filesystem::is_empty(files_.root() / "bin/app/store/2201"));
    }
}

// Links planted where the program and its picture go are replaced, never written through.
TEST_F(AppInstallTest, TheProgramTakesItsPlaceNeverThroughALinkPlantedThere) {
    server_.SetRoute("/appstore/app/file/2201", HttpReply::Ok(kProgram));
    files_.Write("victim", "keep");
    std::filesystem::create_directories(files_.root() / "bin/app/store/2201");
    std::filesystem::create_directories(files_.root() / "appdata/vantor/app/icon");
    for (const char* planted : {"bin/app/store/2201/clock.sh", "appdata/vantor/app/icon/clock.png"})
        std::filesystem::create_symlink(files_.root() / "victim", files_.root() / planted);
    manager_->AddApp(L"2201", L"1001", nullptr, 1);
    EXPECT_EQ(ShellRecords(),
              (std::vector<std::string>{"257 2201 0 1001", "258 2201 1 1001", "259 2201 0 1001"}));
    EXPECT_EQ(files_.Read("victim"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(files_.root() / "bin/app/store/2201/clock.sh"));
    EXPECT_EQ(files_.Read("bin/app/store/2201/clock.sh"), kProgram);
    EXPECT_FALSE(std::filesystem::is_symlink(files_.root() / "appdata/vantor/app/icon/clock.png"));
    EXPECT_EQ(files_.Read("appdata/vantor/app/icon/clock.png"), "PNG");
}

}  // namespace
}  // namespace guarddesk
