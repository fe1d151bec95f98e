// CTallykitImpl: the statistics object behind GetTallykitObj, and the bodies of
// the library's plain exports.
//
// The object queues report addresses and page views and sends them from three
// background workers, at most one request per worker and tick:
//   ThreadStat        the report queue;
//   ThreadCnzz        the page-view queue (one count per distinct template);
//   ThreadCnzzOnline  one page view again and again at a set interval.
// A worker starts on the first operation that needs it. It takes the front
// entry under its queue's lock and sends it after releasing the lock, so
// queueing never waits for the network; an entry is dropped once tried,
// whether or not the request succeeded.
//
// Thread safety: operations, AddRef and Release may come from any thread.
// Ownership: the creator holds the first reference; the final Release stops
// the workers, waits until each has finished its request in progress (bounded
// by the HTTP time-outs), drops what is still queued and deletes the object. An
// object made on the stack (autoRelease 0, never counted) does the same in its
// destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/core/sysinfo.h"
#include "platform/core/win_types.h"
#include "platform/user/user_types.h"
#include "tallykit/beacons.h"
#include "tallykit/itallykit.h"
#include "tallykit/settings.h"

namespace tallykit {

struct ThreadControl {
    HANDLE stopEvent = nullptr;
    HANDLE exitEvent = nullptr;
    std::atomic<bool> started{false};
    std::thread thread;
};

class CTallykitImpl : public ITallykit, public IStatReport, public IStatCnzz {
public:
    explicit CTallykitImpl(Settings settings = SettingsFromEnvironment());
    ~CTallykitImpl() override;
    CTallykitImpl(const CTallykitImpl&) = delete;
    CTallykitImpl& operator=(const CTallykitImpl&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    int32_t AddUrl(const wchar_t* url, const wchar_t* verb) override;

    int32_t Report10090(int32_t term_type, int32_t soft_id, int32_t version_id,
                        int32_t from_id) override;
    int32_t ReportInstall(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                          int32_t flag) override;
    int32_t ReportUninstall(int32_t term_type, int32_t soft_id, int32_t version_id,
                            int32_t from_id) override;
    int32_t Report10093(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                        int32_t user_id) override;
    int32_t Report10094(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                        int32_t user_id) override;
    int32_t Report10095(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                        int32_t user_id, int32_t func_id) override;
    int32_t Report10096(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                        int32_t user_id, int32_t func_id) override;
    int32_t Report10097(int32_t term_type, int32_t soft_id, int32_t version_id, int32_t from_id,
                        int32_t user_id, int32_t func_id) override;

    int32_t ClientCnzzInvoke(int32_t page, int32_t item) override;
    int32_t StartCnzzOnline(int32_t page, int32_t item, int32_t interval) override;

    // The one synchronous report of the object: a GET of `url`. With
    // autoRelease set it ends with Release (which may delete the object).
    void MainStatOnce();
    void SetUrl(std::wstring url) { url_ = std::move(url); }
    void SetAutoRelease(bool on) { autoRelease_ = on ? 1 : 0; }

    bool FindStatData(int32_t page, int32_t item, StatDataEntry& out) const;
    int32_t UserAgentIndex() const { return userAgentIndex_; }
    LONG RefCountForTesting() const { return refCount_.load(); }

private:
    // Starts the worker once (compare-exchange on its started flag); false with
    // `failLine` logged when the thread cannot be made.
    bool StartWorker(ThreadControl& control, const char* failLine, std::function<void()> body);
    void ThreadStat();
    void ThreadCnzz();
    void ThreadCnzzOnline(int32_t page, int32_t item, int32_t interval);
    std::wstring ScreenTextOfDesktop() const;
    std::wstring AgentText() const;
    void Shutdown();
    int32_t QueueReport(const wchar_t* format, std::initializer_list<int32_t> values);

    Settings settings_;
    ThreadControl reportThread_;
    ThreadControl pageViewThread_;
    ThreadControl onlineThread_;
    int32_t autoRelease_ = 0;
    std::wstring url_;
    std::mutex reportLock_;
    std::deque<std::wstring> reportQueue_;
    std::mutex pageViewLock_;
    std::deque<std::pair<int32_t, int32_t>> pageViewQueue_;
    mutable std::mutex statDataLock_;
    StatTable statData_;
    std::wstring baseUrl_;
    OSVERSIONINFOW osVersion_{};
    RECT desktopRect_{};
    int32_t userAgentIndex_ = 0;
    std::atomic<LONG> refCount_{0};
};

// Bodies of the exports (each returns what its export returns).
int32_t GetTallykitObj(const GUID& iid, void** out);
int32_t StatReport(const wchar_t* url, const wchar_t* verb);
int32_t StatProtoReport(const wchar_t* pathFormat, int32_t soft_id, int32_t version_id,
                        int32_t from_id);
enum class FixedBeacon { InstallStart, InstallEx, UnInstallEx };
int32_t SendFixedBeacon(FixedBeacon which, const Settings& settings);

inline constexpr wchar_t kInstallStartPath[] =
    L"/stat_report?ProtoNo=10091&term_type=1&soft_id=%d&version_id=%d&from_id=%d&flag=1";
inline constexpr wchar_t kInstallEndPath[] =
    L"/stat_report?ProtoNo=10091&term_type=1&soft_id=%d&version_id=%d&from_id=%d&flag=2";
inline constexpr wchar_t kUninstallPath[] =
    L"/stat_report?ProtoNo=10092&term_type=1&soft_id=%d&version_id=%d&from_id=%d";

}  // namespace tallykit
