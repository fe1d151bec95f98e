/*
 * Builds each test's world on disk and on the network. HubFolder makes a unique temporary tree
 * holding the user data and program folders, and removes all of it on destruction. OpenPlatform
 * starts an HTTPS loopback server whose CA the process trusts and turns its address into hub
 * settings. LogCapture collects debug output until it is destroyed. The file helpers read and
 * write raw bytes.
 */
#include "dozedurodar/tests/hub_test_support.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/core/debug_output.h"
#include "platform/net/http_transfer.h"
#include "public/base/md5.h"
#include "public/base/text.h"
#include "testing/main/staged_libraries.h"

namespace Vantor::Hub::testing {

HubFolder::HubFolder() {
    // mkdtemp rewrites the X's in place and creates the folder, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/vt-hub-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(AppData());
    std::filesystem::create_directories(Program() / "skin" / "dozedurodar");
    vt::testing::LinkStagedLibraries(dir_);
}

HubFolder::~HubFolder() {
    // The error_code overload does not throw, so a failed removal cannot escape the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

HubPaths HubFolder::Paths() const {
    HubPaths paths;
    paths.appData = AppData().wstring();
    paths.programDir = Program().wstring();
    paths.keyFile = (dir_ / "key" / "user.key").string();
    return paths;
}

OpenPlatform::OpenPlatform() : certs_(vt::testing::MakeTestCertificates()) {
    // The CA is trusted before the server exists. The destructor drops the server before it
    // removes the CA.
    vt::net::SetExtraCaFile(certs_.caCertFile);
    server_ = std::make_unique<vt::testing::LoopbackHttpServer>(
        vt::testing::ServerOptions::Https(certs_.serverCertFile, certs_.serverKeyFile));
}

OpenPlatform::~OpenPlatform() {
    server_.reset();
    vt::net::SetExtraCaFile("");
}

HubSettings OpenPlatform::Settings() const {
    HubSettings settings;
    std::string base = server_->Url("");
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    settings.openPlatform = Utf8ToWide(base);
    // Short enough for the slow-answer cases, long enough for a loaded machine.
    settings.timeouts[0] = 1000;
    settings.timeouts[1] = 2000;
    settings.timeouts[2] = 2000;
    settings.timeouts[3] = 300;
    for (auto& host : settings.hosts)
        host = L"https://pages.example";
    return settings;
}

LogCapture::LogCapture() {
    vt::SetDebugOutputHook([this](std::string_view line) {
        // The hook may run on other threads, hence the lock; All copies the text under the same
        // lock.
        std::lock_guard lock(mutex_);
        text_.append(line).append("\n");
    });
}

LogCapture::~LogCapture() {
    // An empty function removes the hook, so later output no longer reaches this object.
    vt::SetDebugOutputHook({});
}

std::string LogCapture::All() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parent folders are created first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Md5Name(const std::wstring& text) {
    std::wstring name;
    Md5HexOfText(name, text.c_str());
    return WideToUtf8(name);
}

}  // namespace Vantor::Hub::testing
