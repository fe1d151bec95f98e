// The library's one export: the block, for IID_IComponent only.
#include "modules/picbanner/picbanner.h"

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Vantor::Picbanner, Vantor::IUIBlock>(iid, IID_IComponent, out);
}
