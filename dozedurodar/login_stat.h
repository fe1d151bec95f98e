// The hub's one process-wide object: the sign-in record, and the statistics
// library tallykit loaded from the program's folder when it is there. It also
// observes every sign-in window (doing nothing as an observer).
//
// At exit the holder releases its three interface pointers (the last Release
// stops tallykit's workers) and only then frees the library.
//
// Thread safety: the window thread only; `GetLoginStat` makes the object on
// its first call without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "dozedurodar/login.h"
#include "platform/core/win_types.h"
#include "tallykit/itallykit.h"

namespace Vantor::Hub {

class TallykitHolder {
public:
    TallykitHolder() = default;
    ~TallykitHolder() { Unload(); }
    TallykitHolder(const TallykitHolder&) = delete;
    TallykitHolder& operator=(const TallykitHolder&) = delete;

    // Silent at every stop: the pointers stay null.
    void Load(const wchar_t* path);
    void Unload();

    HMODULE module = nullptr;
    GetTallykitObjFunc getTallykitObj = nullptr;
    ITallykit* tallykit = nullptr;
    IStatReport* statReport = nullptr;
    IStatCnzz* statCnzz = nullptr;
};

class CLoginStat : public ILoginWndEvent {
public:
    CLoginStat(HubSettings settings, HubPaths paths);
    ~CLoginStat();

    int32_t OnLogin(const wchar_t*, const wchar_t*, int32_t*) override { return 0; }
    int32_t OnCancel() override { return 0; }

    // Loads "tallykit.dll" from the program's folder.
    void LoadTallykit();

    CLogin& Login() { return login_; }
    // Lent; null without tallykit.
    IStatCnzz* StatCnzz() const { return holder_.statCnzz; }
    TallykitHolder& Holder() { return holder_; }

private:
    CLogin login_;
    TallykitHolder holder_;
};

CLoginStat& GetLoginStat();

}  // namespace Vantor::Hub
