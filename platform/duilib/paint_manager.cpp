/*
 * Drives one paint window's control tree and keeps state shared across managers. Process-wide
 * settings (instance, resource path and archive, renderer, window-init observers) live in the
 * Globals singleton. A registry of live managers, tagged with their creating thread, lets
 * FromWindow and TranslateMessage find them and lets callers confirm one still exists after
 * running outside code. MessageHandler is the entry from the window procedure: it runs deferred
 * deletions, queued notifications, filters and pending layout, and turns mouse, key and timer
 * messages into control events. Methods that call out keep a copy of m_alive and stop once it
 * reads false.
 */
#include "platform/duilib/paint_manager.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <thread>

#include "platform/core/file.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/duilib/live_managers.h"
#include "platform/duilib/resource_zip.h"
#include "platform/proc/clock.h"

namespace DuiLib {

namespace {

// One registry entry: the manager and the thread that created it, so a thread's lookups see only
// its own managers.
struct LiveEntry {
    CPaintManagerUI* manager;
    std::thread::id thread;
};

// Function-local statics are built on first use, so the lock and the list are ready however early
// a manager is constructed.
std::mutex& LiveMutex() {
    static std::mutex mu;
    return mu;
}

std::vector<LiveEntry>& LiveList() {
    static std::vector<LiveEntry> list;
    return list;
}

// The default renderer: painting does nothing until SetRenderer installs another.
class NullRenderer : public IRenderUI {
public:
    void Paint(CPaintManagerUI&, HDC, const RECT&) override {}
};

// Process-wide settings shared by every manager, reached through G().
struct Globals {
    HINSTANCE instance = nullptr;
    CDuiString resourcePath;
    CDuiString resourceZip;
    bool cachedZip = false;
    std::shared_ptr<IRenderUI> renderer = std::make_shared<NullRenderer>();
    // Observers are kept with their ids so RemoveWindowInitObserver can find one; ids start at 1
    // and only grow.
    std::vector<std::pair<int, std::function<void(CPaintManagerUI&)>>> initObservers;
    int nextObserverId = 1;
};

Globals& G() {
    static Globals globals;
    return globals;
}

// The message each manager posts to its own window to run deferred work
// (deletions, queued notifications) once the current message is done.
UINT InternalMessage() {
    // Registered once and cached; the same name yields the same id for every window.
    static UINT id = RegisterWindowMessageW(L"VtDuiLibDeferredWork");
    return id;
}

// Timer ids of the paint window that stand for control timers; kept apart from
// the small ids windows use for their own timers.
constexpr UINT_PTR kFirstWinTimer = 0xD000;
// The range holds 4096 ids, 0xD000 to 0xDFFF inclusive, so one window can run at most that many
// control timers at once.
constexpr UINT_PTR kLastWinTimer = 0xDFFF;

// Case-sensitive name match used by FindControl(name).
CControlUI* FindFromName(CControlUI* pThis, LPVOID pData) {
    return pThis->GetName() == static_cast<LPCTSTR>(pData) ? pThis : nullptr;
}

// Controls without a name never match, even when the search is for an empty string.
CControlUI* FindFromNameNoCase(CControlUI* pThis, LPVOID pData) {
    CDuiString name = pThis->GetName();
    if (name.IsEmpty())
        return nullptr;
    return name.CompareNoCase(static_cast<LPCTSTR>(pData)) == 0 ? pThis : nullptr;
}

// Accepts every control offered; the visibility and hit-test flags passed with it decide which
// control that is.
CControlUI* FindFromPoint(CControlUI* pThis, LPVOID) {
    return pThis;
}

// index is counted down as matches are found.
struct ClassSearch {
    LPCTSTR className;
    int index;
};

// With index 1, the first match turns it to 0 and is passed over, and the second match is
// returned. Class names compare case-sensitively.
CControlUI* FindFromClass(CControlUI* pThis, LPVOID pData) {
    auto* search = static_cast<ClassSearch*>(pData);
    if (wcscmp(pThis->GetClass(), search->className) != 0)
        return nullptr;
    return search->index-- == 0 ? pThis : nullptr;
}

// Lays out, below `control`, every visible control that asked for it.
void LayoutPending(CControlUI* control) {
    // Hidden subtrees are skipped. A control that needs an update is re-placed at its current
    // rectangle, and its children are not searched further.
    if (!control->IsVisible())
        return;
    if (control->IsUpdateNeeded()) {
        control->SetPos(control->GetPos(), false);
        return;
    }
    if (auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"))) {
        for (int i = 0; i < container->GetCount(); ++i)
            LayoutPending(container->GetItemAt(i));
    }
}

}  // namespace

// Called from the constructor, so the entry records the constructing thread.
void RegisterLiveManager(CPaintManagerUI* manager) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveList().push_back({manager, std::this_thread::get_id()});
}

// Removes every entry for the manager, whichever thread calls.
void UnregisterLiveManager(CPaintManagerUI* manager) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    auto& list = LiveList();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const LiveEntry& e) { return e.manager == manager; }),
               list.end());
}

// True while the manager is registered, for any thread.
bool IsLiveManager(const CPaintManagerUI* manager) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    for (const auto& e : LiveList()) {
        if (e.manager == manager)
            return true;
    }
    return false;
}

// The calling thread's managers are copied under the lock and fn runs without it, so fn may create
// or destroy managers. Each one is checked again before its call, so a manager destroyed by an
// earlier call is skipped.
void ForEachLiveManager(const std::function<void(CPaintManagerUI&)>& fn) {
    std::vector<CPaintManagerUI*> mine;
    {
        std::lock_guard<std::mutex> lock(LiveMutex());
        for (const auto& e : LiveList()) {
            if (e.thread == std::this_thread::get_id())
                mine.push_back(e.manager);
        }
    }
    for (CPaintManagerUI* manager : mine) {
        if (IsLiveManager(manager))
            fn(*manager);
    }
}

// ---- process-wide resources ----------------------------------------------------------

HINSTANCE CPaintManagerUI::GetInstance() {
    return G().instance;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
    G().instance = hInst;
}

// Directory of the module with its trailing separator, e.g. "dir\\app.exe" gives "dir\\"; empty
// when the path holds no separator.
CDuiString CPaintManagerUI::GetInstancePath() {
    std::wstring path = vt::ModulePath(G().instance);
    size_t slash = path.find_last_of(L"\\/");
    return CDuiString(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1));
}

CDuiString CPaintManagerUI::GetCurrentPath() {
    // The extra zeroed character keeps the buffer terminated; if the call fails the result is
    // empty.
    wchar_t buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, buffer);
    return CDuiString(buffer);
}

CDuiString CPaintManagerUI::GetResourcePath() {
    return G().resourcePath;
}

// Appends a separator when missing, so "skin" becomes "skin\\" and names can be joined directly;
// an empty path stays empty.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    CDuiString path(pStrPath);
    if (!path.IsEmpty()) {
        wchar_t last = path.GetAt(path.GetLength() - 1);
        if (last != L'\\' && last != L'/')
            path += L'\\';
    }
    G().resourcePath = path;
}

const CDuiString& CPaintManagerUI::GetResourceZip() {
    return G().resourceZip;
}

bool CPaintManagerUI::IsCachedResourceZip() {
    return G().cachedZip;
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip) {
    G().resourceZip = pstrZip;
    G().cachedZip = bCachedResourceZip;
}

// With an archive set, every name is read from inside it and the folder is not tried. A name
// counts as absolute when it starts with a slash or backslash or has ':' second, as in "C:...";
// relative ones are joined to the resource path. An empty name fails.
bool CPaintManagerUI::LoadResourceFile(LPCTSTR pstrName, std::string& bytes) {
    CDuiString name(pstrName);
    if (name.IsEmpty())
        return false;
    if (!G().resourceZip.IsEmpty()) {
        CDuiString zip = G().resourceZip;
        bool absolute = zip.GetAt(0) == L'/' || zip.GetAt(0) == L'\\' || zip.Find(L':') == 1;
        if (!absolute)
            zip = G().resourcePath + zip;
        return ReadZipEntry(zip.str(), name.str(), bytes);
    }
    bool absolute = name.GetAt(0) == L'/' || name.GetAt(0) == L'\\' || name.Find(L':') == 1;
    CDuiString path = absolute ? name : G().resourcePath + name;
    return vt::ReadWholeFile(path.str(), bytes);
}

void CPaintManagerUI::SetRenderer(std::shared_ptr<IRenderUI> renderer) {
    // A null argument installs the do-nothing renderer, so WM_PAINT always has one to call.
    G().renderer = renderer ? std::move(renderer) : std::make_shared<NullRenderer>();
}

// Searches only managers of the calling thread; null for a null handle or an unknown window.
CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
    CPaintManagerUI* found = nullptr;
    ForEachLiveManager([&](CPaintManagerUI& manager) {
        if (!found && hWnd && manager.GetPaintWindow() == hWnd)
            found = &manager;
    });
    return found;
}

// Each message is offered to the managers first; only unclaimed ones are translated and
// dispatched. The loop ends when GetMessageW returns 0 or -1.
void CPaintManagerUI::MessageLoop() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
    if (!pMsg || !pMsg->hwnd)
        return false;
    // Takes managers whose paint window is the target or an ancestor of it. They are collected
    // first so handlers that destroy managers do not disturb the walk.
    std::vector<CPaintManagerUI*> managers;
    ForEachLiveManager([&](CPaintManagerUI& manager) {
        HWND paint = manager.GetPaintWindow();
        if (paint && (paint == pMsg->hwnd || IsChild(paint, pMsg->hwnd)))
            managers.push_back(&manager);
    });
    for (CPaintManagerUI* manager : managers) {
        LRESULT lRes = 0;
        // The first manager whose pre-filters handle the message claims it, and the rest never see
        // it.
        if (IsLiveManager(manager) &&
            manager->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes))
            return true;
    }
    return false;
}

// Observers run after a window's first layout; the returned id is what RemoveWindowInitObserver
// takes.
int CPaintManagerUI::AddWindowInitObserver(std::function<void(CPaintManagerUI&)> observer) {
    int id = G().nextObserverId++;
    G().initObservers.emplace_back(id, std::move(observer));
    return id;
}

void CPaintManagerUI::RemoveWindowInitObserver(int id) {
    auto& list = G().initObservers;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == id; }),
        list.end());
}

// ---- life ------------------------------------------------------------------------------

CPaintManagerUI::CPaintManagerUI() : m_alive(std::make_shared<bool>(true)) {
    RegisterLiveManager(this);
}

// m_alive is cleared first, so any method further up the stack holding a copy stops touching this
// object. Timers go first, and deferred deletions run before the root is deleted. m_pRoot is
// cleared before the delete so the manager no longer refers to the tree while it is freed.
// Unregistering last keeps the manager findable until then.
CPaintManagerUI::~CPaintManagerUI() {
    *m_alive = false;
    RemoveAllTimers();
    FlushDelayedCleanup();
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
    m_asyncNotify.clear();
    UnregisterLiveManager(this);
}

void CPaintManagerUI::Init(HWND hWnd) {
    m_hWndPaint = hWnd;
}

SIZE CPaintManagerUI::GetClientSize() const {
    RECT rc{};
    if (m_hWndPaint)
        GetClientRect(m_hWndPaint, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

// Resizes the window at once only while no tree is attached; afterwards the size is only stored.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = SIZE{cx, cy};
    if (!m_pRoot && m_hWndPaint)
        SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Clamped to 0..255, e.g. 300 becomes 255 and -5 becomes 0.
void CPaintManagerUI::SetTransparent(int nOpacity) {
    m_nOpacity = std::clamp(nOpacity, 0, 255);
}

// ---- the tree --------------------------------------------------------------------------

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    // Focus and event targets are dropped first because they belong to the old tree. The old root
    // is deferred rather than deleted, so a handler of that tree that called this can return
    // first. Attaching the same root again keeps it.
    if (!pControl)
        return false;
    SetFocus(nullptr);
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    if (m_pRoot && m_pRoot != pControl)
        AddDelayedCleanup(m_pRoot);
    m_pRoot = pControl;
    m_bUpdateNeeded = true;
    // Makes the next UpdateLayout place the whole tree at the client rectangle and send
    // "windowinit".
    m_bFirstLayout = true;
    InitControls(pControl);
    m_pRoot->NeedUpdate();
    Invalidate();
    return true;
}

// Hands the whole tree to this manager; with no pParent, the control keeps its current parent.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl)
        return false;
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    return true;
}

// Clears every reference this manager holds to a control that is going away, so none of them is
// used after the control is freed. That covers event targets, focus, root, timers, option-group
// membership, a pending deferred delete and its queued notifications.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (pControl == m_pEventKey)
        m_pEventKey = nullptr;
    if (pControl == m_pEventHover)
        m_pEventHover = nullptr;
    if (pControl == m_pEventClick)
        m_pEventClick = nullptr;
    if (pControl == m_pFocus)
        m_pFocus = nullptr;
    if (pControl == m_pRoot)
        m_pRoot = nullptr;
    KillTimer(pControl);
    for (auto& [name, group] : m_optionGroups) {
        if (group->index.erase(pControl) != 0)
            group->members.Remove(group->members.Find(pControl));
    }
    m_delayedCleanup.erase(std::remove(m_delayedCleanup.begin(), m_delayedCleanup.end(), pControl),
                           m_delayedCleanup.end());
    m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                       [&](const TNotifyUI& n) { return n.pSender == pControl; }),
                        m_asyncNotify.end());
}

// Callers check m_pRoot. A root that needs an update, or the first layout, places the root at the
// client rectangle; otherwise only controls that asked are laid out.
void CPaintManagerUI::LayoutIfNeeded() {
    if (!m_bUpdateNeeded)
        return;
    m_bUpdateNeeded = false;
    RECT rcClient{};
    if (m_hWndPaint)
        GetClientRect(m_hWndPaint, &rcClient);
    if (m_pRoot->IsUpdateNeeded() || m_bFirstLayout)
        m_pRoot->SetPos(rcClient, false);
    else
        LayoutPending(m_pRoot);
}

void CPaintManagerUI::UpdateLayout() {
    if (!m_pRoot)
        return;
    // This copy outlives the manager if a "windowinit" handler destroys it.
    std::shared_ptr<bool> alive = m_alive;
    LayoutIfNeeded();
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
        if (!*alive || !m_pRoot)
            return;
        // What "windowinit" built (pages, tiles...) is placed before the
        // first paint shows the window.
        LayoutIfNeeded();
        // Copied so an observer may add or remove observers while the list is walked.
        auto observers = G().initObservers;
        for (auto& [id, observer] : observers) {
            if (!*alive)
                return;
            observer(*this);
        }
    }
}

void CPaintManagerUI::Invalidate() {
    if (m_hWndPaint)
        InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    if (m_hWndPaint)
        InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

// Detaches the control from this manager and queues it once, so it is never deleted twice. It is
// then deleted when the internal message arrives or the manager is destroyed.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (!pControl)
        return;
    pControl->SetManager(this, nullptr, false);
    if (std::find(m_delayedCleanup.begin(), m_delayedCleanup.end(), pControl) ==
        m_delayedCleanup.end())
        m_delayedCleanup.push_back(pControl);
    PostInternal();
}

void CPaintManagerUI::PostInternal() {
    // At most one internal message is in flight; the flag is cleared when it arrives. Without a
    // window nothing is posted, and queued deletions wait for the destructor.
    if (m_bInternalPosted || !m_hWndPaint)
        return;
    if (PostMessageW(m_hWndPaint, InternalMessage(), 0, 0))
        m_bInternalPosted = true;
}

void CPaintManagerUI::FlushDelayedCleanup() {
    // Deleting a control may queue more deletions, so the list is swapped out per batch, and the
    // loop repeats until a batch adds nothing.
    while (!m_delayedCleanup.empty()) {
        std::vector<CControlUI*> batch;
        batch.swap(m_delayedCleanup);
        for (CControlUI* control : batch)
            delete control;
    }
}

void CPaintManagerUI::FlushAsyncNotify() {
    std::shared_ptr<bool> alive = m_alive;
    // Taken one at a time from the front, so notifications queued while sending go out in order
    // within the same drain; stops if a notifier destroys the manager.
    while (!m_asyncNotify.empty() && *alive) {
        TNotifyUI msg = m_asyncNotify.front();
        m_asyncNotify.erase(m_asyncNotify.begin());
        SendNotify(msg, false);
    }
}

// Exact, case-sensitive name match over the whole tree, checking the root itself first;
// FindSubControlByName matches without case.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (!m_pRoot || !pstrName)
        return nullptr;
    return m_pRoot->FindControl(FindFromName, const_cast<LPTSTR>(pstrName),
                                UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    return FindSubControlByPoint(m_pRoot, pt);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent || !pstrName)
        return nullptr;
    return pParent->FindControl(FindFromNameNoCase, const_cast<LPTSTR>(pstrName),
                                UIFIND_ALL | UIFIND_ME_FIRST);
}

// Topmost visible control under the point, searching from pParent or else from the root.
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    return pParent->FindControl(FindFromPoint, &pt,
                                UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass,
                                                   int iIndex) {
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent || !pstrClass)
        return nullptr;
    // iIndex selects among controls of that class in search order; 0 is the first.
    ClassSearch search{pstrClass, iIndex};
    return pParent->FindControl(FindFromClass, &search, UIFIND_ALL | UIFIND_ME_FIRST);
}

// ---- focus -----------------------------------------------------------------------------

namespace {

// Tells `target` it lost or gained the focus; `sender` is the control gaining it.
void SendFocusEvent(CControlUI* target, int type, CControlUI* sender) {
    TEventUI event;
    event.Type = type;
    event.pSender = sender;
    event.dwTimestamp = GetTickCount();
    target->Event(event);
}

}  // namespace

// m_pFocus is cleared before the old control is told, so a handler asking for the focus sees none.
// A hidden or disabled control is refused after the old one has lost focus, which leaves no focus;
// SetFocus(nullptr) just clears it.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    if (pControl == m_pFocus)
        return;
    if (m_pFocus) {
        CControlUI* old = m_pFocus;
        m_pFocus = nullptr;
        SendFocusEvent(old, UIEVENT_KILLFOCUS, pControl);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    if (!pControl || !pControl->IsVisible() || !pControl->IsEnabled())
        return;
    m_pFocus = pControl;
    SendFocusEvent(pControl, UIEVENT_SETFOCUS, pControl);
    SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
}

// Gives the paint window the system keyboard focus first, so key messages reach this manager.
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
    if (m_hWndPaint)
        ::SetFocus(m_hWndPaint);
    if (pControl)
        SetFocus(pControl);
}

// ---- timers ----------------------------------------------------------------------------

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    // Fails for a missing control or window, a zero interval, or an id the control already uses.
    if (!pControl || !m_hWndPaint || uElapse == 0)
        return false;
    for (const TimerInfo& t : m_timers) {
        if (t.sender == pControl && t.localId == nTimerID)
            return false;
    }
    // The next id of the range that no timer of this window holds.
    UINT_PTR winTimer = 0;
    // Tries each of the 4096 ids at most once, moving forward from the last id handed out. After
    // 0xDFFF, or when the stored id lies outside the range, the next try is 0xD000. A window
    // already holding every id gets no timer.
    for (UINT_PTR tries = 0; tries <= kLastWinTimer - kFirstWinTimer; ++tries) {
        m_nextWinTimer = m_nextWinTimer < kFirstWinTimer || m_nextWinTimer >= kLastWinTimer
                             ? kFirstWinTimer
                             : m_nextWinTimer + 1;
        bool used = std::any_of(m_timers.begin(), m_timers.end(),
                                [&](const TimerInfo& t) { return t.winTimer == m_nextWinTimer; });
        if (!used) {
            winTimer = m_nextWinTimer;
            break;
        }
    }
    // The timer is recorded only when the system timer was created.
    if (!winTimer || !::SetTimer(m_hWndPaint, winTimer, uElapse, nullptr))
        return false;
    m_timers.push_back({pControl, nTimerID, winTimer});
    return true;
}

// Kills one timer; false when the control has no timer with that id.
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->sender == pControl && it->localId == nTimerID) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->winTimer);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// Kills every timer of the control; ReapObjects uses this.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->sender == pControl) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->winTimer);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (const TimerInfo& t : m_timers) {
        if (m_hWndPaint)
            ::KillTimer(m_hWndPaint, t.winTimer);
    }
    m_timers.clear();
}

// True when this control holds no timer with that id.
bool CPaintManagerUI::TimerKilled(CControlUI* pControl, UINT nTimerID) const {
    return std::none_of(m_timers.begin(), m_timers.end(), [&](const TimerInfo& t) {
        return t.sender == pControl && t.localId == nTimerID;
    });
}

// True only when no control holds a timer with that local id.
bool CPaintManagerUI::TimerKilled(UINT nTimerID) const {
    return std::none_of(m_timers.begin(), m_timers.end(),
                        [&](const TimerInfo& t) { return t.localId == nTimerID; });
}

// Delivers to the first matching timer and returns at once, because the handler may set or kill
// timers and change the list being walked. The control gets its own id in wParam.
void CPaintManagerUI::DeliverTimer(UINT_PTR winTimer) {
    for (const TimerInfo& t : m_timers) {
        if (t.winTimer != winTimer)
            continue;
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = t.sender;
        event.wParam = t.localId;
        event.dwTimestamp = GetTickCount();
        event.ptMouse = m_ptLastMousePos;
        t.sender->Event(event);
        return;
    }
}

// ---- notifications and filters ---------------------------------------------------------

bool CPaintManagerUI::AddNotifier(INotifyUI* pControl) {
    // Null and duplicate notifiers are refused.
    if (!pControl ||
        std::find(m_notifiers.begin(), m_notifiers.end(), pControl) != m_notifiers.end())
        return false;
    m_notifiers.push_back(pControl);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pControl) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pControl);
    if (it == m_notifiers.end())
        return false;
    m_notifiers.erase(it);
    return true;
}

// Stamps the last mouse position and the time. Async messages are queued and sent from
// MessageHandler. Sync ones go to a copy of the list, skipping any notifier removed meanwhile.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = GetTickCount();
    if (bAsync) {
        m_asyncNotify.push_back(Msg);
        PostInternal();
        return;
    }
    // A notifier may remove notifiers, or end the window and this manager with it.
    std::shared_ptr<bool> alive = m_alive;
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* notifier : notifiers) {
        if (!*alive)
            return;
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
            continue;
        notifier->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam,
                                 LPARAM lParam, bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

namespace {

// Shared by both filter lists: null and duplicate filters are refused.
bool AddUnique(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* filter) {
    if (!filter || std::find(list.begin(), list.end(), filter) != list.end())
        return false;
    list.push_back(filter);
    return true;
}

bool RemoveOne(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* filter) {
    auto it = std::find(list.begin(), list.end(), filter);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// Runs the filters in order until one handles the message.
bool RunFilters(const std::vector<IMessageFilterUI*>& filters,
                const std::vector<IMessageFilterUI*>& live, UINT uMsg, WPARAM wParam, LPARAM lParam,
                LRESULT& lRes, const std::shared_ptr<bool>& alive) {
    // filters is a snapshot and live the current list, so filters removed during the walk are
    // skipped. A dead manager returns true so the caller treats the message as handled and touches
    // nothing more.
    for (IMessageFilterUI* filter : filters) {
        if (!*alive)
            return true;
        if (std::find(live.begin(), live.end(), filter) == live.end())
            continue;
        bool handled = false;
        LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = result;
            return true;
        }
    }
    return false;
}

}  // namespace

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    return AddUnique(m_preMessageFilters, pFilter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveOne(m_preMessageFilters, pFilter);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    return AddUnique(m_messageFilters, pFilter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveOne(m_messageFilters, pFilter);
}

// Reached from TranslateMessage before the message is dispatched.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    std::vector<IMessageFilterUI*> filters = m_preMessageFilters;
    return RunFilters(filters, m_preMessageFilters, uMsg, wParam, lParam, lRes, m_alive);
}

// Without a paint window nothing is handled.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint)
        return false;
    std::shared_ptr<bool> alive = m_alive;
    if (uMsg == InternalMessage()) {
        // The flag is cleared before the flush, so work queued during it can post a new message.
        m_bInternalPosted = false;
        FlushDelayedCleanup();
        FlushAsyncNotify();
        lRes = 0;
        return true;
    }
    // Every other message first drains the queued notifications.
    FlushAsyncNotify();
    if (!*alive)
        return true;
    {
        std::vector<IMessageFilterUI*> filters = m_messageFilters;
        if (RunFilters(filters, m_messageFilters, uMsg, wParam, lParam, lRes, alive))
            return true;
    }
    switch (uMsg) {
        case WM_ERASEBKGND:
            // Returning 1 tells the system the background is handled, so it does not erase it.
            lRes = 1;
            return true;
        case WM_PAINT: {
            // Laid out first: what the layout moves is invalidated into this paint's rectangle.
            UpdateLayout();
            if (!*alive)
                return true;
            PAINTSTRUCT ps{};
            BeginPaint(m_hWndPaint, &ps);
            std::shared_ptr<IRenderUI> renderer = G().renderer;
            // The renderer is copied so a SetRenderer during painting does not free the one in
            // use.
            renderer->Paint(*this, ps.hdc, ps.rcPaint);
            EndPaint(m_hWndPaint, &ps);
            lRes = 0;
            return true;
        }
        case WM_SIZE:
            // Marks the whole tree for layout at the next paint or input; returning false lets the
            // window procedure handle the size too.
            if (m_pRoot) {
                m_pRoot->NeedUpdate();
                m_bUpdateNeeded = true;
            }
            return false;
        case WM_TIMER:
            // Only ids of this manager's timers are claimed; other timers reach the window.
            if (std::any_of(m_timers.begin(), m_timers.end(),
                            [&](const TimerInfo& t) { return t.winTimer == wParam; })) {
                DeliverTimer(wParam);
                lRes = 0;
                return true;
            }
            return false;
        case WM_CLOSE:
            // Event targets are dropped and the message is passed on.
            m_pEventClick = nullptr;
            m_pEventHover = nullptr;
            m_pEventKey = nullptr;
            return false;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_MOUSELEAVE:
            // Pending layout runs first, so hit tests see current positions.
            UpdateLayout();
            if (*alive)
                DispatchMouse(uMsg, wParam, lParam);
            // A handler that ended the window (and this manager with its owner)
            // must not see the message handled on by the object that is gone.
            return !*alive;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: {
            UpdateLayout();
            if (!*alive)
                return true;
            // A key-up goes to the control that got the key-down or char, even if focus has moved
            // since; other key messages go to the focus. For example, down on edit A, focus moves
            // to B, and the up still reaches A.
            CControlUI* target = uMsg == WM_KEYUP ? m_pEventKey : m_pFocus;
            if (!target)
                return false;
            TEventUI event;
            event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN
                         : uMsg == WM_KEYUP ? UIEVENT_KEYUP
                                            : UIEVENT_CHAR;
            event.pSender = target;
            event.chKey = static_cast<TCHAR>(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            event.ptMouse = m_ptLastMousePos;
            event.dwTimestamp = GetTickCount();
            m_pEventKey = uMsg == WM_KEYUP ? nullptr : target;
            target->Event(event);
            // While the manager lives the message is passed on as well; only a dead manager claims
            // it.
            return !*alive;
        }
        default:
            return false;
    }
}

// Wheel positions arrive in screen coordinates and are converted. Other mouse messages carry
// client coordinates and update the last mouse position used by timers, keys and notifications.
void CPaintManagerUI::DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (uMsg == WM_MOUSEWHEEL)
        ScreenToClient(m_hWndPaint, &pt);
    else
        m_ptLastMousePos = pt;
    TEventUI event;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.wKeyState = static_cast<WORD>(wParam);
    event.dwTimestamp = GetTickCount();
    // One event object is reused; each call sets only its type and sender.
    auto send = [&](CControlUI* target, int type) {
        event.Type = type;
        event.pSender = target;
        target->Event(event);
    };
    switch (uMsg) {
        case WM_MOUSEMOVE: {
            CControlUI* hover = FindControl(pt);
            // Leave is sent before enter, and hover is cleared before the leave goes out.
            if (hover != m_pEventHover && m_pEventHover) {
                CControlUI* left = m_pEventHover;
                m_pEventHover = nullptr;
                send(left, UIEVENT_MOUSELEAVE);
            }
            if (hover && hover != m_pEventHover) {
                m_pEventHover = hover;
                send(hover, UIEVENT_MOUSEENTER);
            }
            // While a button is held, moves go to the pressed control, so dragging outside it
            // still tracks.
            if (m_pEventClick)
                send(m_pEventClick, UIEVENT_MOUSEMOVE);
            else if (m_pEventHover)
                send(m_pEventHover, UIEVENT_MOUSEMOVE);
            return;
        }
        case WM_MOUSELEAVE:
            if (m_pEventHover) {
                CControlUI* left = m_pEventHover;
                m_pEventHover = nullptr;
                send(left, UIEVENT_MOUSELEAVE);
            }
            return;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            ::SetFocus(m_hWndPaint);
            CControlUI* control = FindControl(pt);
            if (!control)
                return;
            // Set before SetFocus runs the focus handlers. If they clear or change the click
            // target, the button-down is not sent.
            m_pEventClick = control;
            control->SetFocus();
            SetCapture(m_hWndPaint);
            if (m_pEventClick == control)
                send(control, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK);
            return;
        }
        case WM_LBUTTONUP: {
            if (!m_pEventClick)
                return;
            CControlUI* control = m_pEventClick;
            // Cleared before capture is released and the event sent, so the release reaches the
            // pressed control once.
            m_pEventClick = nullptr;
            ReleaseCapture();
            send(control, UIEVENT_BUTTONUP);
            return;
        }
        case WM_RBUTTONDOWN: {
            CControlUI* control = FindControl(pt);
            if (!control)
                return;
            control->SetFocus();
            send(control, UIEVENT_RBUTTONDOWN);
            return;
        }
        case WM_RBUTTONUP: {
            // A right release over any control raises its context-menu event, whether or not the
            // press started there.
            if (CControlUI* control = FindControl(pt))
                send(control, UIEVENT_CONTEXTMENU);
            return;
        }
        case WM_MOUSEWHEEL: {
            CControlUI* control = FindControl(pt);
            if (!control)
                return;
            // Only the direction is kept: a delta of 120 gives SB_LINEUP and -120 gives
            // SB_LINEDOWN, whatever the size.
            int delta = static_cast<short>(HIWORD(wParam));
            event.wParam = MAKELPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
            send(control, UIEVENT_SCROLLWHEEL);
            return;
        }
        default:
            return;
    }
}

// ---- option groups ---------------------------------------------------------------------

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    // A group is created on first use and keyed by name. The index rejects a control already in
    // the group, while members keeps the order of adding.
    auto& group = m_optionGroups[CDuiString(pStrGroupName)];
    if (!group)
        group = std::make_unique<OptionGroup>();
    if (!group->index.insert(pControl).second)
        return false;
    group->members.Add(pControl);
    return true;
}

CStdPtrArray* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
    auto it = m_optionGroups.find(CDuiString(pStrGroupName));
    return it == m_optionGroups.end() ? nullptr : &it->second->members;
}

// The group itself is removed once its last member leaves.
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    auto it = m_optionGroups.find(CDuiString(pStrGroupName));
    if (it == m_optionGroups.end())
        return;
    OptionGroup& group = *it->second;
    if (group.index.erase(pControl) != 0)
        group.members.Remove(group.members.Find(pControl));
    if (group.members.IsEmpty())
        m_optionGroups.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() {
    m_optionGroups.clear();
}

// ---- fonts and defaults ----------------------------------------------------------------

int CPaintManagerUI::AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                             bool bItalic) {
    // Returns the new font's index, its position in the list.
    m_fonts.push_back(TFontInfo{CDuiString(pStrFontName), nSize, bBold, bUnderline, bItalic});
    return GetFontCount() - 1;
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int index) const {
    // An out-of-range index, e.g. -1, yields the default font.
    if (index < 0 || index >= GetFontCount())
        return &m_defaultFont;
    return &m_fonts[index];
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
    m_defaultFont = TFontInfo{CDuiString(pStrFontName), nSize, bBold, bUnderline, bItalic};
}

void CPaintManagerUI::RemoveAllFonts() {
    m_fonts.clear();
}

namespace {

// Atomic, so the measure may be set on one thread and read on another.
std::atomic<CPaintManagerUI::FontHeightMeasure> g_fontHeightMeasure{nullptr};

// A layout's font size is the character height in pixels; a line of text is
// about a third taller (ascent plus descent of the usual CJK and Latin faces).
constexpr int kDefaultFontSize = 12;

}  // namespace

void CPaintManagerUI::SetFontHeightMeasure(FontHeightMeasure measure) {
    g_fontHeightMeasure = measure;
}

// Sizes of 0 or below use 12. An installed measure wins when it returns a positive height;
// otherwise the estimate rounds up: 12 gives (48+2)/3 = 16, and 10 gives 42/3 = 14.
int CPaintManagerUI::FontHeight(const TFontInfo& font) {
    TFontInfo sized = font;
    if (sized.iSize <= 0)
        sized.iSize = kDefaultFontSize;
    if (FontHeightMeasure measure = g_fontHeightMeasure.load()) {
        int height = measure(sized);
        if (height > 0)
            return height;
    }
    return (sized.iSize * 4 + 2) / 3;
}

int CPaintManagerUI::GetFontHeight(int index) const {
    return FontHeight(*GetFontInfo(index));
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName,
                                              LPCTSTR pStrControlAttrList) {
    // A second list for the same control name replaces the first.
    m_defaultAttrs[CDuiString(pStrControlName)] = pStrControlAttrList;
}

// Null when the control name has no list.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    auto it = m_defaultAttrs.find(CDuiString(pStrControlName));
    return it == m_defaultAttrs.end() ? nullptr : it->second.GetData();
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR pStrControlName) {
    return m_defaultAttrs.erase(CDuiString(pStrControlName)) > 0;
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() {
    m_defaultAttrs.clear();
}

void CPaintManagerUI::SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Updates the value in place when the name exists, else appends, so the order of first setting
    // is kept.
    for (auto& [name, value] : m_windowAttrs) {
        if (name == pstrName) {
            value = pstrValue;
            return;
        }
    }
    m_windowAttrs.emplace_back(CDuiString(pstrName), CDuiString(pstrValue));
}

// An empty value when the name was never set.
CDuiString CPaintManagerUI::GetWindowAttribute(LPCTSTR pstrName) const {
    for (const auto& [name, value] : m_windowAttrs) {
        if (name == pstrName)
            return value;
    }
    return CDuiString();
}

}  // namespace DuiLib
