// The page table and the programs the hub starts: pagehost with "/param=" and
// the value of a page (home, feedback, a table page, the class space), the
// product page, the dictation program and the update program.
//
// Tokens go to pagehost on its command line, which is the interface pagehost
// reads; a page address that is not HTTPS gets no token (the refusal is
// logged without it). The class id from the server is percent-encoded before
// it becomes part of the class-space path.
//
// Thread safety: the window thread only. Ownership: the record, host and
// statistics pointer are lent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dozedurodar/hub_message.h"
#include "dozedurodar/login.h"
#include "platform/core/win_types.h"
#include "tallykit/itallykit.h"

namespace Vantor::Hub {

struct PageEntry {
    std::wstring url;
    int32_t statId = 0;
    int32_t statItem = 1;
};
using PageTable = std::map<std::wstring, PageEntry>;

PageTable MakePageTable(const HubSettings& settings);

// How programs are started; tests record instead.
struct ProgramStarter {
    std::function<void(const std::wstring& commandLine)> startProcess;
    std::function<void(const std::wstring& verb, const std::wstring& file,
                       const std::wstring& parameters)>
        shellExecute;
    std::function<unsigned()> osVersionCode;

    static ProgramStarter System();
};

// What the launcher needs of the main frame.
class LaunchHost {
public:
    virtual HWND FrameWindow() = 0;
    // Shows the modal sign-in window; false when it could not be made.
    virtual bool RunSignInWindow() = 0;
    virtual void ShowUserInfo() = 0;
    virtual void HideFrame() = 0;

protected:
    ~LaunchHost() = default;
};

inline constexpr wchar_t kUpdateMutexName[] =
    L"Global\\__UPDATE{037C0212-10EB-4b56-A16C-E47F42149BAA}";
inline constexpr wchar_t kUpdateWindowClass[] = L"UpdateBookling";

class PageLauncher {
public:
    PageLauncher(CLogin& login, LaunchHost& host, ProgramStarter starter);

    void SetStatCnzz(IStatCnzz* stat) { statCnzz_ = stat; }
    const PageTable& Table() const { return table_; }

    // 0, or -1 when the sign-in window could not be made.
    int OpenHomePage();
    void OpenFeedbackPage();
    void OpenTablePage(const std::wstring& sender);
    void OpenClassSpace();
    void OpenProductPage();
    void StartDictation();
    // 1 when a running update program was found, 0 when it was started.
    int CheckForUpdate();

    // ---- values after "/param=" -------------------------------------------------
    std::wstring HomeValue() const;
    std::wstring FeedbackValue(bool signedIn) const;
    std::wstring PageValue(const std::wstring& pageUrl) const;
    std::wstring PagehostPath() const;
    std::wstring PagehostCommandLine(const std::wstring& value) const;

private:
    std::wstring InstancePath() const;  // the program folder with a trailing '\'
    bool Elevated() const;
    void CountPageView(int32_t id, int32_t item);

    CLogin& login_;
    LaunchHost& host_;
    ProgramStarter starter_;
    PageTable table_;
    IStatCnzz* statCnzz_ = nullptr;
};

}  // namespace Vantor::Hub
