// The controls a page creates: `<object classid="clsid:...">` naming an in-process component
// registered on this machine gives the page an object whose methods its script calls, as the
// browser control of the suite's platform does for a page's ActiveX control.
//
// A class is registered under HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32", whose default
// value is the path of its library (as the library's DllRegisterServer writes it). Creating a
// control loads that library, asks its `DllGetClassObject` export for the class factory and
// creates the object for IDispatch. Only a control that declares itself safe for untrusted
// callers (IObjectSafety, INTERFACESAFE_FOR_UNTRUSTED_CALLER, which is then enabled on it) is
// handed to a page; others are released at once.
//
// Which pages may create controls is the engine's rule, the same as for `window.external`
// (browser_engine.h): only frames the site gives an external object to.
//
// Contract:
// - `ControlClassKey("clsid:665a6f9a-b808-4bd5-9a1f-bee82999f1e9")` (case-insensitive, blanks
//   around it and braces allowed) gives "{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}"; any other text
//   gives "".
// - `CreatePageControl(classKey, out)`: S_OK with one reference in `out`; REGDB_E_CLASSNOTREG when
//   the class or its library path is not registered; CLASS_E_CLASSNOTAVAILABLE when the library
//   does not load, has no `DllGetClassObject` or no such class; E_ACCESSDENIED for a control not
//   safe for scripting; the factory's error otherwise. A library stays loaded for the rest of the
//   process once one of its controls was made.
//
// Thread safety: the page's thread (the host window's); libraries load thread-safely.
#pragma once

#include <string>
#include <string_view>

#include "platform/browser/automation.h"

constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

namespace vt::browser {

std::wstring ControlClassKey(std::wstring_view classid);
HRESULT CreatePageControl(const std::wstring& classKey, IDispatch** out);

}  // namespace vt::browser
