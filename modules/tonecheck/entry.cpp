// The library's one export.
#include "modules/tonecheck/sound_test.h"

// Hands IID_ISOUNDTEST to CreateComObject as the one identifier served, returning the object as
// ISOUNDTEST.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Vantor::impl, Vantor::ISOUNDTEST>(iid, IID_ISOUNDTEST, out);
}
