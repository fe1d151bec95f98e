/*
 * Gives each concrete exception class its type name and its interface lookup. Every lookup goes
 * through one shared template, which hands out the object for the base GUID or for the class's own
 * GUID and refuses every other GUID.
 */
#include "public/base/exception.h"

namespace Vantor {
namespace {

// The lookup every concrete class shares: the object itself for the base GUID and its own.
template <class Self>
HRESULT ServeOwnGuid(Self* self, const GUID& own, const GUID& iid, void** out) {
    // Both accepted GUIDs give the same pointer, cast through IUnknown, so a caller asking for
    // either one sees a single identity. The out pointer is written only on this branch.
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, own)) {
        *out = static_cast<IUnknown*>(self);
        return S_OK;
    }
    // Any other GUID is refused and *out is left as it was. That includes a parent's GUID:
    // SystemExceptionImpl asked for IID_Exception returns E_NOINTERFACE.
    return E_NOINTERFACE;
}

}  // namespace

// The type names are fixed texts that carry the namespace, one per concrete class.
std::wstring ExceptionImpl::GetTypeName() {
    return L"Vantor::Exception";
}
HRESULT ExceptionImpl::InternalQueryInterface(const GUID& iid, void** out) {
    return ServeOwnGuid(this, IID_Exception, iid, out);
}

std::wstring SystemExceptionImpl::GetTypeName() {
    return L"Vantor::SystemException";
}
HRESULT SystemExceptionImpl::InternalQueryInterface(const GUID& iid, void** out) {
    return ServeOwnGuid(this, IID_SystemException, iid, out);
}

std::wstring ArgumentExceptionImpl::GetTypeName() {
    return L"Vantor::ArgumentException";
}
HRESULT ArgumentExceptionImpl::InternalQueryInterface(const GUID& iid, void** out) {
    return ServeOwnGuid(this, IID_ArgumentException, iid, out);
}

std::wstring ArgumentNullExceptionImpl::GetTypeName() {
    return L"Vantor::ArgumentNullException";
}
HRESULT ArgumentNullExceptionImpl::InternalQueryInterface(const GUID& iid, void** out) {
    return ServeOwnGuid(this, IID_ArgumentNullException, iid, out);
}

std::wstring NullExceptionImpl::GetTypeName() {
    return L"Vantor::NullException";
}
HRESULT NullExceptionImpl::InternalQueryInterface(const GUID& iid, void** out) {
    return ServeOwnGuid(this, IID_NullException, iid, out);
}

}  // namespace Vantor
