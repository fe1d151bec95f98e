// The library's one export.
#include "folkbase/folkbase.h"

// Creates a Folkbase through CreateComObject and asks it for the requested interface.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Vantor::Parlo::Folkbase, Vantor::Parlo::IFolkbase>(
        iid, IID_IFolkbase, out);
}
