/*
 * Generates a throw-away certificate authority and two server certificates with OpenSSL and writes
 * them as PEM files into a fresh temporary folder. MakeKey makes each EC P-256 key, MakeCert
 * builds and signs a certificate (self-signed when no issuer is given), and WritePem saves either
 * a certificate or a private key. A failure in any step the code checks goes through Check and
 * throws std::runtime_error. The returned TestCertificates owns the folder: its destructor removes
 * it.
 */
#include "testing/httpserver/test_certs.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace vt::testing {
namespace {

// These deleters let unique_ptr free keys and certificates on every path, including when Check
// throws partway through.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

PkeyPtr MakeKey() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Giving both issuer and subject lets the "hash" subject key identifier be worked out from the
    // certificate's public key; X509_add_ext adds a copy, so the extension is freed here.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr MakeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                 EVP_PKEY* issuerKey, const char* subjectAltName) {
    X509Ptr cert(X509_new());
    Check(cert != nullptr, "certificate");
    // The value is zero-based, so 2 means an X.509 v3 certificate, the version that carries
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts 3600 s before now and ends 86400 s after, so the certificate is valid as
    // soon as it is made and lasts one day.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer, gets CA extensions and is signed
    // with its own key at the end. Otherwise it becomes a server-auth leaf certificate carrying
    // the given subjectAltName.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
    }
    // This relies on the public key set above.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "writing a PEM file");
    // A non-null cert is written as a certificate; otherwise the key is written unencrypted. The
    // file is closed before Check can throw.
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "PEM encoding");
}

}  // namespace

TestCertificates::TestCertificates(TestCertificates&& other) noexcept
    : folder(std::move(other.folder)),
      caCertFile(std::move(other.caCertFile)),
      serverCertFile(std::move(other.serverCertFile)),
      serverKeyFile(std::move(other.serverKeyFile)),
      wrongHostCertFile(std::move(other.wrongHostCertFile)),
      wrongHostKeyFile(std::move(other.wrongHostKeyFile)) {
    // Clearing the source's folder keeps its destructor from deleting the folder this object now
    // owns.
    other.folder.clear();
}

TestCertificates::~TestCertificates() {
    if (!folder.empty()) {
        std::error_code ec;
        // With the error_code overload, a failed removal is ignored instead of throwing from the
        // destructor.
        std::filesystem::remove_all(folder, ec);
    }
}

TestCertificates MakeTestCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-certs-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so pattern then names the folder it created.
    Check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    TestCertificates out;
    out.folder = pattern;
    out.caCertFile = out.folder + "/ca.pem";
    out.serverCertFile = out.folder + "/server.pem";
    out.serverKeyFile = out.folder + "/server.key";
    out.wrongHostCertFile = out.folder + "/wronghost.pem";
    out.wrongHostKeyFile = out.folder + "/wronghost.key";

    PkeyPtr caKey = MakeKey();
    X509Ptr ca = MakeCert(caKey.get(), "Vantor Test CA", 1, nullptr, nullptr, nullptr);
    PkeyPtr serverKey = MakeKey();
    // Serials 1, 2 and 3 keep the three certificates from the one CA distinct.
    X509Ptr server = MakeCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(),
                              "IP:127.0.0.1,DNS:localhost");
    PkeyPtr otherKey = MakeKey();
    X509Ptr other =
        MakeCert(otherKey.get(), "other.invalid", 3, ca.get(), caKey.get(), "DNS:other.invalid");

    WritePem(out.caCertFile, ca.get(), nullptr);
    WritePem(out.serverCertFile, server.get(), nullptr);
    WritePem(out.serverKeyFile, nullptr, serverKey.get());
    WritePem(out.wrongHostCertFile, other.get(), nullptr);
    WritePem(out.wrongHostKeyFile, nullptr, otherKey.get());
    return out;
}

}  // namespace vt::testing
