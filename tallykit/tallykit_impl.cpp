/*
 * CTallykitImpl serves its three interfaces from one object with one atomic reference count.
 * Report operations format a URL against the report base and queue it. Page-view operations queue
 * a (page, item) pair. Each queue has its own worker, started on first use, which wakes once per
 * tick and sends at most one item per wake. Shutdown stops and joins the workers and empties the
 * queues, and the final Release runs it before deleting the object. The free functions behind the
 * exports send one request synchronously, either through a short-lived object or, for the fixed
 * beacons, directly.
 */
#include "tallykit/tallykit_impl.h"

#include <cerrno>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <system_error>

#include "platform/core/handle.h"
#include "platform/core/printf.h"
#include "platform/proc/sync.h"
#include "platform/user/window.h"
#include "tallykit/debug_log.h"

namespace tallykit {

namespace {

// The event is manual-reset, so once stop is set every later wait of the worker sees it.
HANDLE CreateStopOrExitEvent() {
    // A failed creation is repeated until it succeeds: a worker without its events
    // could never be stopped.
    for (;;) {
        if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr))
            return event;
    }
}

// Every call in this file passes 3 to 6 values, matching the %d count of its path format; they are
// spread into separate arguments because FormatW is variadic.
std::wstring FormatReport(const std::wstring& base, const wchar_t* pathFormat,
                          std::initializer_list<int32_t> v) {
    const int32_t* a = v.begin();
    switch (v.size()) {
        case 3:
            return base + vt::FormatW(pathFormat, a[0], a[1], a[2]);
        case 4:
            return base + vt::FormatW(pathFormat, a[0], a[1], a[2], a[3]);
        case 5:
            return base + vt::FormatW(pathFormat, a[0], a[1], a[2], a[3], a[4]);
        default:
            return base + vt::FormatW(pathFormat, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

std::wstring EncodeReferer(const std::wstring& referer) {
    std::wstring out;
    for (wchar_t c : referer) {
        if (c == L':')
            out += L"%3A";
        else if (c == L'/')
            out += L"%2F";
        else
            out += c;
    }
    return out;
}

}  // namespace

// baseUrl_ reads settings_ after it has been moved in, so settings_ must stay declared before
// baseUrl_ in the class.
CTallykitImpl::CTallykitImpl(Settings settings)
    : settings_(std::move(settings)), baseUrl_(settings_.reportBase) {
    // Stat.dat, the OS version, the desktop size and the user-agent choice are read once here;
    // afterwards the workers only read them.
    statData_ = LoadStatDataFile(settings_.statDataFolder);
    osVersion_.dwOSVersionInfoSize = sizeof osVersion_;
    GetVersionExW(&osVersion_);
    GetClientRect(GetDesktopWindow(), &desktopRect_);
    userAgentIndex_ = ChooseUserAgentIndex();
    DebugLogA(DEBUGLOG_SITE, "CTallykitImpl()");
}

CTallykitImpl::~CTallykitImpl() {
    // Release normally stopped the workers already; an object on the stack has
    // only this chance, and a running worker must never outlive its object.
    Shutdown();
    DebugLogA(DEBUGLOG_SITE, "~CTallykitImpl()");
}

// On success the pointer carries a new reference from AddRef; on E_NOINTERFACE *out is left as it
// was.
HRESULT CTallykitImpl::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    if (iid == IID_ITallykit)
        *out = static_cast<ITallykit*>(this);
    else if (iid == IID_IStatReport)
        *out = static_cast<IStatReport*>(this);
    else if (iid == IID_IStatCnzz)
        *out = static_cast<IStatCnzz*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CTallykitImpl::AddRef() {
    return static_cast<ULONG>(refCount_.fetch_add(1) + 1);
}

// fetch_sub returns the old value, so only the call that drops the last reference sees zero.
// Deleting through ITallykit* uses its public virtual destructor; the other two bases keep theirs
// protected.
ULONG CTallykitImpl::Release() {
    LONG count = refCount_.fetch_sub(1) - 1;
    if (count != 0)
        return static_cast<ULONG>(count);
    Shutdown();
    delete static_cast<ITallykit*>(this);
    return 0;
}

// A second run does nothing more, because a control with closed events is skipped. A control that
// has events but no thread, after a failed start, only has its events closed. The queues are
// cleared after the workers are joined, so none still pops from them.
void CTallykitImpl::Shutdown() {
    for (ThreadControl* control : {&reportThread_, &pageViewThread_, &onlineThread_}) {
        if (!control->stopEvent || !control->exitEvent)
            continue;
        SetEvent(control->stopEvent);
        // The worker ends at its next wait, after the request in progress; that
        // request is bounded by the HTTP time-outs, so this wait is too.
        if (control->thread.joinable())
            control->thread.join();
        CloseHandle(control->stopEvent);
        CloseHandle(control->exitEvent);
        control->stopEvent = control->exitEvent = nullptr;
        control->started = false;
    }
    {
        std::lock_guard lock(reportLock_);
        reportQueue_.clear();
    }
    std::lock_guard lock(pageViewLock_);
    pageViewQueue_.clear();
}

bool CTallykitImpl::StartWorker(ThreadControl& control, const char* failLine,
                                std::function<void()> body) {
    bool expected = false;
    // Only the caller that flips started from false goes on; any other returns true at once, even
    // while the first caller is still creating the thread.
    if (!control.started.compare_exchange_strong(expected, true))
        return true;
    if (!control.stopEvent)
        control.stopEvent = CreateStopOrExitEvent();
    if (!control.exitEvent)
        control.exitEvent = CreateStopOrExitEvent();
    try {
        control.thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        // A later call tries again; the events are kept.
        control.started = false;
        // failLine is the printf format for the error code; the events stay for the retry.
        DebugLogA(DEBUGLOG_SITE, failLine, e.code().value());
        return false;
    }
    return true;
}

int32_t CTallykitImpl::AddUrl(const wchar_t* url, const wchar_t* verb) {
    StartWorker(reportThread_, "CreateThread ThreadStat failed, error(%d)",
                [this] { ThreadStat(); });
    // The worker is started even when url is null, so any first call sets it running.
    if (url) {
        std::lock_guard lock(reportLock_);
        reportQueue_.emplace_back(url);
    }
    return 0;
}

int32_t CTallykitImpl::QueueReport(const wchar_t* format, std::initializer_list<int32_t> values) {
    std::wstring url = FormatReport(baseUrl_, format, values);
    return AddUrl(url.c_str(), L"GET");
}

// Report10090(1, 2, 3, 4) queues base +
// "/stat_report?ProtoNo=10090&term_type=1&soft_id=2&version_id=3&from_id=4".
int32_t CTallykitImpl::Report10090(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10090&term_type=%d&soft_id=%d&version_id=%d&from_id=%d",
        {term_type, soft_id, version_id, from_id});
}

int32_t CTallykitImpl::ReportInstall(int32_t term_type, int32_t soft_id, int32_t version_id,
                                     int32_t from_id, int32_t flag) {
    return QueueReport(
        L"/stat_report?ProtoNo=10091&term_type=%d&soft_id=%d&version_id=%d&from_id=%d&flag=%d",
        {term_type, soft_id, version_id, from_id, flag});
}

int32_t CTallykitImpl::ReportUninstall(int32_t term_type, int32_t soft_id, int32_t version_id,
                                       int32_t from_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10092&term_type=%d&soft_id=%d&version_id=%d&from_id=%d",
        {term_type, soft_id, version_id, from_id});
}

int32_t CTallykitImpl::Report10093(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id, int32_t user_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10093&term_type=%d&soft_id=%d&version_id=%d&from_id=%d&user_id=%d",
        {term_type, soft_id, version_id, from_id, user_id});
}

int32_t CTallykitImpl::Report10094(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id, int32_t user_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10094&term_type=%d&soft_id=%d&version_id=%d&from_id=%d&user_id=%d",
        {term_type, soft_id, version_id, from_id, user_id});
}

int32_t CTallykitImpl::Report10095(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id, int32_t user_id, int32_t func_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10095&term_type=%d&soft_id=%d&version_id=%d&from_"
        L"id=%d&user_id=%d&func_id=%d",
        {term_type, soft_id, version_id, from_id, user_id, func_id});
}

int32_t CTallykitImpl::Report10096(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id, int32_t user_id, int32_t func_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10096&term_type=%d&soft_id=%d&version_id=%d&from_"
        L"id=%d&user_id=%d&func_id=%d",
        {term_type, soft_id, version_id, from_id, user_id, func_id});
}

int32_t CTallykitImpl::Report10097(int32_t term_type, int32_t soft_id, int32_t version_id,
                                   int32_t from_id, int32_t user_id, int32_t func_id) {
    return QueueReport(
        L"/stat_report?ProtoNo=10097&term_type=%d&soft_id=%d&version_id=%d&from_"
        L"id=%d&user_id=%d&func_id=%d",
        {term_type, soft_id, version_id, from_id, user_id, func_id});
}

int32_t CTallykitImpl::ClientCnzzInvoke(int32_t page, int32_t item) {
    StartWorker(pageViewThread_, "CreateThread ThreadCnzz failed, error(%d)",
                [this] { ThreadCnzz(); });
    // The range check comes after the start, so an out-of-range call still starts the worker but
    // queues nothing.
    if (page < 1 || page > kMaxPage || item < 1 || item > kMaxItem)
        return 0;
    std::lock_guard lock(pageViewLock_);
    DebugLogA(DEBUGLOG_SITE, "ClientCnzzInvoke(%d,%d)", page, item);
    pageViewQueue_.emplace_back(page, item);
    return 0;
}

int32_t CTallykitImpl::StartCnzzOnline(int32_t page, int32_t item, int32_t interval) {
    // A second call finds the worker started and changes nothing.
    bool started =
        StartWorker(onlineThread_, "CreateThread ThreadCnzzOnline failed, error(%d)",
                    [this, page, item, interval] { ThreadCnzzOnline(page, item, interval); });
    // The lambda copies page, item and interval, so the worker keeps the first call's values.
    return started ? 0 : -1;
}

bool CTallykitImpl::FindStatData(int32_t page, int32_t item, StatDataEntry& out) const {
    // The entry is returned as a copy so it can be used after the lock is released. ThreadCnzz
    // calls this while holding pageViewLock_, so the lock order is pageViewLock_, then
    // statDataLock_.
    std::lock_guard lock(statDataLock_);
    auto it = statData_.find({page, item});
    if (it == statData_.end())
        return false;
    out = it->second;
    return true;
}

std::wstring CTallykitImpl::ScreenTextOfDesktop() const {
    return ScreenText(desktopRect_.right - desktopRect_.left,
                      desktopRect_.bottom - desktopRect_.top);
}

std::wstring CTallykitImpl::AgentText() const {
    return UserAgentText(userAgentIndex_, osVersion_.dwMajorVersion, osVersion_.dwMinorVersion);
}

void CTallykitImpl::ThreadStat() {
    DebugLogA(DEBUGLOG_SITE, "ThreadStat enter...");
    const std::wstring headers = ReportHeaderText(baseUrl_);
    // Only a time-out continues the loop; the stop event or a failed wait ends it. The request is
    // sent outside reportLock_, so callers can queue while it runs.
    while (WaitForSingleObject(reportThread_.stopEvent, settings_.tickMillis) == WAIT_TIMEOUT) {
        std::wstring url;
        {
            std::lock_guard lock(reportLock_);
            if (reportQueue_.empty())
                continue;
            url = std::move(reportQueue_.front());
            reportQueue_.pop_front();
        }
        DWORD error = 0;
        if (!SendGet(url, headers, settings_.timeouts, &error))
            DebugLogA(DEBUGLOG_SITE, "Client SendHttpRequest fail, error(%d)",
                      static_cast<int>(error));
    }
    // This is set only on the way out, after the last request has finished.
    SetEvent(reportThread_.exitEvent);
    DebugLogA(DEBUGLOG_SITE, "ThreadStat exit...");
}

void CTallykitImpl::ThreadCnzz() {
    DebugLogA(DEBUGLOG_SITE, "ThreadCnzz enter...");
    // The generator is seeded from the clock; runNumber stays fixed for the worker's life and is
    // below 0x4FFFFFFF.
    std::minstd_rand generator(static_cast<uint32_t>(NowSeconds()));
    const uint32_t runNumber = generator() % 0x4FFFFFFFu;
    std::map<std::wstring, int32_t> sendCounts;
    const std::wstring screen = ScreenTextOfDesktop();
    const std::wstring agent = AgentText();
    while (WaitForSingleObject(pageViewThread_.stopEvent, settings_.tickMillis) == WAIT_TIMEOUT) {
        StatDataEntry entry;
        {
            std::lock_guard lock(pageViewLock_);
            if (pageViewQueue_.empty())
                continue;
            auto [page, item] = pageViewQueue_.front();
            pageViewQueue_.pop_front();
            // A pair the table does not know would block everything queued behind it.
            if (!FindStatData(page, item, entry)) {
                DebugLogA(DEBUGLOG_SITE, "ThreadCnzz (%d,%d) not in Stat.dat, dropped", page, item);
                continue;
            }
        }
        std::wstring key = entry.url + L"_" + std::to_wstring(runNumber);
        // The count passed is 0 for the first send of an entry's URL in this run, then 1, then 2
        // for repeats.
        auto [it, isNew] = sendCounts.try_emplace(key, 0);
        if (!isNew)
            ++it->second;
        SendPageView(entry, it->second, 14, screen, agent, settings_);
    }
    SetEvent(pageViewThread_.exitEvent);
    DebugLogA(DEBUGLOG_SITE, "ThreadCnzz exit...");
}

void CTallykitImpl::ThreadCnzzOnline(int32_t page, int32_t item, int32_t interval) {
    DebugLogA(DEBUGLOG_SITE, "ThreadCnzzOnline enter...");
    // ticks starts at interval, so the first page view goes out on the first tick and later ones
    // every interval+1 ticks: with interval 3 and a 1000 ms tick, at 1 s, 5 s and 9 s. A zero or
    // negative interval sends on every tick, and int64_t keeps ++ticks from overflowing at
    // INT32_MAX.
    int64_t ticks = interval;
    int32_t sent = 0;
    const std::wstring screen = ScreenTextOfDesktop();
    const std::wstring agent = AgentText();
    while (WaitForSingleObject(onlineThread_.stopEvent, settings_.tickMillis) == WAIT_TIMEOUT) {
        if (++ticks <= interval)
            continue;
        // ticks is reset before the lookup, so an entry that is missing also waits a full period
        // before the next try.
        ticks = 0;
        StatDataEntry entry;
        if (!FindStatData(page, item, entry))
            continue;
        DebugLogA(DEBUGLOG_SITE, "MainCnzzOnline #2");
        SendPageView(entry, ++sent, 0, screen, agent, settings_);
    }
    SetEvent(onlineThread_.exitEvent);
    DebugLogA(DEBUGLOG_SITE, "ThreadCnzzOnline exit...");
}

// Sends url_ once on the calling thread. With autoRelease_ set, Release may delete this object, so
// nothing after it may touch a member.
void CTallykitImpl::MainStatOnce() {
    DebugLogA(DEBUGLOG_SITE, "MainStatOnce enter...");
    std::wstring url = url_;
    DebugLogW(DEBUGLOG_SITE, L"%s", url.c_str());
    DWORD error = 0;
    if (SendGet(url, ReportHeaderText(baseUrl_), settings_.timeouts, &error))
        DebugLogA(DEBUGLOG_SITE, "Client SendHttpRequest success");
    else
        DebugLogA(DEBUGLOG_SITE, "Client SendHttpRequest fail, error(%d)", static_cast<int>(error));
    if (autoRelease_)
        Release();
    DebugLogA(DEBUGLOG_SITE, "MainStatOnce exit...");
}

// Returns 1 with a referenced interface in *out, else 0. The reference comes from QueryInterface's
// AddRef; when the interface is refused, the object is deleted directly.
int32_t GetTallykitObj(const GUID& iid, void** out) {
    auto* object = new (std::nothrow) CTallykitImpl();
    if (!object)
        return 0;
    if (object->QueryInterface(iid, out) < 0) {
        delete static_cast<ITallykit*>(object);
        return 0;
    }
    return 1;
}

int32_t StatReport(const wchar_t* url, const wchar_t* verb) {
    auto* object = new (std::nothrow) CTallykitImpl();
    if (!object)
        return -1;
    // MainStatOnce's auto-release drops this reference, which deletes the object before the
    // return; -1 is returned only when allocation fails.
    object->AddRef();
    if (url)
        object->SetUrl(url);
    object->SetAutoRelease(true);
    object->MainStatOnce();
    return 0;
}

int32_t StatProtoReport(const wchar_t* pathFormat, int32_t soft_id, int32_t version_id,
                        int32_t from_id) {
    // There is no auto-release here: the unique_ptr deletes the object on return, and its
    // destructor runs Shutdown.
    const auto object = std::make_unique<CTallykitImpl>();
    object->SetUrl(FormatReport(SettingsFromEnvironment().reportBase, pathFormat,
                                {soft_id, version_id, from_id}));
    object->MainStatOnce();
    return 0;
}

int32_t SendFixedBeacon(FixedBeacon which, const Settings& s) {
    const bool first = which == FixedBeacon::InstallStart;
    const std::wstring& endpoint = first ? s.beacon1 : s.beacon2;
    const std::wstring& referer = first ? s.referer1 : s.referer2;
    // InstallStart takes the first endpoint, the first referer and site 1. InstallEx takes site 2,
    // and any other value takes site 3; both use the second endpoint and referer.
    int32_t site = first ? s.site1 : which == FixedBeacon::InstallEx ? s.site2 : s.site3;
    // One clock reading fills every time field, so cnzz_eid is "t-t"; only for InstallStart is it
    // followed by "-" and the escaped referer.
    const std::wstring t = std::to_wstring(NowSeconds());
    std::wstring url = endpoint + L"/stat.htm?id=" + std::to_wstring(site) +
                       L"&r=&lg=zh-cn&ntime=" + t + L"&repeatip=0&rtime=0&cnzz_eid=" + t + L"-" + t;
    if (first)
        url += L"-" + EncodeReferer(referer);
    url += L"&showp=1920x1080&st=0&sin=&rnd=" + t;
    DWORD error = 0;
    if (!SendGet(url, FixedBeaconHeaderText(referer, endpoint), s.timeouts, &error))
        DebugLogA(DEBUGLOG_SITE, "StatInstallStartCnzz fail, error(%d)", static_cast<int>(error));
    // A failed send is only logged; the result is 0 either way.
    return 0;
}

}  // namespace tallykit
