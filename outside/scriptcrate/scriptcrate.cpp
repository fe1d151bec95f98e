// Scriptcrate: the stand-in script app-store component. The system only creates and releases
// it, so the object answers its identity and nothing more. Thread-safe (the count is atomic).
#include "public/base/component.h"

namespace {

class Scriptcrate : public Vantor::IUnknown {
public:
    virtual ~Scriptcrate() = default;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, CLSID_Scriptcrate)) {
            *out = static_cast<Vantor::IUnknown*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

}  // namespace

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Scriptcrate, Vantor::IUnknown>(iid, CLSID_Scriptcrate, out);
}
