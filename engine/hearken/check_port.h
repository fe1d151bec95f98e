// The script-facing control `CheckPort` (class CCheckPort): the dual interface
// `ICheckPort` (GetVersion, CheckHttpServer) with its dispatch names, error
// information for `ICheckPort`, one connection point for `_ICheckPortEvents`
// (which declares no events), scripting safety for untrusted callers only and
// class information. It may be aggregated: with an outer object every
// interface but the inner IUnknown delegates to the outer one.
//
// Marked safe for untrusted callers on purpose: any page may learn the port
// and make the engine start; no page input reaches the start-up command.
//
// Thread safety: apartment object, used on the thread that created it.
// Ownership: reference counted; the module's lock count holds the library
// while objects live.
#pragma once

#include <atomic>

#include "platform/browser/com_server.h"
#include "public/base/component.h"
#include "public/base/guid.h"

namespace hearken {

inline constexpr GUID CLSID_CheckPort =
    Vantor::GuidFromString("{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}");
inline constexpr GUID IID_ICheckPort =
    Vantor::GuidFromString("{7B12737C-7AD7-4F85-956D-F4E86D1BAD24}");
inline constexpr GUID DIID__ICheckPortEvents =
    Vantor::GuidFromString("{B714A55B-0DCF-43F4-920F-F41716C21124}");
inline constexpr GUID LIBID_hearkenLib =
    Vantor::GuidFromString("{F1741B1D-C99E-46BB-8C2A-409A6E04BEA4}");
inline constexpr GUID APPID_hearken =
    Vantor::GuidFromString("{CFA85A6A-FCED-428A-8B50-5757B422BC82}");

inline constexpr DISPID DISPID_GetVersion = 1;
inline constexpr DISPID DISPID_CheckHttpServer = 2;

class ICheckPort : public IDispatch {
public:
    virtual HRESULT GetVersion(BSTR* ver) = 0;
    virtual HRESULT CheckHttpServer(BSTR ip, LONG* var_port) = 0;

protected:
    ~ICheckPort() = default;
};

// The module's count of live objects and server locks.
std::atomic<long>& ModuleLockCount();

// Creates a CCheckPort as the class factory does (CLASS_E_NOAGGREGATION for an
// outer object asked for anything but IID_IUnknown).
HRESULT CreateCheckPort(Vantor::IUnknown* outer, const GUID& iid, void** out);

}  // namespace hearken
