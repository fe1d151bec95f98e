/*
 * Turns a page's `<object classid>` text into a registry class key and creates the control that
 * key names. ControlClassKey trims the text, checks the "clsid:" prefix and lets the GUID parser
 * vet the rest, then rewrites it in upper case inside braces. CreatePageControl parses that key
 * again and reads the library path registered for it. It then loads the library, gets a class
 * factory from its DllGetClassObject export and creates an IDispatch object, keeping it only if it
 * agrees to be safe for untrusted callers. Every failure returns an HRESULT with `*out` left null.
 */
#include "platform/browser/page_control.h"

#include <cwctype>

#include "platform/browser/com_server.h"
#include "platform/core/module.h"
#include "platform/core/registry.h"
#include "platform/core/guid.h"

namespace vt::browser {
namespace {

using GetClassObjectFunction = HRESULT (*)(const GUID& clsid, const GUID& iid, void** out);

// The default value of HKEY_CLASSES_ROOT "CLSID\<key>\InprocServer32" ("" when missing).
std::wstring RegisteredLibrary(const std::wstring& classKey) {
    HKEY key = nullptr;
    const std::wstring path = L"CLSID\\" + classKey + L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    wchar_t value[MAX_PATH * 4] = {};
    // One wchar_t is held back from the byte size, so a stored string that lacks its terminator
    // still ends at the zeroed last element.
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // Only string types are taken; another type or any read error gives "", which
    // CreatePageControl reports as an unregistered class.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return std::wstring(value);
}

// Asks the object to be safe for untrusted callers; true only when it agrees.
bool MadeSafeForScripting(IDispatch* control) {
    IObjectSafety* safety = nullptr;
    // Only an exact S_OK with a non-null pointer counts, so a success code such as S_FALSE is
    // treated as refusal.
    if (control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)) != S_OK ||
        !safety)
        return false;
    DWORD supported = 0;
    DWORD enabled = 0;
    // The option is set only after Get shows it is supported; mask and value both carry just this
    // bit, so the object's other options are left as they are.
    bool safe = safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled) == S_OK &&
                (supported & INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0 &&
                safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                  INTERFACESAFE_FOR_UNTRUSTED_CALLER) == S_OK;
    safety->Release();
    return safe;
}

}  // namespace

std::wstring ControlClassKey(std::wstring_view classid) {
    while (!classid.empty() && std::iswspace(classid.front()))
        classid.remove_prefix(1);
    while (!classid.empty() && std::iswspace(classid.back()))
        classid.remove_suffix(1);
    constexpr std::wstring_view kPrefix = L"clsid:";
    // The text must be longer than the prefix, so "clsid:" alone gives "".
    if (classid.size() <= kPrefix.size())
        return {};
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::towlower(classid[i]) != static_cast<wint_t>(kPrefix[i]))
            return {};
    }
    std::wstring_view text = classid.substr(kPrefix.size());
    GUID clsid{};
    if (!vt::guid_detail::Parse(text, clsid))
        return {};
    // A braced GUID is 38 characters and a bare one 36; stripping the braces makes both forms give
    // one key, e.g. "{665a6f9a-…}" becomes "665a6f9a-…" and then "{665A6F9A-…}".
    if (text.size() == 38)
        text = text.substr(1, 36);
    // The registry form: upper case, in braces.
    std::wstring key = L"{";
    for (wchar_t c : text)
        key += static_cast<wchar_t>(std::towupper(c));
    return key + L"}";
}

HRESULT CreatePageControl(const std::wstring& classKey, IDispatch** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    GUID clsid{};
    // The key is parsed again here, so text that is not a GUID, such as "..\..\x", never reaches
    // the registry path.
    if (!vt::guid_detail::Parse(std::wstring_view(classKey), clsid))
        return REGDB_E_CLASSNOTREG;
    const std::wstring library = RegisteredLibrary(classKey);
    if (library.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject
                     ? getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                     : CLASS_E_CLASSNOTAVAILABLE;
    // A success code other than S_OK, or S_OK with no factory, becomes CLASS_E_CLASSNOTAVAILABLE;
    // the library is freed because no object of it exists yet.
    if (hr != S_OK || !factory) {
        FreeLibrary(module);
        return FAILED(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
    }
    IDispatch* control = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
    // The factory is released whether or not creation worked; the interface returned to `control`
    // carries its own reference.
    factory->Release();
    if (FAILED(hr) || !control)
        return FAILED(hr) ? hr : E_NOINTERFACE;  // the library stays: the factory may live on
    // A refused control is released and E_ACCESSDENIED returned, while its library stays loaded.
    if (!MadeSafeForScripting(control)) {
        control->Release();
        return E_ACCESSDENIED;
    }
    *out = control;
    return S_OK;
}

}  // namespace vt::browser
