#include "public/base/component_library.h"

#include "platform/core/module.h"
#include "public/base/hubroster.h"
#include "public/base/proc_cast.h"

namespace Vantor {

ComponentLibrary::~ComponentLibrary() {
    if (!keepLoaded_)
        Unload();
}

bool ComponentLibrary::Load(const wchar_t* path) {
    if (entry_ != nullptr)
        return true;
    if (module_ == nullptr)
        module_ = LoadLibraryW(path);
    if (module_ != nullptr)
        entry_ = internal::ProcAs<CreateObjectFunc>(GetProcAddress(module_, "CreateObject"));
    return entry_ != nullptr;
}

void ComponentLibrary::Unload() {
    entry_ = nullptr;
    if (module_ != nullptr)
        FreeLibrary(module_);
    module_ = nullptr;
}

HRESULT ComponentLibrary::CreateObject(const GUID& iid, void** out) const {
    if (entry_ == nullptr)
        return E_FAIL;
    return entry_(iid, out);
}

namespace {
void LoadFixed(ComponentLibrary* record, const wchar_t* path) {
    // A record that already holds the library keeps it: objects made by it may be alive.
    if (record != nullptr)
        record->Load(path);
}
}  // namespace

void LoadHubroster(ComponentLibrary* record) {
    LoadFixed(record, kHubrosterPath);
}
void LoadSetbook(ComponentLibrary* record) {
    LoadFixed(record, kSetbookPath);
}
void LoadScriptcrate(ComponentLibrary* record) {
    LoadFixed(record, kScriptcratePath);
}

ComponentLibrary* GetHubroster() {
    // Never unloaded: the manager's objects are held by programs until exit and may be touched
    // by static destructors after this record is gone, so its code must stay mapped.
    static ComponentLibrary record;
    static const bool loaded = [] {
        record.KeepLoadedUntilExit();
        LoadHubroster(&record);
        return true;
    }();
    (void)loaded;
    return &record;
}

IHubroster* CreateHubroster() {
    ComponentLibrary* library = GetHubroster();
    void* object = nullptr;
    if (!library || !library->entry() || FAILED(library->CreateObject(IID_IHubroster, &object)))
        return nullptr;
    return static_cast<IHubroster*>(object);
}

}  // namespace Vantor
