// Shared helpers of the hub client's tests: a temporary folder holding the
// user's application data, the program folder and the sealing key; a loopback
// HTTPS open platform trusted through the test CA; captured debug output.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dozedurodar/login.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/httpserver/test_certs.h"

namespace Vantor::Hub::testing {

class HubFolder {
public:
    HubFolder();
    ~HubFolder();
    HubFolder(const HubFolder&) = delete;
    HubFolder& operator=(const HubFolder&) = delete;

    const std::filesystem::path& Path() const { return dir_; }
    std::filesystem::path AppData() const { return dir_ / "appdata"; }
    std::filesystem::path Program() const { return dir_ / "bin" / "program"; }
    std::filesystem::path DataFolder() const { return AppData() / "vantorbookling"; }
    HubPaths Paths() const;

private:
    std::filesystem::path dir_;
};

// The open platform on 127.0.0.1 over HTTPS; the process trusts its CA.
class OpenPlatform {
public:
    OpenPlatform();
    ~OpenPlatform();
    vt::testing::LoopbackHttpServer& Server() { return *server_; }
    HubSettings Settings() const;

private:
    vt::testing::TestCertificates certs_;
    std::unique_ptr<vt::testing::LoopbackHttpServer> server_;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string All() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The file name of a text's MD5 (user and configuration files).
std::string Md5Name(const std::wstring& text);

}  // namespace Vantor::Hub::testing
