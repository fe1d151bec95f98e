// The library's one export.
#include "modules/dgramlink/dgramlink.h"

// Creates a Vantor::impl and serves only IID_ICHAT; the tests show any other IID gives
// E_NOINTERFACE and leaves *out untouched.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Vantor::impl, Vantor::ICHAT>(iid, IID_ICHAT, out);
}
