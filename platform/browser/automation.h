// The automation subset that page scripts and their hosts talk through: BSTR texts, VARIANT
// values, DISPPARAMS argument arrays and the IDispatch interface, with the layouts and result
// codes the system's code expects.
//
// Contract:
// - A BSTR points at its characters; the length in bytes is kept just before them and a NUL
//   follows. Every BSTR handed out is freed with SysFreeString (VariantClear frees those a
//   VARIANT owns). A null BSTR is the empty text.
// - IDispatch derives from the component model's IUnknown, so a component (the component
//   manager's script object) can be handed to a page as `window.external` directly.
// - VARIANT holds one value of the VT_* kinds below; VT_BYREF kinds point at the caller's value.
//
// Thread safety: the functions are thread-safe; a VARIANT or BSTR belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/core/guid.h"
#include "platform/core/unknown.h"

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using BSTR = OLECHAR*;
using DISPID = LONG;
using LCID = DWORD;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_INT = 22,
    VT_BYREF = 0x4000,
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr LCID LOCALE_USER_DEFAULT = 0x800;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x400;

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

inline constexpr GUID IID_NULL{};
inline constexpr GUID IID_IUnknown =
    vt::GuidFromString("{00000000-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IDispatch =
    vt::GuidFromString("{00020400-0000-0000-C000-000000000046}");

class IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        INT intVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
        vt::IUnknown* punkVal;
        VARIANT* pvarVal;
        VARIANT_BOOL* pboolVal;
        LONG* plVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // the arguments, last argument first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};

class IDispatch : public vt::IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, void** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const GUID& iid, LPOLESTR* names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, const GUID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

void VariantInit(VARIANT* value);
// Frees what the VARIANT owns (its BSTR, its interface reference) and empties it.
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

namespace vt::browser {

// A VARIANT that frees what it holds.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    ~Variant() { VariantClear(&value_); }

    static Variant Text(std::wstring_view text);
    static Variant Int4(LONG value);
    static Variant Int(INT value);
    static Variant Float(float value);
    static Variant Double(double value);
    static Variant Bool(bool value);

    VARIANT* get() { return &value_; }
    const VARIANT* get() const { return &value_; }
    VARTYPE type() const { return value_.vt; }

private:
    VARIANT value_;
};

// The text of a VT_BSTR (or VT_BYREF|VT_BSTR, or VT_BYREF|VT_VARIANT holding one); "" otherwise.
std::wstring VariantText(const VARIANT* value);
// Calls a method by name: GetIDsOfNames (one name), then Invoke with the arguments in the order
// the callee sees them (they are reversed into DISPPARAMS). An unknown name gives
// DISP_E_UNKNOWNNAME without an Invoke.
HRESULT InvokeByName(IDispatch* target, const std::wstring& name, const std::vector<Variant>& args,
                     VARIANT* result);

}  // namespace vt::browser
