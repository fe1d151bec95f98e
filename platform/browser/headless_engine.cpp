/*
 * Runs the headless engine over a process-wide table of scripted pages, guarded by a mutex, and a
 * list of live engines that each engine joins when built and leaves when destroyed. Navigate
 * normalises the URL, records it and asks the site through BeforeNavigate. It then looks the
 * normalised URL up in the table and hands the page, or nothing, to Load. Load sets location and
 * title, raises the completion events synchronously and runs the page's load action last. The
 * page-side actions call straight into the attached site, so they do nothing useful before Attach.
 */
#include "platform/browser/headless_engine.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/core/text.h"
#include "platform/net/wininet.h"

namespace vt::browser {
namespace {

// Keyed by the exact normalised URL that Navigate looks up; the mutex lets tests define pages from
// another thread.
struct PageTable {
    std::mutex mutex;
    std::map<std::wstring, HeadlessEngine::Page> pages;
};

PageTable& Pages() {
    static PageTable table;
    return table;
}

// Kept in creation order, so back() is the newest engine for Last.
std::vector<HeadlessEngine*>& LiveEngines() {
    static std::vector<HeadlessEngine*> engines;
    return engines;
}

// An unopenable path gives empty bytes, which Load turns into an empty title rather than a
// failure.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads the body in 4096-byte chunks until a read fails or returns nothing; any failure keeps what
// was read so far, possibly nothing.
std::string FetchBytes(const std::wstring& url) {
    HINTERNET session =
        InternetOpenW(L"Mozilla/5.0 (headless)", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session)
        return {};
    std::string body;
    if (HINTERNET file = InternetOpenUrlW(session, url.c_str(), nullptr, 0, 0, 0)) {
        char buffer[4096];
        DWORD read = 0;
        while (InternetReadFile(file, buffer, sizeof buffer, &read) && read > 0)
            body.append(buffer, read);
        InternetCloseHandle(file);
    }
    InternetCloseHandle(session);
    return body;
}

}  // namespace

// Searches a lower-cased copy so "<TITLE>" matches too; towlower maps one wchar_t to one, so
// positions in the copy hold in the original. Example: "<Title>  A &amp;\n B </title>" gives "A &
// B".
std::wstring ExtractHtmlTitle(std::wstring_view html) {
    auto lower = [](std::wstring_view s) {
        std::wstring out(s);
        for (auto& c : out)
            c = static_cast<wchar_t>(std::towlower(c));
        return out;
    };
    std::wstring low = lower(html);
    auto open = low.find(L"<title");
    if (open == std::wstring::npos)
        return {};
    auto start = low.find(L'>', open);
    if (start == std::wstring::npos)
        return {};
    // With no closing tag, the title runs to the end of the text.
    auto end = low.find(L"</title", start);
    std::wstring raw(
        html.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1));
    std::wstring text;
    // Leading blanks are dropped because space turns true only once text is non-empty; a blank run
    // emits one space only before the next visible character, so trailing blanks vanish.
    bool space = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        wchar_t c = raw[i];
        if (std::iswspace(c)) {
            space = !text.empty();
            continue;
        }
        if (space) {
            text += L' ';
            space = false;
        }
        if (c == L'&') {
            static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
                {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}};
            bool matched = false;
            for (auto& [name, ch] : kEntities) {
                std::wstring_view n(name);
                if (raw.compare(i, n.size(), n) == 0) {
                    text += ch;
                    // Skips the rest of the entity; the loop's ++i then steps past its last
                    // character.
                    i += n.size() - 1;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        text += c;
    }
    return text;
}

// Replaces any page already defined for that URL; give the normalised form, since Navigate looks
// pages up after NormalizeUrl.
void HeadlessEngine::DefinePage(const std::wstring& url, Page page) {
    std::lock_guard lock(Pages().mutex);
    Pages().pages[url] = std::move(page);
}

void HeadlessEngine::ClearPages() {
    std::lock_guard lock(Pages().mutex);
    Pages().pages.clear();
}

std::vector<HeadlessEngine*> HeadlessEngine::Live() {
    return LiveEngines();
}

HeadlessEngine* HeadlessEngine::Last() {
    return LiveEngines().empty() ? nullptr : LiveEngines().back();
}

HeadlessEngine::HeadlessEngine() {
    LiveEngines().push_back(this);
}

HeadlessEngine::~HeadlessEngine() {
    auto& live = LiveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool HeadlessEngine::Attach(HWND host, BrowserSite* site) {
    if (!site)
        return false;
    host_ = host;
    site_ = site;
    return true;
}

// Even a cancelled navigation is recorded and returns true.
bool HeadlessEngine::Navigate(const std::wstring& given) {
    if (!site_)
        return false;
    std::wstring url = NormalizeUrl(given);
    navigations_.push_back(url);
    bool cancel = false;
    site_->BeforeNavigate(url, L"", true, cancel);
    if (cancel)
        return true;
    Page page;
    bool scripted = false;
    {
        std::lock_guard lock(Pages().mutex);
        auto it = Pages().pages.find(url);
        if (it != Pages().pages.end()) {
            page = it->second;
            scripted = true;
        }
    }
    Load(url, scripted ? &page : nullptr);
    return true;
}

// The old page's functions go first; an unscripted page has none, so CallFunction answers
// NoSuchFunction.
void HeadlessEngine::Load(const std::wstring& url, const Page* page) {
    location_ = url;
    functions_.clear();
    if (page) {
        title_ = page->title;
        functions_ = page->functions;
    } else {
        std::string bytes;
        std::string path = FilePathOfUrl(url);
        if (!path.empty())
            bytes = ReadFileBytes(path);
        else if (UrlScheme(url) == L"http" || UrlScheme(url) == L"https")
            bytes = FetchBytes(url);
        title_ = ExtractHtmlTitle(Utf8ToWideString(bytes));
    }
    ++depth_;
    site_->NavigateComplete(url, true);
    if (page) {
        // Frames are raised only for scripted pages; a cancelled frame gets no completion events.
        for (const auto& frame : page->frames) {
            bool cancel = false;
            site_->BeforeNavigate(frame, L"frame", false, cancel);
            if (cancel)
                continue;
            site_->NavigateComplete(frame, false);
            site_->DocumentComplete(frame, false);
        }
    }
    // A callback may have navigated elsewhere; the later document is the one that completes.
    if (location_ == url)
        site_->DocumentComplete(url, true);
    --depth_;
    // The load action runs only if no callback navigated away, and after depth_ is restored.
    if (page && page->onLoad && location_ == url)
        page->onLoad(*this);
}

// Scripts are only recorded for Scripts(), never run.
bool HeadlessEngine::ExecScript(const std::wstring& code) {
    if (!site_)
        return false;
    scripts_.push_back(code);
    return true;
}

void HeadlessEngine::CallFunction(const std::wstring& name, const std::vector<Variant>& args,
                                  CallDone done) {
    auto it = functions_.find(name);
    if (it == functions_.end()) {
        if (done)
            done(CallOutcome::NoSuchFunction, Variant());
        return;
    }
    Variant result;
    HRESULT hr = it->second(args, result);
    if (done)
        done(SUCCEEDED(hr) ? CallOutcome::Done : CallOutcome::Failed, result);
}

bool HeadlessEngine::SetCookie(const std::wstring& url, const std::wstring& cookieText) {
    if (UrlScheme(url).empty())
        return false;
    cookies_.emplace_back(url, cookieText);
    return true;
}

HRESULT HeadlessEngine::CallExternal(const std::wstring& name, const std::vector<Variant>& args,
                                     Variant& result, const std::wstring& frameUrl,
                                     bool sandboxed) {
    if (!site_)
        return E_POINTER;
    const std::wstring& address = frameUrl.empty() ? location_ : frameUrl;
    std::wstring caller;
    for (const auto& pattern : site_->BridgeFrames()) {
        if (BridgePatternMatches(pattern, address)) {
            caller = BridgeCaller(pattern, sandboxed ? L"null" : WebOrigin(address));
            break;
        }
    }
    if (caller.empty())
        return E_POINTER;
    // Sets CallingFrameUrl for both the External lookup and the invoked method, restoring the
    // previous value when the scope ends.
    CallingFrameScope scope(caller);
    IDispatch* external = site_->External(caller);
    if (!external)
        return E_POINTER;
    VariantClear(result.get());
    return InvokeByName(external, name, args, result.get());
}

// The top document's address is the referrer; only windows the site lets open are recorded.
bool HeadlessEngine::OpenWindow(const std::wstring& url) {
    if (!site_)
        return false;
    bool cancel = false;
    site_->NewWindow(url, location_, cancel);
    if (!cancel)
        opened_.push_back(url);
    return !cancel;
}

void HeadlessEngine::CloseWindow() {
    if (site_)
        site_->WindowClosing();
}

bool HeadlessEngine::RightClick(DWORD kind) {
    return site_ && site_->AllowContextMenu(kind);
}

}  // namespace vt::browser
