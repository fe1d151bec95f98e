// The component model: interfaces with a GUID identity, one reference count per object, a
// lookup by interface GUID, and libraries that hand out their main object through one export,
// `CreateObject`.
//
// Contract:
// - Interfaces are abstract classes without virtual destructors; their operations are declared
//   in slot order, so an object made in one library is usable from another of our build.
// - `ComObject<T>` adds the one reference count to T. The count is atomic: `AddRef`/`Release`
//   may be called from any thread; the `Release` that reaches 0 destroys the object. The
//   creator owns the first reference (count 1).
// - `CreateComObject` is the body of every library's `CreateObject`: exactly one GUID is
//   accepted; running out of memory gives E_OUTOFMEMORY and a null object, never success.
// - `StatMgrArgs` is the argument object of the statistics event (two interfaces, one count).
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/core/win_types.h"
#include "platform/core/unknown.h"
#include "public/base/guid.h"

// Default visibility for what must be shared across dlopen'ed libraries (component libraries
// are built with hidden visibility).
#define VT_EXPORT __attribute__((visibility("default")))

// Declared here so the component model does not depend on the UI library.
namespace DuiLib {
class CPaintManagerUI;
class IDialogBuilderCallback;
class CControlUI;
}  // namespace DuiLib

inline constexpr GUID IID_IVantorUnknown =
    Vantor::GuidFromString("{D4F46887-7781-4B85-8696-2F083A322200}");
inline constexpr GUID IID_IComponent =
    Vantor::GuidFromString("{540AC71E-7CE2-4226-9CDF-185323FDEEFA}");
inline constexpr GUID IID_IUIBlock =
    Vantor::GuidFromString("{5E3B7D4F-0E3A-4121-9443-982DB49B895B}");
inline constexpr GUID IID_IHubroster =
    Vantor::GuidFromString("{D5CFC38C-D4DA-4DCF-805B-6E816430F5C0}");
inline constexpr GUID IID_IEventHandler =
    Vantor::GuidFromString("{6C578414-AA22-4086-A8F4-1294A48CDB04}");
inline constexpr GUID IID_IEventManager =
    Vantor::GuidFromString("{C72715F7-B4D5-44C7-A40C-021B8B0F2890}");
inline constexpr GUID IID_IStatMgrArgs =
    Vantor::GuidFromString("{1EF90ED2-D25F-B287-7798-708D1306F2FA}");
inline constexpr GUID IID_IUserManager =
    Vantor::GuidFromString("{3956F189-B750-4BC3-B09E-4EE4C9709708}");
// One GUID, two layouts on two different objects.
inline constexpr GUID IID_IAppManager =
    Vantor::GuidFromString("{C6DE1C32-427C-7257-2F13-3C29325635EE}");
inline constexpr GUID IID_IAppUpdate = IID_IAppManager;
inline constexpr GUID IID_IAppArgs =
    Vantor::GuidFromString("{09628424-18D9-4E9C-9941-3E74F56211CC}");
inline constexpr GUID IID_IHttpService =
    Vantor::GuidFromString("{41314B88-646A-2388-38AE-0D3852A7D734}");
inline constexpr GUID IID_ISetbook =
    Vantor::GuidFromString("{84B8466A-FA61-4383-A0EA-487A74F3866B}");
inline constexpr GUID CLSID_Scriptcrate =
    Vantor::GuidFromString("{8E0636EA-AE15-4616-86CE-48009C86FC05}");

namespace Vantor {

class IHubroster;  // the component manager's interface, declared with the manager

using vt::IUnknown;  // platform/core/unknown.h

class IComponent : public IUnknown {
public:
    // `reserved` is never read.
    virtual void Initialize(IHubroster* manager, void* reserved) = 0;
    virtual void Uninitialize(IHubroster* manager) = 0;

protected:
    ~IComponent() = default;
};

class IUIBlock : public IComponent {
public:
    virtual DuiLib::CControlUI* CreateControl(const std::wstring& name,
                                              DuiLib::CPaintManagerUI* paintManager,
                                              DuiLib::IDialogBuilderCallback* callback) = 0;
    virtual void Refresh() = 0;

protected:
    ~IUIBlock() = default;
};

// Base of event-argument interfaces; no operation of its own.
class IEventArgs : public IUnknown {
protected:
    ~IEventArgs() = default;
};

class IEventHandler : public IUnknown {
public:
    // `reserved` is never read.
    virtual bool OnEvent(const std::wstring& eventName, void* reserved, IEventArgs* args) = 0;

protected:
    ~IEventHandler() = default;
};

// The lookup of a UI block (its QueryBlockInterface): the GUIDs of the block's interface
// chain give the block itself, adding no reference; any other GUID E_NOINTERFACE.
inline HRESULT LookUpUIBlock(IUIBlock* block, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IComponent) ||
        IsEqualGUID(iid, IID_IUIBlock)) {
        *out = block;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Signature of the one export of every component library.
using CreateObjectFunc = HRESULT (*)(const GUID& iid, void** out);

namespace internal {

// The one reference count of an object: interlocked, starts at 1; a copy takes the value.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount& other) : value_(other.value_.load()) {}
    RefCount& operator=(const RefCount&) = delete;
    ULONG Increment() { return static_cast<ULONG>(value_.fetch_add(1) + 1); }
    // The new count; the caller destroys the object at 0.
    int32_t Decrement() { return value_.fetch_sub(1) - 1; }
    int32_t value() const { return value_.load(); }

private:
    std::atomic<int32_t> value_{1};
};

// QueryInterface over a lookup that adds no reference: null out -> E_INVALIDARG; a GUID the
// lookup refuses -> E_NOINTERFACE with *out null; success adds one reference.
template <class Self>
HRESULT QueryThroughLookup(Self* self, const GUID& iid, void** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    HRESULT hr;
    // UI blocks name their lookup QueryBlockInterface; every other class InternalQueryInterface.
    if constexpr (requires { self->QueryBlockInterface(iid, out); })
        hr = self->QueryBlockInterface(iid, out);
    else
        hr = self->InternalQueryInterface(iid, out);
    if (hr >= 0 && *out != nullptr) {
        self->AddRef();
        return hr;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Release over the object's count: destroys the object when the count reaches 0.
template <class Self>
ULONG ReleaseThroughCount(Self* self, RefCount& count) {
    int32_t n = count.Decrement();
    if (n == 0) {
        delete self;
        return 0;
    }
    return static_cast<ULONG>(n);
}

}  // namespace internal

// T derives from its interfaces, leaves the three IUnknown operations open and provides
//   virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);  // adds no reference
//   (UI blocks: QueryBlockInterface with the same signature)
//   virtual ~T();
// ComObject<T> fills in QueryInterface/AddRef/Release over one count that starts at 1.
template <class T>
class ComObject final : public T {
public:
    template <class... Args>
    explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        return internal::QueryThroughLookup(this, iid, out);
    }
    ULONG AddRef() override { return count_.Increment(); }
    ULONG Release() override { return internal::ReleaseThroughCount(this, count_); }

    // For tests and diagnostics only.
    int32_t RefCount() const { return count_.value(); }

private:
    internal::RefCount count_;
};

// The body of a library's `CreateObject`: accepts exactly `accepted`; any other GUID gives
// E_NOINTERFACE with *out untouched. The object is handed out as its interface I (the first
// interface of T) with count 1 and no QueryInterface.
template <class T, class I = T>
HRESULT CreateComObject(const GUID& iid, const GUID& accepted, void** out) {
    if (!IsEqualGUID(iid, accepted))
        return E_NOINTERFACE;
    if (out == nullptr)
        return E_INVALIDARG;
    ComObject<T>* object = nullptr;
    try {
        object = new (std::nothrow) ComObject<T>();
    } catch (const std::bad_alloc&) {
        object = nullptr;
    }
    if (object == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = static_cast<I*>(object);
    return S_OK;
}

class IStatMgrArgs : public IEventArgs {
public:
    virtual void SetProductCode(const std::wstring& value) = 0;
    virtual void SetNumber1(int value) = 0;
    virtual void SetModuleName(const std::wstring& value) = 0;
    virtual void SetNumber2(int value) = 0;
    virtual void SetExtraText(const std::wstring& value) = 0;
    virtual std::wstring GetProductCode() = 0;
    virtual int GetNumber1() = 0;
    virtual std::wstring GetModuleName() = 0;
    virtual int GetNumber2() = 0;
    virtual std::wstring GetExtraText() = 0;

protected:
    ~IStatMgrArgs() = default;
};

// Statistics-event arguments; create as ComObject<StatMgrArgs>. Not thread-safe beyond the count.
class StatMgrArgs : public IComponent, public IStatMgrArgs {
public:
    StatMgrArgs() = default;
    virtual ~StatMgrArgs() = default;

    // IComponent: registers / unregisters "StatMgrArgs" with the manager (null manager: nothing).
    void Initialize(IHubroster* manager, void* reserved) override;
    void Uninitialize(IHubroster* manager) override;

    void SetProductCode(const std::wstring& value) override { productCode_ = value; }
    void SetNumber1(int value) override { number1_ = value; }
    void SetModuleName(const std::wstring& value) override { moduleName_ = value; }
    void SetNumber2(int value) override { number2_ = value; }
    void SetExtraText(const std::wstring& value) override { extraText_ = value; }
    std::wstring GetProductCode() override { return productCode_; }
    int GetNumber1() override { return number1_; }
    std::wstring GetModuleName() override { return moduleName_; }
    int GetNumber2() override { return number2_; }
    std::wstring GetExtraText() override { return extraText_; }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::wstring productCode_;
    int32_t number1_ = 0;
    std::wstring moduleName_;
    int32_t number2_ = 0;
    std::wstring extraText_;
};

}  // namespace Vantor
