// A loaded component library: its module handle and its `CreateObject` entry, and the loaders
// of the outside libraries the system binds by fixed relative names.
//
// Contract:
// - Loading resolves a relative name against the program's folder (never the current folder)
//   through the platform's `LoadLibraryW`. A missing file or export leaves the handle or the
//   entry null and reports nothing; callers test `entry()` before use.
// - The record owns the module: destroying it frees the library, so release every object made
//   by the library first. Not copyable; not thread-safe (loaders run at start-up).
// - `GetHubroster` returns the process-wide record of the component manager. Its library stays
//   loaded until the process ends: the manager's objects may be in use by static destructors
//   that run at exit, so it is never unloaded. `CreateHubroster` makes a manager object from it
//   (null when the library, its entry or the object is missing); the caller owns the reference.
#pragma once

#include "platform/core/win_types.h"
#include "public/base/component.h"

namespace Vantor {

class IHubroster;

class ComponentLibrary {
public:
    ComponentLibrary() = default;
    ~ComponentLibrary();
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;

    // Fills the record from `path` (Windows form, e.g. "../public/Setbook.dll"); when the entry
    // is already set nothing happens. Returns whether the entry is set afterwards.
    bool Load(const wchar_t* path);
    // Frees the library (when loaded) and clears both fields.
    void Unload();

    HMODULE module() const { return module_; }
    CreateObjectFunc entry() const { return entry_; }

    // Calls the entry; without one returns E_FAIL and leaves *out untouched.
    HRESULT CreateObject(const GUID& iid, void** out) const;

    // The record keeps the library loaded for the rest of the process.
    void KeepLoadedUntilExit() { keepLoaded_ = true; }

private:
    HMODULE module_ = nullptr;
    CreateObjectFunc entry_ = nullptr;
    bool keepLoaded_ = false;
};

inline constexpr const wchar_t kHubrosterPath[] = L"Hubroster.dll";
inline constexpr const wchar_t kSetbookPath[] = L"../public/Setbook.dll";
inline constexpr const wchar_t kScriptcratePath[] = L"../bookling/Scriptcrate.dll";

void LoadHubroster(ComponentLibrary* record);
// Loaded on the first call; never unloaded.
ComponentLibrary* GetHubroster();
IHubroster* CreateHubroster();
void LoadSetbook(ComponentLibrary* record);
void LoadScriptcrate(ComponentLibrary* record);

}  // namespace Vantor
