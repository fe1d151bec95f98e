/*
 * Implements the CheckPort COM object, which can stand alone or be aggregated. An inner unknown
 * keeps the real reference count and answers QueryInterface, while every other interface forwards
 * IUnknown calls to the controlling object: the outer object when one is given, else that inner
 * unknown. Script calls arrive through GetIDsOfNames and Invoke, which reach GetVersion and
 * CheckHttpServer; CheckHttpServer hands over to the port lookup. An embedded connection point
 * keeps event sinks by cookie and borrows its owner's count. Each live object holds one module
 * lock from its constructor to its destructor.
 */
#include "engine/hearken/check_port.h"

#include <cwchar>
#include <map>
#include <new>

#include "engine/hearken/port_lookup.h"

namespace hearken {

// A function-local static, so the counter exists before any object or the factory first touches
// it. DllCanUnloadNow answers S_OK only while it reads zero.
std::atomic<long>& ModuleLockCount() {
    static std::atomic<long> count{0};
    return count;
}

namespace {

class CCheckPort;

// Has no count of its own: AddRef and Release go to the owner, so a caller holding the point keeps
// the whole object alive.
class EventsPoint final : public IConnectionPoint {
public:
    explicit EventsPoint(CCheckPort* owner) : owner_(owner) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint)
            return E_NOINTERFACE;
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(GUID* iid) override {
        if (iid == nullptr)
            return E_POINTER;
        *iid = DIID__ICheckPortEvents;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // Stores the sink's _ICheckPortEvents interface, with the reference QueryInterface added,
    // until Unadvise or ReleaseSinks. Cookies count up from 1.
    HRESULT Advise(Vantor::IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr)
            return E_POINTER;
        Vantor::IUnknown* events = nullptr;
        if (sink->QueryInterface(DIID__ICheckPortEvents, reinterpret_cast<void**>(&events)) !=
                S_OK ||
            events == nullptr)
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++next_cookie_;
        sinks_[*cookie] = events;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        auto it = sinks_.find(cookie);
        if (it == sinks_.end())
            return CONNECT_E_NOCONNECTION;
        it->second->Release();
        sinks_.erase(it);
        return S_OK;
    }
    HRESULT EnumConnections(void** out) override {
        if (out != nullptr)
            *out = nullptr;
        return E_NOTIMPL;
    }
    void ReleaseSinks() {
        for (auto& [cookie, sink] : sinks_)
            sink->Release();
        sinks_.clear();
    }

private:
    CCheckPort* owner_;
    DWORD next_cookie_ = 0;
    std::map<DWORD, Vantor::IUnknown*> sinks_;
};

class CCheckPort final : public ICheckPort,
                         public ISupportErrorInfo,
                         public IConnectionPointContainer,
                         public IObjectSafety,
                         public IProvideClassInfo2 {
public:
    // The count starts at zero, so the creator must AddRef through Inner first. Members initialise
    // in declaration order, so inner_ exists before controlling_ may point at it.
    explicit CCheckPort(Vantor::IUnknown* outer)
        : inner_(this), controlling_(outer != nullptr ? outer : &inner_), point_(this) {
        ++ModuleLockCount();
    }
    // Sinks are released before the lock count falls.
    ~CCheckPort() {
        point_.ReleaseSinks();
        --ModuleLockCount();
    }

    Vantor::IUnknown* Inner() { return &inner_; }

    // Every interface but the inner unknown answers for the controlling object.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        return controlling_->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return controlling_->AddRef(); }
    ULONG Release() override { return controlling_->Release(); }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, void** type_info) override {
        if (type_info != nullptr)
            *type_info = nullptr;
        return E_NOTIMPL;
    }
    // Only the first name is matched, ignoring case; later names such as parameter names get
    // DISPID_UNKNOWN. For example {"checkhttpserver"} yields id 2 and S_OK, while {"GetVersion",
    // "x"} yields 1 and DISPID_UNKNOWN with DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(const GUID&, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr)
            return E_POINTER;
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (i == 0 && names[0] != nullptr) {
                if (wcscasecmp(names[0], L"GetVersion") == 0)
                    ids[0] = DISPID_GetVersion;
                else if (wcscasecmp(names[0], L"CheckHttpServer") == 0)
                    ids[0] = DISPID_CheckHttpServer;
            }
            if (ids[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT Invoke(DISPID id, const GUID& iid, LCID, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO*, UINT* arg_error) override {
        if (iid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
            return DISP_E_MEMBERNOTFOUND;
        // A null params counts as no arguments, so GetVersion needs no DISPPARAMS.
        const UINT args = params != nullptr ? params->cArgs : 0;
        if (id == DISPID_GetVersion) {
            if (args != 0)
                return DISP_E_BADPARAMCOUNT;
            // The string passes to the result VARIANT's owner; with no result it is freed here.
            BSTR ver = nullptr;
            HRESULT hr = GetVersion(&ver);
            if (result != nullptr) {
                VariantInit(result);
                result->vt = VT_BSTR;
                result->bstrVal = ver;
            } else {
                SysFreeString(ver);
            }
            return hr;
        }
        if (id == DISPID_CheckHttpServer) {
            if (args != 1)
                return DISP_E_BADPARAMCOUNT;
            // Only the argument's type is checked, with any by-reference flag stripped: VT_I4
            // fails with argError 0, while a string, variant, empty or null passes. The lookup
            // then runs without it.
            const VARIANT* ip = &params->rgvarg[0];
            const VARTYPE kind = ip->vt & ~VT_BYREF;
            if (kind != VT_BSTR && kind != VT_VARIANT && kind != VT_EMPTY && kind != VT_NULL) {
                if (arg_error != nullptr)
                    *arg_error = 0;
                return DISP_E_TYPEMISMATCH;
            }
            // The port is returned as VT_I4 whatever the HRESULT, so S_FALSE still carries the
            // default or zero port.
            LONG port = 0;
            HRESULT hr = CheckHttpServer(nullptr, &port);
            if (result != nullptr) {
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = port;
            }
            return hr;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // ICheckPort
    HRESULT GetVersion(BSTR* ver) override {
        if (ver == nullptr)
            return E_POINTER;
        *ver = SysAllocString(L"1.0.1.3");
        return *ver != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CheckHttpServer(BSTR, LONG* var_port) override {
        return hearken::CheckHttpServer(var_port);
    }

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override {
        return iid == IID_ICheckPort ? S_OK : S_FALSE;
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(void** out) override {
        if (out != nullptr)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid != DIID__ICheckPortEvents)
            return CONNECT_E_NOCONNECTION;
        point_.AddRef();
        *out = &point_;
        return S_OK;
    }

    // IObjectSafety: only "safe for untrusted callers" is offered.
    HRESULT GetInterfaceSafetyOptions(const GUID& iid, DWORD* supported, DWORD* enabled) override {
        if (supported == nullptr || enabled == nullptr)
            return E_POINTER;
        *supported = *enabled = 0;
        if (!Serves(iid))
            return E_NOINTERFACE;
        *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        *enabled = safety_;
        return S_OK;
    }
    // Any mask bit other than the untrusted-caller flag fails with E_FAIL. Bits outside the mask
    // keep their value: from 0, mask and enabled both set to the flag enable it, and the same mask
    // with enabled 0 clears it.
    HRESULT SetInterfaceSafetyOptions(const GUID& iid, DWORD mask, DWORD enabled) override {
        if (!Serves(iid))
            return E_NOINTERFACE;
        if ((mask & ~INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0)
            return E_FAIL;
        safety_ = (safety_ & ~mask) | (enabled & mask);
        return S_OK;
    }

    // IProvideClassInfo2
    HRESULT GetClassInfo(void** type_info) override {
        if (type_info != nullptr)
            *type_info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetGUID(DWORD kind, GUID* guid) override {
        if (guid == nullptr)
            return E_POINTER;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
            *guid = IID_NULL;
            return E_INVALIDARG;
        }
        *guid = DIID__ICheckPortEvents;
        return S_OK;
    }

    // Returns the inner unknown only for IID_IUnknown. Every other interface is one of the
    // object's own bases, whose AddRef goes to the controlling object.
    HRESULT InnerQueryInterface(const GUID& iid, void** out) {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown)
            *out = &inner_;
        else if (iid == IID_ICheckPort || iid == IID_IDispatch)
            *out = static_cast<ICheckPort*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *out = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IObjectSafety)
            *out = static_cast<IObjectSafety*>(this);
        else if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
            *out = static_cast<IProvideClassInfo2*>(this);
        else
            return E_NOINTERFACE;
        static_cast<Vantor::IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG InnerAddRef() { return ++references_; }
    // At zero the object deletes itself, which releases its sinks and the module lock.
    ULONG InnerRelease() {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    bool Serves(const GUID& iid) const {
        return iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICheckPort;
    }

    class InnerUnknown final : public Vantor::IUnknown {
    public:
        explicit InnerUnknown(CCheckPort* owner) : owner_(owner) {}
        HRESULT QueryInterface(const GUID& iid, void** out) override {
            return owner_->InnerQueryInterface(iid, out);
        }
        ULONG AddRef() override { return owner_->InnerAddRef(); }
        ULONG Release() override { return owner_->InnerRelease(); }

    private:
        CCheckPort* owner_;
    };

    InnerUnknown inner_;
    // The outer object when aggregated, else &inner_; never null.
    Vantor::IUnknown* controlling_;
    EventsPoint point_;
    std::atomic<ULONG> references_{0};
    DWORD safety_ = 0;
};

ULONG EventsPoint::AddRef() {
    return owner_->AddRef();
}
ULONG EventsPoint::Release() {
    return owner_->Release();
}
HRESULT EventsPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (out == nullptr)
        return E_POINTER;
    // Goes through the controlling QueryInterface, so an outer object decides what comes back.
    return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
}

}  // namespace

// Counts through the inner unknown: AddRef takes it from 0 to 1, a successful QueryInterface to 2,
// and Release back to 1, the caller's reference. If QueryInterface fails, Release takes it from 1
// to 0 and deletes the object.
HRESULT CreateCheckPort(Vantor::IUnknown* outer, const GUID& iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // An aggregated object can be handed to its outer object only as the inner IUnknown.
    if (outer != nullptr && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CCheckPort(outer);
    if (object == nullptr)
        return E_OUTOFMEMORY;
    Vantor::IUnknown* inner = object->Inner();
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
}

}  // namespace hearken
