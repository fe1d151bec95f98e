// Test certificates made at run time with OpenSSL: a throw-away CA and server
// certificates it signs, written as PEM files into a temporary folder.
//
// Clients trust the CA through `vt::net::SetExtraCaFile(caCertFile)` in the
// test process, or `VT_EXTRA_CA_FILE=<caCertFile>` for a started program.
//
// Thread safety: `MakeTestCertificates` may be called from any thread; the
// result is a plain value. Ownership: the folder and its files belong to the
// returned object and are removed by its destructor.
#pragma once

#include <string>

namespace vt::testing {

struct TestCertificates {
    std::string folder;
    std::string caCertFile;      // the CA, to trust through the client's extra-CA setting
    std::string serverCertFile;  // for 127.0.0.1 and "localhost", signed by the CA
    std::string serverKeyFile;
    std::string wrongHostCertFile;  // signed by the CA, but for "other.invalid" only
    std::string wrongHostKeyFile;

    TestCertificates() = default;
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
    TestCertificates(TestCertificates&& other) noexcept;
    TestCertificates& operator=(TestCertificates&&) = delete;
    ~TestCertificates();
};

// Makes the CA and both server certificates (EC P-256 keys, valid for a day).
// Throws std::runtime_error when OpenSSL fails.
TestCertificates MakeTestCertificates();

}  // namespace vt::testing
