// The COM server subset an in-process control needs beside the automation
// types: the class factory, the scripting-safety interface, connection points,
// class information and error-information support, with their identities and
// result numbers.
//
// There is no COM runtime: a host loads the control's library, asks its
// `DllGetClassObject` export for the class factory and creates objects
// through it, as CoCreateInstance would. Type libraries are not offered
// (GetTypeInfoCount answers 0, GetClassInfo E_NOTIMPL); names reach
// dispatch ids through GetIDsOfNames.
//
// Thread safety: apartment objects; each object is used on one thread.
#pragma once

#include "platform/browser/automation.h"

inline constexpr GUID IID_IClassFactory =
    vt::GuidFromString("{00000001-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IObjectSafety =
    vt::GuidFromString("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
inline constexpr GUID IID_IConnectionPointContainer =
    vt::GuidFromString("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IConnectionPoint =
    vt::GuidFromString("{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IProvideClassInfo =
    vt::GuidFromString("{B196B283-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IProvideClassInfo2 =
    vt::GuidFromString("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
inline constexpr GUID IID_ISupportErrorInfo =
    vt::GuidFromString("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x00000001;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x00000002;
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

class IClassFactory : public vt::IUnknown {
public:
    virtual HRESULT CreateInstance(vt::IUnknown* outer, const GUID& iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

class IObjectSafety : public vt::IUnknown {
public:
    virtual HRESULT GetInterfaceSafetyOptions(const GUID& iid, DWORD* supported,
                                              DWORD* enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(const GUID& iid, DWORD mask, DWORD enabled) = 0;

protected:
    ~IObjectSafety() = default;
};

class IConnectionPointContainer;

class IConnectionPoint : public vt::IUnknown {
public:
    virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    virtual HRESULT Advise(vt::IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(void** out) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public vt::IUnknown {
public:
    virtual HRESULT EnumConnectionPoints(void** out) = 0;
    virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

class IProvideClassInfo2 : public vt::IUnknown {
public:
    virtual HRESULT GetClassInfo(void** type_info) = 0;
    virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

class ISupportErrorInfo : public vt::IUnknown {
public:
    virtual HRESULT InterfaceSupportsErrorInfo(const GUID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};
