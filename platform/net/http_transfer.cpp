/*
 * Runs one HTTP or HTTPS exchange with libcurl and maps its outcome to WinHTTP and WinINet error
 * codes. PerformTransfer builds an easy handle from a TransferRequest and drives it through a
 * multi handle, so its own loop can watch progress and apply idle limits. OnHeader and OnBody
 * collect status, headers and body through an Exchange record they share with that loop.
 * Certificates are checked against the system's hashed CA folder when one exists, plus an optional
 * extra CA file; that file and the default proxy are process-wide settings behind one mutex.
 * SplitUrl parses URLs with libcurl's URL API.
 */
#include "platform/net/http_transfer.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/core/environment.h"
#include "platform/core/test_settings.h"

namespace vt::net {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_settingsMutex;
std::string g_extraCaFile;
std::string g_defaultProxy;

// `fromEnvironment`: the environment's value of the setting, or null.
std::string SettingOrEnvironment(const std::string& setting, const char* fromEnvironment) {
    {
        std::lock_guard lock(g_settingsMutex);
        if (!setting.empty())
            return setting;
    }
    return fromEnvironment ? fromEnvironment : "";
}

void GlobalInit() {
    static std::once_flag once;
    // curl_global_init has to run before other libcurl use; call_once makes the first transfer or
    // URL split do it even when several threads start together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII case-insensitive equality, as header names need: "content-type" matches "Content-Type".
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A line without a colon yields an empty name and so matches no real header name.
std::string_view NameOf(std::string_view line) {
    std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
}

// Tells whether the caller supplied a header itself, in which case the caller's line is sent and
// no suppressing line is added.
bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return SameName(NameOf(l), name); });
}

// OpenSSL's hashed folder of the system CAs, looked up per certificate as a
// handshake needs it; the bundle file libcurl would load instead is parsed
// whole for every handshake. Empty when the system has no such folder.
const std::string& SystemCaFolder() {
    // Computed once on first use; the folder is kept only if it exists as a directory, and the
    // error_code keeps a failing check from throwing.
    static const std::string folder = [] {
        std::string dir = X509_get_default_cert_dir();
        std::error_code ec;
        return std::filesystem::is_directory(dir, ec) ? dir : std::string();
    }();
    return folder;
}

// Adds the extra CA certificates to the store that already holds the system's.
CURLcode AddExtraCas(CURL*, void* sslCtx, void* userData) {
    // userData is the caFile string on PerformTransfer's stack, which lives for the whole
    // transfer.
    const std::string& path = *static_cast<const std::string*>(userData);
    BIO* bio = BIO_new_file(path.c_str(), "r");
    // An unreadable file adds nothing and the handshake goes on with the system CAs alone.
    if (!bio)
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    // Reads certificates until PEM_read_bio_X509 finds no more; the store takes its own reference,
    // so each parsed copy is freed here.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    BIO_free(bio);
    return CURLE_OK;
}

// One per PerformTransfer call, on its stack, shared by both callbacks and the polling loop.
struct Exchange {
    const TransferRequest* request = nullptr;
    TransferResult* result = nullptr;
    // Set once a head with status 200 or more has ended; cleared when a new status line starts,
    // e.g. after a 100 Continue or on a redirect.
    bool headDone = false;
    long long bytesSeen = 0;  // header and body bytes, to notice activity
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    ex->bytesSeen += static_cast<long long>(line.size());
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    // A status line opens a new response: the headers of an earlier interim or redirect response
    // are dropped, and the status is the three characters after the first space, so "HTTP/1.1 404
    // Not Found" gives 404 and a line with no space gives 0.
    if (text.substr(0, 5) == "HTTP/") {
        ex->result->rawHeaders.clear();
        std::size_t sp = text.find(' ');
        ex->result->status = sp == std::string_view::npos
                                 ? 0
                                 : std::atoi(std::string(text.substr(sp + 1, 3)).c_str());
        ex->headDone = false;
    }
    // Each line is stored with its ending normalised to CRLF, including the blank line that ends
    // the block.
    ex->result->rawHeaders.append(text);
    ex->result->rawHeaders.append("\r\n");
    // The blank line ends a head; 1xx heads are skipped, but with redirects followed each
    // redirect's head also reaches onHeaders.
    if (text.empty() && ex->result->status >= 200) {
        ex->headDone = true;
        if (ex->request->onHeaders)
            ex->request->onHeaders(ex->result->status, ex->result->rawHeaders);
    }
    // Returning the full size tells libcurl the header was taken; any other count aborts the
    // transfer.
    return line.size();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view piece(data, size * count);
    ex->bytesSeen += static_cast<long long>(piece.size());
    if (ex->request->onBody)
        return ex->request->onBody(piece) ? piece.size() : 0;
    // Without onBody the whole body is kept in the result.
    ex->result->body.append(piece);
    return piece.size();
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Zero means no limit, and both it and values beyond long's range become LONG_MAX, since the
// libcurl option takes a long.
long LimitOrMax(unsigned long long ms) {
    return ms == 0 || ms > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX
                                                                     : static_cast<long>(ms);
}

}  // namespace

void SetExtraCaFile(const std::string& path) {
    std::lock_guard lock(g_settingsMutex);
    g_extraCaFile = path;
}

// A value set in-process wins; otherwise only the test setting is consulted.
std::string ExtraCaFile() {
    // A CA trusted from the environment would let anyone who can set it read the traffic.
    return SettingOrEnvironment(g_extraCaFile, vt::TestSetting("VT_EXTRA_CA_FILE"));
}

void SetDefaultProxy(const std::string& hostPort) {
    std::lock_guard lock(g_settingsMutex);
    g_defaultProxy = hostPort;
}

std::string DefaultProxy() {
    // The proxy, unlike the CA file, may also come from the general environment.
    return SettingOrEnvironment(g_defaultProxy, vt::EnvironmentValue("VT_WINHTTP_PROXY"));
}

TransferResult PerformTransfer(const TransferRequest& request) {
    GlobalInit();
    TransferResult result;
    // The callbacks write into result on this stack frame directly.
    Exchange ex{&request, &result};
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // A multi handle is used even for a single transfer so the loop below can poll and check idle
    // time between steps.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        result.curlCode = CURLE_OUT_OF_MEMORY;
        return result;
    }
    CURL* h = easy.get();
    const std::string caFile = ExtraCaFile();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // Each append returns the list head, which goes back into the unique_ptr so the whole list is
    // freed when the call returns.
    auto addHeader = [&headers](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const std::string& line : request.headerLines) {
        std::size_t colon = line.find(':');
        // libcurl reads "Name:" with nothing after it as removing that header, so such a line is
        // sent in libcurl's "Name;" form: "X-Token:" becomes "X-Token;".
        if (colon != std::string::npos &&
            line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
            addHeader(line.substr(0, colon) + ";");  // libcurl's form of an empty header
        } else {
            addHeader(line);
        }
    }
    // A bare "Expect:" keeps libcurl from adding its own Expect: 100-continue to larger POSTs.
    if (!HasHeader(request.headerLines, "Expect"))
        addHeader("Expect:");
    if (request.method == "POST" && !HasHeader(request.headerLines, "Content-Type")) {
        // Likewise drops the form content type libcurl would add to a POST body.
        addHeader("Content-Type:");
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only http and https are allowed here, and again below for redirects.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT,
                     request.userAgent.empty() ? nullptr : request.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // With a hashed folder the bundle file is switched off and lookups go to the folder; without
    // one libcurl's built-in CA setting stays.
    if (const std::string& folder = SystemCaFolder(); !folder.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, folder.c_str());
    }
    if (!caFile.empty()) {
        // The context callback runs when each TLS context is set up and adds the extra CAs to the
        // store.
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, AddExtraCas);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &caFile);
    }
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // libcurl reads the body from this pointer without copying, so request.body must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (request.followRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        // At most 10 redirects; one more gives CURLE_TOO_MANY_REDIRECTS.
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (request.proxy && !request.proxy->address.empty()) {
        // The address is host:port and is always spoken to as an HTTP proxy.
        std::string proxy = "http://" + request.proxy->address;
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        // Hides the proxy's CONNECT reply so OnHeader sees only the server's heads.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!request.proxy->user.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy->user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy->password.c_str());
        }
    } else {
        // An empty string stops libcurl from taking a proxy from variables such as http_proxy.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    const TransferTimeouts& t = request.timeouts;
    // Name resolution counts against the connect limit, so the two are added: 5000 and 2000 give
    // 7000 ms; a zero connect limit means none, whatever resolveMs is.
    unsigned long long connectLimit =
        t.connectMs == 0 ? 0 : static_cast<unsigned long long>(t.connectMs) + t.resolveMs;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, LimitOrMax(connectLimit));

    curl_multi_add_handle(multi.get(), h);
    int running = 1;
    bool timedOut = false;
    bool connected = false;
    long long lastBytes = -1;
    curl_off_t lastUpload = -1;
    Clock::time_point lastActivity = Clock::now();
    // Each pass lets libcurl advance, records whether anything moved, and applies the send or
    // receive limit as time since the last progress.
    for (;;) {
        curl_multi_perform(multi.get(), &running);
        if (running == 0)
            break;
        curl_off_t pretransfer = 0, uploaded = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        Clock::time_point now = Clock::now();
        // New header or body bytes, more uploaded bytes or the connection being established count
        // as activity and restart the idle clock.
        if (ex.bytesSeen != lastBytes || uploaded != lastUpload || (pretransfer > 0) != connected) {
            connected = pretransfer > 0;
            lastBytes = ex.bytesSeen;
            lastUpload = uploaded;
            lastActivity = now;
        }
        int waitMs = 1000;
        if (pretransfer > 0) {
            // The connection stands; the rest are waits for the peer to take or give bytes.
            bool sending = static_cast<std::size_t>(uploaded) < request.body.size();
            DWORD limit = sending ? t.sendMs : t.receiveMs;
            if (limit != 0) {
                auto idle =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity);
                if (idle.count() >= static_cast<long long>(limit)) {
                    timedOut = true;
                    break;
                }
                // The sleep never outlasts the time left: limit 3000 with 2500 ms idle polls for
                // at most 500 ms.
                waitMs = static_cast<int>(std::min<long long>(waitMs, limit - idle.count()));
            }
        }
        // curl_multi_poll returns early when libcurl's sockets have activity, so waitMs is only
        // the longest sleep.
        curl_multi_poll(multi.get(), nullptr, 0, std::max(waitMs, 1), nullptr);
    }

    // Leaving by the idle limit reports a timeout without asking libcurl; otherwise the DONE
    // message carries the transfer's result.
    CURLcode code = CURLE_OPERATION_TIMEDOUT;
    if (!timedOut) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE)
                code = msg->data.result;
        }
    }
    result.curlCode = code;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // The stage says how far a failed exchange got: a finished head, else a connection that
    // reached the sending point, else nothing.
    if (code == CURLE_OK) {
        result.stage = TransferStage::Complete;
    } else if (ex.headDone) {
        result.stage = TransferStage::HeadersReceived;
    } else if (pretransfer > 0) {
        result.stage = TransferStage::Sent;
    }
    // Kept so WinInetErrorOf can tell certificate failures apart.
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &result.sslVerifyResult);
    char* effective = nullptr;
    // The URL after any redirects that were followed.
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        result.effectiveUrl = effective;
    }
    // Detached from the multi handle before both unique_ptrs clean up.
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

DWORD SplitUrl(std::string_view url, UrlParts& out) {
    GlobalInit();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::string text(url);
    // Empty text or an embedded NUL is refused up front, since c_str would cut the URL at the NUL.
    if (text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                     CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return ERROR_WINHTTP_INVALID_URL;
    }
    auto part = [&u](CURLUPart which, unsigned flags, std::string& into) {
        char* value = nullptr;
        if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK)
            return false;
        into = value;
        curl_free(value);
        return true;
    };
    UrlParts parts;
    std::string port, query;
    if (!part(CURLUPART_SCHEME, 0, parts.scheme))
        return ERROR_WINHTTP_INVALID_URL;
    if (parts.scheme != "http" && parts.scheme != "https")
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    if (!part(CURLUPART_HOST, 0, parts.host) || parts.host.empty() ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port) ||
        !part(CURLUPART_PATH, 0, parts.pathAndQuery) || !part(CURLUPART_URL, 0, parts.url)) {
        return ERROR_WINHTTP_INVALID_URL;
    }
    parts.port = std::atoi(port.c_str());
    // The query is optional; when present it is rejoined to the path, so "/a" and "x=1" give
    // "/a?x=1".
    if (part(CURLUPART_QUERY, 0, query))
        parts.pathAndQuery += "?" + query;
    // out is written only on success.
    out = std::move(parts);
    return ERROR_SUCCESS;
}

bool IsHttpsOrLoopbackUrl(std::string_view url) {
    UrlParts parts;
    if (SplitUrl(url, parts) != ERROR_SUCCESS)
        return false;
    if (parts.scheme == "https")
        return true;
    std::string host = parts.host;
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

namespace {

// TLS and certificate failures, which each API reports as a single secure-failure code.
bool IsTlsFailure(int code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// Errors both APIs share, from libcurl codes.
DWORD CommonError(int code) {
    switch (code) {
        case CURLE_OK:
            return ERROR_SUCCESS;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        case CURLE_URL_MALFORMAT:
            return ERROR_WINHTTP_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_PROXY:
            return ERROR_WINHTTP_CONNECTION_ERROR;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        case CURLE_TOO_MANY_REDIRECTS:
            return 12156;  // redirect failed
        case CURLE_OUT_OF_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
            return 12017;  // operation cancelled
        default:
            return 12004;  // internal error
    }
}

}  // namespace

// A transfer that libcurl finished but whose result is not Ok counts as an invalid server
// response.
DWORD WinHttpErrorOf(const TransferResult& result) {
    if (IsTlsFailure(result.curlCode))
        return ERROR_WINHTTP_SECURE_FAILURE;
    if (result.curlCode == CURLE_OK && !result.Ok())
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return CommonError(result.curlCode);
}

DWORD WinInetErrorOf(const TransferResult& result) {
    // For failed verification the OpenSSL reason picks a more specific WinINet code.
    if (result.curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        switch (result.sslVerifyResult) {
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            case X509_V_ERR_CERT_UNTRUSTED:
                return 12045;  // invalid CA
            case X509_V_ERR_CERT_HAS_EXPIRED:
            case X509_V_ERR_CERT_NOT_YET_VALID:
                return 12037;  // date invalid
            default:
                // libcurl checks the name itself after a good chain and reports no X509 reason.
                return 12038;  // name invalid
        }
    }
    // Every other TLS failure shares one code.
    if (IsTlsFailure(result.curlCode))
        return 12157;
    if (result.curlCode == CURLE_OK && !result.Ok())
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return CommonError(result.curlCode);
}

}  // namespace vt::net
