// The library's one export.
#include "outside/rowvault/rowvault_object.h"

// Builds a RowvaultObject through Vantor::CreateComObject, naming IID_IRowvault as the interface
// it is made for, and passes iid and out through unchanged.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<rowvault::RowvaultObject, Vantor::IRowvault>(iid, IID_IRowvault,
                                                                                out);
}
