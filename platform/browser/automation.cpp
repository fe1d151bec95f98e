/*
 * Implements the BSTR and VARIANT helpers declared beside it on top of the C heap, and the Variant
 * wrapper and name-based dispatch call built on them. A BSTR is one heap block holding a 32-bit
 * byte count, then the characters and a NUL. The pointer handed out is past the count, so
 * SysFreeString and SysStringLen step back to it through LengthSlot. VariantClear releases what a
 * VARIANT owns according to its vt, and VariantCopy deep-copies a BSTR and adds a reference for
 * interfaces. Variant pairs the two so that each copy owns its own value.
 */
#include "platform/browser/automation.h"

#include <cstdlib>
#include <cstring>

namespace {

// The byte length sits in the 32 bits before the characters, as in every BSTR.
uint32_t* LengthSlot(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The block holds the count slot, length characters and one more for the NUL; length 3 with a
    // 4-byte wchar_t gives 4 + 16 = 20 bytes. Widening to size_t before adding 1 keeps the sum
    // from wrapping in UINT. The size is then rounded up to a multiple of the alignment, as
    // aligned_alloc requires.
    std::size_t bytes = sizeof(uint32_t) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
    // The characters must be aligned for wchar_t: the block starts at a 16-byte boundary, the
    // length slot fills the first 4 bytes.
    void* block = std::aligned_alloc(
        alignof(OLECHAR), (bytes + alignof(OLECHAR) - 1) / alignof(OLECHAR) * alignof(OLECHAR));
    if (!block)
        return nullptr;
    *static_cast<uint32_t*>(block) = static_cast<uint32_t>(length * sizeof(OLECHAR));
    BSTR chars = reinterpret_cast<BSTR>(static_cast<char*>(block) + sizeof(uint32_t));
    // A null text still gives length characters, all zero, followed by the terminating NUL.
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = L'\0';
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(LengthSlot(text));
}

UINT SysStringLen(BSTR text) {
    // A null BSTR is the empty text, so its length is 0 without reading memory.
    return text ? *LengthSlot(text) / sizeof(OLECHAR) : 0;
}

void VariantInit(VARIANT* value) {
    std::memset(value, 0, sizeof(VARIANT));
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value)
        return E_INVALIDARG;
    // Only a BSTR and the two interface kinds own anything. Numbers and VT_BYREF kinds, which
    // point at the caller's storage, are left alone before the VARIANT is reset.
    switch (value->vt) {
        case VT_BSTR:
            SysFreeString(value->bstrVal);
            break;
        case VT_DISPATCH:
            if (value->pdispVal)
                value->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (value->punkVal)
                value->punkVal->Release();
            break;
        default:
            break;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (!destination || !source)
        return E_INVALIDARG;
    // Copying onto itself returns before the clear; clearing first would free the value that is
    // about to be copied.
    if (destination == source)
        return S_OK;
    VariantClear(destination);
    *destination = *source;
    switch (source->vt) {
        case VT_BSTR:
            destination->bstrVal =
                source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal))
                                : nullptr;
            break;
        case VT_DISPATCH:
            if (source->pdispVal)
                source->pdispVal->AddRef();
            break;
        case VT_UNKNOWN:
            if (source->punkVal)
                source->punkVal->AddRef();
            break;
        default:
            break;
    }
    return S_OK;
}

namespace vt::browser {

Variant::Variant(const Variant& other) {
    VariantInit(&value_);
    // value_ is emptied first so that VariantCopy's clear finds nothing to free in the
    // uninitialised member.
    VariantCopy(&value_, &other.value_);
}

Variant& Variant::operator=(const Variant& other) {
    // Self-assignment is left to VariantCopy's same-pointer check, and the old value is freed by
    // its clear.
    VariantCopy(&value_, &other.value_);
    return *this;
}

Variant Variant::Text(std::wstring_view text) {
    Variant v;
    v.value_.vt = VT_BSTR;
    // Exactly text.size() characters are copied, so the view need not be NUL-terminated.
    v.value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

Variant Variant::Int4(LONG value) {
    Variant v;
    v.value_.vt = VT_I4;
    v.value_.lVal = value;
    return v;
}

Variant Variant::Int(INT value) {
    Variant v;
    v.value_.vt = VT_INT;
    v.value_.intVal = value;
    return v;
}

Variant Variant::Float(float value) {
    Variant v;
    v.value_.vt = VT_R4;
    v.value_.fltVal = value;
    return v;
}

Variant Variant::Double(double value) {
    Variant v;
    v.value_.vt = VT_R8;
    v.value_.dblVal = value;
    return v;
}

Variant Variant::Bool(bool value) {
    Variant v;
    v.value_.vt = VT_BOOL;
    v.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

std::wstring VariantText(const VARIANT* value) {
    if (!value)
        return {};
    if (value->vt == VT_BSTR)
        return value->bstrVal ? std::wstring(value->bstrVal, SysStringLen(value->bstrVal))
                              : std::wstring();
    // A by-reference BSTR is read through its pointer, and a by-reference VARIANT recurses into
    // the value it points at.
    if (value->vt == (VT_BYREF | VT_BSTR))
        return value->pbstrVal && *value->pbstrVal
                   ? std::wstring(*value->pbstrVal, SysStringLen(*value->pbstrVal))
                   : std::wstring();
    if (value->vt == (VT_BYREF | VT_VARIANT))
        return VariantText(value->pvarVal);
    return {};
}

HRESULT InvokeByName(IDispatch* target, const std::wstring& name, const std::vector<Variant>& args,
                     VARIANT* result) {
    if (!target)
        return E_POINTER;
    std::wstring copy = name;
    LPOLESTR names[1] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    // Arguments are reversed: args {a, b} become rgvarg {b, a}.
    std::vector<VARIANT> reversed(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        reversed[args.size() - 1 - i] = *args[i].get();  // lent: the caller keeps ownership
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    UINT argError = 0;
    // The call passes no named arguments, locale 0 and no EXCEPINFO; result is passed through as
    // the caller gave it.
    return target->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, &argError);
}

}  // namespace vt::browser
