/*
 * Loads the statistics library from the program folder into a holder and gives it back at
 * shutdown. CLoginStat builds its sign-in record first, then uses the record's program folder to
 * find "tallykit.dll". Load stops at the first step that fails, leaving the later pointers null.
 * Unload releases the three interfaces before the library is freed.
 */
#include "dozedurodar/login_stat.h"

#include "platform/core/module.h"

namespace Vantor::Hub {

void TallykitHolder::Load(const wchar_t* path) {
    // The file as the loader names it here ("tallykit.dll" is "tallykit.so").
    if (path == nullptr || vt::ResolveLibraryPath(path).empty())
        return;
    // A second Load replaces the first module.
    if (module != nullptr)
        Unload();
    module = LoadLibraryW(path);
    if (module == nullptr)
        return;
    getTallykitObj = reinterpret_cast<GetTallykitObjFunc>(GetProcAddress(module, "GetTallykitObj"));
    if (getTallykitObj == nullptr)
        return;
    void* object = nullptr;
    // The factory reports failure as 0; QueryInterface results are taken as success when not
    // negative.
    if (getTallykitObj(IID_ITallykit, &object) == 0 || object == nullptr)
        return;
    tallykit = static_cast<ITallykit*>(object);
    void* report = nullptr;
    if (tallykit->QueryInterface(IID_IStatReport, &report) >= 0)
        statReport = static_cast<IStatReport*>(report);
    void* cnzz = nullptr;
    if (tallykit->QueryInterface(IID_IStatCnzz, &cnzz) >= 0)
        statCnzz = static_cast<IStatCnzz*>(cnzz);
}

void TallykitHolder::Unload() {
    if (tallykit && tallykit->Release() == 0)
        tallykit = nullptr;
    if (statReport && statReport->Release() == 0)
        statReport = nullptr;
    if (statCnzz && statCnzz->Release() == 0)
        statCnzz = nullptr;
    // Whatever a Release answered, these references are given up.
    tallykit = nullptr;
    statReport = nullptr;
    statCnzz = nullptr;
    // Freed last, since the released objects' code lives in this module.
    if (module != nullptr)
        FreeLibrary(module);
    module = nullptr;
    getTallykitObj = nullptr;
}

CLoginStat::CLoginStat(HubSettings settings, HubPaths paths)
    : login_(std::move(settings), std::move(paths)) {
    LoadTallykit();
}

CLoginStat::~CLoginStat() {
    holder_.Unload();
}

void CLoginStat::LoadTallykit() {
    const std::wstring path = login_.InstancePath() + L"tallykit.dll";
    holder_.Load(path.c_str());
}

CLoginStat& GetLoginStat() {
    // Built on the first call and destroyed at process exit.
    static CLoginStat stat(HubSettingsFromEnvironment(), HubPaths::Defaults());
    return stat;
}

}  // namespace Vantor::Hub
