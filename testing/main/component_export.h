// A component library's one export, found as a host finds it: the library loaded by the path
// given through the platform's loader (a Windows path of the installation, "..\bin\x.dll", is
// mapped as programs map it) and its `CreateObject` looked up. For test programs and tests
// that load a component library the way an outside host does.
//
// Thread safety: as LoadLibraryW.
#pragma once

#include <cstdio>
#include <string>

#include "platform/core/module.h"
#include "platform/core/text.h"
#include "public/base/component.h"

namespace vt::testing {

// The library's CreateObject; null, naming what is missing on stderr, when the library or
// its export is missing. The library stays loaded; `loaded`, when given, receives its handle
// (for FreeLibrary).
inline Vantor::CreateObjectFunc ComponentExport(const std::wstring& library,
                                                HMODULE* loaded = nullptr) {
    HMODULE module = LoadLibraryW(library.c_str());
    if (loaded != nullptr)
        *loaded = module;
    auto create = module != nullptr ? reinterpret_cast<Vantor::CreateObjectFunc>(
                                          GetProcAddress(module, "CreateObject"))
                                    : nullptr;
    if (create == nullptr)
        std::fprintf(stderr, "%s or its CreateObject is missing\n",
                     vt::WideToUtf8String(library).c_str());
    return create;
}

}  // namespace vt::testing
