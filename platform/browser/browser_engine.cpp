/*
 * Chooses and builds the page engine, and holds the URL helpers and per-process test hooks that
 * the browser code shares. CreateBrowserEngine prefers an installed factory, then WebKit when it
 * is asked for or a display exists, and otherwise the headless engine. The WebKit library is
 * either linked and registered from the start or opened on first need behind DeferredWebKitEngine.
 * The URL functions all split text through SchemeLength, Authority and PathOf.
 * BridgePatternMatches, WebOrigin and BridgeCaller build on these to decide which origin a script
 * bridge answers. A thread-local CallingFrameScope records which frame is calling.
 */
#include "platform/browser/browser_engine.h"

#include <dlfcn.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <string>
#include <utility>

#include "platform/browser/headless_engine.h"
#include "platform/core/environment.h"
#include "platform/core/paths.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"

namespace vt::browser {

namespace {

// Set by SetBrowserEngineFactory; an empty function means none is set. While one is set, it wins
// over every other choice in CreateBrowserEngine.
BrowserEngineFactory& Factory() {
    static BrowserEngineFactory factory;
    return factory;
}

// Filled by RegisterWebKitEngine, either from the WebKit library's own start when it is linked or
// when dlopen loads it. It stays empty when neither has happened.
BrowserEngineFactory& WebKitFactory() {
    static BrowserEngineFactory factory;
    return factory;
}

// The WebKit engine's library, beside this one: loaded when the first page is shown (or when a
// program asks whether it has the engine), not when a program or a component library that
// shows pages starts; loading WebKitGTK and its script engine is most of a program's start.
// A program that links the library has it registered from its start.
std::string WebKitLibraryPath() {
    // dladdr on a function of this library gives this library's own file, so the WebKit library is
    // looked for in the same folder. An empty result means no path is known.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WebKitFactory), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) +
           "libvt_platform_webkit.so";
}

bool WebKitLibraryPresent() {
    const std::string path = WebKitLibraryPath();
    // Present means readable by this process; the library is not loaded here.
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

bool LoadWebKitLibrary() {
    static std::once_flag once;
    // The load is tried once per process, even if it fails. The return value rereads the factory,
    // so a later RegisterWebKitEngine call still counts.
    std::call_once(once, [] {
        if (!WebKitFactory() && WebKitLibraryPresent())
            dlopen(WebKitLibraryPath().c_str(), RTLD_NOW | RTLD_GLOBAL);  // registers itself
    });
    return static_cast<bool>(WebKitFactory());
}

// Stands for the WebKit engine until the page is attached to its window, then passes every
// call to it (to the headless engine where the library cannot be loaded). Before that the page
// has no document: what it is told is kept (bounds, silence) or answered as an empty engine
// answers.
class DeferredWebKitEngine final : public BrowserEngine {
public:
    // Attach is where the real engine is first built, so bounds and silence set earlier are
    // replayed before the window is handed over.
    bool Attach(HWND host, BrowserSite* site) override {
        Engine();
        return engine_->Attach(host, site);
    }
    void SetBounds(const RECT& bounds) override {
        bounds_ = bounds;
        hasBounds_ = true;
        // Before an engine exists, only the stored copy changes; Engine() passes it on later.
        if (engine_)
            engine_->SetBounds(bounds);
    }
    // Navigating, running script, calling a function and setting a cookie all need a document, so
    // each of them builds the engine first.
    bool Navigate(const std::wstring& url) override { return Engine().Navigate(url); }
    // With no engine there is no document, so the location and title are empty and no engine is
    // built.
    std::wstring LocationUrl() const override {
        return engine_ ? engine_->LocationUrl() : std::wstring();
    }
    std::wstring Title() const override { return engine_ ? engine_->Title() : std::wstring(); }
    void SetSilent(bool silent) override {
        silent_ = silent;
        if (engine_)
            engine_->SetSilent(silent);
    }
    bool ExecScript(const std::wstring& code) override { return Engine().ExecScript(code); }
    void CallFunction(const std::wstring& name, const std::vector<Variant>& args,
                      CallDone done) override {
        Engine().CallFunction(name, args, std::move(done));
    }
    bool SetCookie(const std::wstring& url, const std::wstring& cookieText) override {
        return Engine().SetCookie(url, cookieText);
    }

private:
    BrowserEngine& Engine() {
        if (!engine_) {
            // A failed load, or a factory that returns null, falls back to the headless engine, so
            // engine_ is never null after this block.
            engine_ = LoadWebKitLibrary() ? WebKitFactory()() : nullptr;
            if (!engine_)
                engine_ = std::make_unique<HeadlessEngine>();
            // Silence and any stored bounds reach the new engine before the caller's own call
            // does.
            engine_->SetSilent(silent_);
            if (hasBounds_)
                engine_->SetBounds(bounds_);
        }
        return *engine_;
    }

    std::unique_ptr<BrowserEngine> engine_;
    RECT bounds_{};
    bool hasBounds_ = false;
    bool silent_ = false;
};

// True when either the X or the Wayland display variable is set and non-empty.
bool HasDisplay() {
    const char* x = vt::EnvironmentValue("DISPLAY");
    const char* wayland = vt::EnvironmentValue("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Length of the scheme including ':' (0 when the text has none). One letter before ':' is a
// drive, not a scheme.
std::size_t SchemeLength(std::wstring_view url) {
    std::size_t i = 0;
    while (i < url.size() &&
           (std::iswalnum(url[i]) || url[i] == L'+' || url[i] == L'-' || url[i] == L'.'))
        ++i;
    if (i < 2 || i >= url.size() || url[i] != L':' || !std::iswalpha(url[0]))
        return 0;
    return i + 1;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    }
    return true;
}

std::string PercentEncodePath(const std::string& path) {
    // Unreserved and sub-delimiter bytes, plus '/', ':' and '@', stay as they are. Every other
    // byte of the UTF-8 text becomes %XX in upper-case hex, so a space gives %20 and each byte of
    // a multi-byte character is encoded on its own.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' ||
            c == ':' || c == '@' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
            c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded; '%zz' and a '%4' at the end are copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring FileUrlOfPath(std::wstring_view windowsPath) {
    // A path that does not start with '/' after conversion is made absolute against the current
    // folder. If getcwd fails, it stays relative.
    std::string path = NativePath(windowsPath);
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            path = std::string(cwd) + "/" + path;
    }
    return Utf8ToWideString("file://" + PercentEncodePath(path));
}

}  // namespace

std::unique_ptr<BrowserEngine> CreateBrowserEngine() {
    // A factory set through SetBrowserEngineFactory is used whatever the test setting or display.
    if (Factory())
        return Factory()();
    const char* choice = vt::TestSetting("VT_BROWSER_ENGINE");
    std::string name = choice ? choice : "";
    // The setting 'webkit' forces WebKit, and an empty setting picks it only with a display; any
    // other value ends at the headless engine.
    if (name == "webkit" || (name.empty() && HasDisplay())) {
        if (WebKitFactory())
            return WebKitFactory()();
        // With the library on disk but not loaded, the deferred engine postpones dlopen to the
        // first page. Without the library, the headless engine is used.
        if (WebKitLibraryPresent())
            return std::make_unique<DeferredWebKitEngine>();
    }
    return std::make_unique<HeadlessEngine>();
}

namespace {
// Kept per thread, so a caller set during one thread's call never shows on another thread.
thread_local std::wstring callingFrame;
}  // namespace

std::wstring CallingFrameUrl() {
    return callingFrame;
}

// Swaps in the new caller and keeps the old one, so nested scopes restore each outer frame in
// reverse order.
CallingFrameScope::CallingFrameScope(std::wstring caller)
    : previous_(std::exchange(callingFrame, std::move(caller))) {}

CallingFrameScope::~CallingFrameScope() {
    callingFrame = std::move(previous_);
}

namespace {
std::vector<TestServerCertificate>& TestCertificateList() {
    static std::vector<TestServerCertificate> list;
    return list;
}
}  // namespace

void TrustServerCertificateForTesting(const std::string& pemFile, const std::string& host) {
    TestCertificateList().push_back({pemFile, host});
}

std::vector<TestServerCertificate> TestServerCertificates() {
    // Returns a copy, so a caller may keep it while more certificates are added.
    return TestCertificateList();
}

namespace {
std::function<std::string()>& TestSecretSource() {
    static std::function<std::string()> source;
    return source;
}
}  // namespace

std::string NewBridgeSecret() {
    // When a test source is set, it replaces the random value entirely.
    if (const auto& source = TestSecretSource())
        return source();
    unsigned char bytes[16];
    // A short read or a failure gives the empty text rather than a partly random one. Otherwise
    // the 16 bytes become 32 lowercase hex characters.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string secret;
    for (auto b : bytes) {
        secret += kHex[b >> 4];
        secret += kHex[b & 15];
    }
    return secret;
}

void SetBridgeSecretSourceForTesting(std::function<std::string()> source) {
    TestSecretSource() = std::move(source);
}

void RegisterWebKitEngine(BrowserEngineFactory factory) {
    // Replaces any earlier factory; LoadWebKitLibrary and CreateBrowserEngine look at it on each
    // call.
    WebKitFactory() = std::move(factory);
}

void SetBrowserEngineFactory(BrowserEngineFactory factory) {
    Factory() = std::move(factory);
}

bool WebKitEngineBuilt() {
    // Asking this loads the library, so it is not a cheap check.
    return LoadWebKitLibrary();
}

std::wstring NormalizeUrl(std::wstring_view url) {
    if (StartsWithNoCase(url, L"file:")) {
        std::wstring_view rest = url.substr(5);
        // "file://C:\x" and "file:///home/x" alike: the empty authority goes.
        if (rest.size() >= 2 && (rest[0] == L'/' || rest[0] == L'\\') &&
            (rest[1] == L'/' || rest[1] == L'\\'))
            rest.remove_prefix(2);
        if (rest.size() >= 3 && rest[0] == L'/' && std::iswalpha(rest[1]) && rest[2] == L':')
            rest.remove_prefix(1);
        // An already encoded URL is kept; only Windows-style text is turned into one.
        if (rest.find(L'\\') == std::wstring_view::npos && !rest.empty() && rest[0] == L'/')
            return L"file://" + std::wstring(rest);
        return FileUrlOfPath(rest);
    }
    // Any other scheme is returned unchanged. Text without a scheme is a local path, except the
    // empty text, which stays empty.
    if (SchemeLength(url) > 0)
        return std::wstring(url);
    if (url.empty())
        return {};
    return FileUrlOfPath(url);
}

std::string FilePathOfUrl(std::wstring_view url) {
    if (!StartsWithNoCase(url, L"file://"))
        return {};
    std::string rest = WideToUtf8String(url.substr(7));
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos)
        rest.resize(cut);
    return PercentDecode(rest);
}

std::wstring UrlScheme(std::wstring_view url) {
    std::size_t n = SchemeLength(url);
    std::wstring scheme(url.substr(0, n ? n - 1 : 0));
    for (auto& c : scheme)
        c = static_cast<wchar_t>(std::towlower(c));
    return scheme;
}

std::wstring UrlHost(std::wstring_view url) {
    std::size_t n = SchemeLength(url);
    if (n == 0 || url.substr(n, 2) != L"//")
        return {};
    std::wstring_view rest = url.substr(n + 2);
    rest = rest.substr(0, rest.find_first_of(L"/?#\\"));
    auto at = rest.rfind(L'@');
    if (at != std::wstring_view::npos)
        rest.remove_prefix(at + 1);
    std::wstring host;
    if (!rest.empty() && rest[0] == L'[') {
        host = std::wstring(rest.substr(0, rest.find(L']') + 1));
    } else {
        host = std::wstring(rest.substr(0, rest.find(L':')));
    }
    for (auto& c : host)
        c = static_cast<wchar_t>(std::towlower(c));
    return host;
}

namespace {

// The text between "scheme://" and the path of a URL ("" without "//").
std::wstring_view Authority(std::wstring_view url) {
    std::size_t n = SchemeLength(url);
    if (n == 0 || url.substr(n, 2) != L"//")
        return {};
    std::wstring_view rest = url.substr(n + 2);
    return rest.substr(0, rest.find_first_of(L"/?#\\"));
}

// The path of a URL, without its query and fragment.
std::wstring_view PathOf(std::wstring_view url) {
    std::size_t n = SchemeLength(url);
    std::wstring_view rest = url.substr(n);
    if (rest.substr(0, 2) == L"//")
        rest.remove_prefix(2 + Authority(url).size());
    return rest.substr(0, rest.find_first_of(L"?#"));
}

}  // namespace

bool BridgePatternMatches(std::wstring_view pattern, std::wstring_view url) {
    const std::wstring scheme = UrlScheme(pattern);
    // The schemes must agree, and a pattern whose authority holds user information never matches.
    if (scheme.empty() || scheme != UrlScheme(url) ||
        Authority(pattern).find(L'@') != std::wstring_view::npos)
        return false;
    std::wstring wanted(Authority(pattern));
    for (auto& c : wanted)
        c = static_cast<wchar_t>(std::towlower(c));
    const std::wstring host = UrlHost(url);
    // '*.example.com' matches 'example.com' itself and any host ending in '.example.com', such as
    // 'a.b.example.com', but not 'badexample.com'. '*' alone matches every host, even an empty
    // one.
    if (wanted.rfind(L"*.", 0) == 0) {
        const std::wstring base = wanted.substr(2);
        if (host != base && !(host.size() > base.size() + 1 &&
                              host.compare(host.size() - base.size(), base.size(), base) == 0 &&
                              host[host.size() - base.size() - 1] == L'.'))
            return false;
    } else if (wanted != L"*" && wanted != host) {
        return false;
    }
    std::wstring_view path = PathOf(pattern);
    std::wstring_view given = PathOf(url);
    if (!path.empty() && path.back() == L'*') {
        path.remove_suffix(1);
        return given.substr(0, path.size()) == path;
    }
    return given == path;
}

std::wstring WebOrigin(std::wstring_view url) {
    const std::wstring scheme = UrlScheme(url);
    const std::wstring host = UrlHost(url);
    // The result is empty when the URL has no scheme or no host, or when its port holds anything
    // but digits.
    if (scheme.empty() || host.empty())
        return {};
    std::wstring_view authority = Authority(url);
    if (auto at = authority.rfind(L'@'); at != std::wstring_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed host is cut up to its ']' so that the colons inside it are not taken for the
    // port.
    if (!authority.empty() && authority[0] == L'[')
        authority.remove_prefix(std::min(authority.size(), authority.find(L']')));
    std::wstring port;
    if (auto colon = authority.find(L':'); colon != std::wstring_view::npos)
        port = std::wstring(authority.substr(colon + 1));
    if (!port.empty() && port.find_first_not_of(L"0123456789") != std::wstring::npos)
        return {};
    while (port.size() > 1 && port[0] == L'0')
        port.erase(0, 1);
    if ((scheme == L"http" && port == L"80") || (scheme == L"https" && port == L"443"))
        port.clear();
    return scheme + L"://" + host + (port.empty() ? L"" : L":" + port);
}

std::wstring BridgeCaller(std::wstring_view pattern, std::wstring_view origin) {
    const std::wstring scheme = UrlScheme(pattern);
    const std::wstring caller(origin);
    // "null" and "" match no web pattern: an opaque frame gets nothing.
    if (scheme == L"http" || scheme == L"https")
        return BridgePatternMatches(pattern, caller + L"/") ? caller : std::wstring();
    const bool tuple = !caller.empty() && caller != L"null";
    if (scheme == L"file" && !tuple && pattern.size() > 2 &&
        pattern.substr(pattern.size() - 2) == L"/*")
        return std::wstring(pattern.substr(0, pattern.size() - 1));
    return {};
}

}  // namespace vt::browser
