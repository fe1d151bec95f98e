// One HTTP/1.1 exchange over libcurl: the transport under the WinHTTP client
// and the WinINet/URLMon calls of this platform.
//
// What it guarantees, whatever the caller:
// - HTTPS always verifies the peer certificate and the host name, against the
//   system CAs plus the certificates of the extra CA file (`SetExtraCaFile`).
//   The system CAs come from OpenSSL's hashed certificate folder, looked up as
//   needed, not from the bundle file, which costs a full parse per handshake.
// - No proxy is used unless the request names one (proxy variables of the
//   environment are ignored); a named proxy is an HTTP proxy, HTTPS goes
//   through CONNECT, and its password never reaches a log.
// - Bodies are never decompressed; chunked framing is removed.
// - Extra header lines replace the transport's own header of the same name
//   (Host, User-Agent, Accept, ...); a line "Name:" with an empty value is sent
//   as an empty header, not used to drop one.
// - Time-outs follow WinHTTP's four phases: resolve plus connect bound the
//   connection (TLS handshake included); send bounds each wait while the
//   request body goes out; receive bounds each wait for response bytes. 0 is
//   no limit. They are real time: they bound socket waits.
//
// Thread safety: `PerformTransfer` may run on many threads at once; each call
// uses its own libcurl handles. The extra-CA setting is read at each call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

namespace vt::net {

struct TransferTimeouts {
    DWORD resolveMs = 0;
    DWORD connectMs = 60000;
    DWORD sendMs = 30000;
    DWORD receiveMs = 30000;
};

struct ProxyServer {
    std::string address;  // "host:port" of an HTTP proxy
    std::string user;     // Basic authentication when not empty
    std::string password;
};

struct TransferRequest {
    std::string method = "GET";            // "GET", "POST" or "HEAD"
    std::string url;                       // absolute http:// or https:// URL
    std::vector<std::string> headerLines;  // "Name: value", each sent as given
    std::string body;
    std::string userAgent;
    TransferTimeouts timeouts;
    std::optional<ProxyServer> proxy;
    bool followRedirects = false;  // up to 10, http and https only
    // Called once the final response head is complete, before its body: the
    // status and the raw head as in `TransferResult::rawHeaders`.
    std::function<void(int status, const std::string& rawHeaders)> onHeaders;
    // Receives the body piece by piece as it arrives (then `TransferResult::body`
    // stays empty); returning false aborts the transfer.
    std::function<bool(std::string_view)> onBody;
};

// How far an exchange got before it ended.
enum class TransferStage {
    NotSent,          // no request went out: resolve, connect, TLS or proxy failed
    Sent,             // the request went out; no complete response head came back
    HeadersReceived,  // the final response head arrived
    Complete,         // the whole response arrived
};

struct TransferResult {
    int curlCode = 0;  // CURLcode
    TransferStage stage = TransferStage::NotSent;
    long sslVerifyResult = 0;  // X509 verification result of a failed handshake
    int status = 0;
    // The final response's status line and headers, each ended by CR LF, then CR LF.
    std::string rawHeaders;
    std::string body;
    std::string effectiveUrl;

    bool Ok() const { return curlCode == 0 && stage == TransferStage::Complete; }
};

TransferResult PerformTransfer(const TransferRequest& request);

struct UrlParts {
    std::string scheme;  // "http" or "https", lower case
    std::string host;
    int port = 0;
    std::string pathAndQuery;  // at least "/"
    std::string url;           // as sent: blanks and non-ASCII bytes percent-encoded
};

// Splits an absolute http:// or https:// URL given in UTF-8. Returns 0, or the
// Windows error: 12006 for another scheme, 12005 for anything malformed.
DWORD SplitUrl(std::string_view url, UrlParts& out);

// Whether an address may carry what only the maker's services or this computer
// may see: https (to any host), or http to this computer, that is a host that
// libcurl's URL parser reads as exactly "localhost", "127.0.0.1" or "[::1]"
// (any letter case). Look-alikes ("127.0.0.1.nip.io", "127.0.0.1@host",
// "localhost.") are other computers. Other schemes and malformed URLs: false.
bool IsHttpsOrLoopbackUrl(std::string_view url);

// The Windows error number of a failed exchange, as WinHTTP reports it
// (12002 time-out, 12007 name not resolved, 12029 cannot connect, 12030
// connection lost, 12175 certificate or TLS failure, ...); 0 for success.
DWORD WinHttpErrorOf(const TransferResult& result);
// The same as WinINet reports it: certificate failures are 12045 (unknown CA),
// 12037 (expired or not yet valid) or 12038 (name mismatch), other TLS
// failures 12157.
DWORD WinInetErrorOf(const TransferResult& result);

// A PEM file of further CA certificates to trust beside the system's. Empty
// returns to the environment value `VT_EXTRA_CA_FILE` (default none). A file
// that cannot be read adds nothing.
void SetExtraCaFile(const std::string& path);
std::string ExtraCaFile();

// The proxy a WinHTTP session uses by default ("host:port"): empty returns to
// the environment value `VT_WINHTTP_PROXY` (default none: direct).
void SetDefaultProxy(const std::string& hostPort);
std::string DefaultProxy();

}  // namespace vt::net
