#pragma once

// An IDispatch that a test keeps on its own stack or in its fixture: it answers no other
// interface, counts no references and has no type information. A test derives from it and
// answers GetIDsOfNames and Invoke.

#include "platform/browser/automation.h"

namespace vt::testing {

class UnownedDispatch : public IDispatch {
public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
};

}  // namespace vt::testing
