// IUnknown: the root interface of the component model, whose objects count their references and
// answer for the interfaces they implement. The platform's COM subset (the browser control's
// automation types, in-process servers) derives from it, as the system's components do; the
// system names it `Vantor::IUnknown` (public/base/component.h).
//
// Contract: QueryInterface gives an added reference in `*out` (S_OK) or null and
// E_NOINTERFACE; AddRef and Release return the new count; the last Release frees the object.
// Thread safety: as each object states.
#pragma once

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

namespace vt {

class IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

}  // namespace vt
