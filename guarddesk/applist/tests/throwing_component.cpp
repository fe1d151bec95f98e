// A component library whose CreateObject throws the exception family, for the downloader's
// failure road.
#include "public/base/component.h"
#include "public/base/exception.h"

extern "C" VT_EXPORT HRESULT CreateObject(const GUID&, void**) {
    throw Vantor::ExceptionImpl(L"ThrowingComponent", 42, L"no object");
}
