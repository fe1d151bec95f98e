// The exports of the hearken library: the class factory for CheckPort, the
// unload answer, and the registration of the class, its ProgIDs, its type
// library entry and the application id under HKEY_CLASSES_ROOT.
//
// Interface proxies are not needed without out-of-process COM: their part of
// each export answers as an empty proxy/stub module would.
#include <string>
#include <vector>

#include "engine/hearken/check_port.h"
#include "platform/core/module.h"
#include "platform/core/registry.h"
#include "public/base/guid.h"

// Gives the Dll entry points C names visible outside the shared object, so dlsym and the loader
// find them by their plain names.
#define HEARKEN_EXPORT extern "C" __attribute__((visibility("default")))

namespace hearken {
namespace {

// One static factory that is never deleted; AddRef and Release only move the module's lock count
// and return its new value.
class ClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The one factory lives as long as the library; its references hold the
    // module as server locks do.
    ULONG AddRef() override { return static_cast<ULONG>(++ModuleLockCount()); }
    ULONG Release() override { return static_cast<ULONG>(--ModuleLockCount()); }
    HRESULT CreateInstance(Vantor::IUnknown* outer, const GUID& iid, void** out) override {
        return CreateCheckPort(outer, iid, out);
    }
    // Each LockServer(TRUE) needs a matching LockServer(FALSE) before DllCanUnloadNow can answer
    // S_OK.
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++ModuleLockCount();
        else
            --ModuleLockCount();
        return S_OK;
    }
};

ClassFactory g_factory;

std::wstring ModuleFile() {
    // A static inside this library locates the loaded module, so the path is the library's own,
    // not the host program's.
    static const int anchor = 0;
    return vt::ModulePath(vt::ModuleFromAddress(&anchor));
}

LSTATUS SetText(HKEY root, const std::wstring& path, const wchar_t* name,
                const std::wstring& value) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    // The size counts the terminating NUL, as REG_SZ data carries it; the key is created first if
    // missing.
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status;
}

LSTATUS MakeKey(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    return status;
}

// Removes a key with everything below it; a missing key is no failure.
LSTATUS DeleteTree(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    // A key that is not there counts as already deleted, so unregistering twice succeeds.
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    std::vector<std::wstring> children;
    // Child names are gathered and the key closed before recursing, so deleting below does not
    // disturb the enumeration. It stops at the first error, normally the end of the list.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD size = 256;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name, size);
    }
    RegCloseKey(key);
    for (const std::wstring& child : children) {
        status = DeleteTree(root, path + L"\\" + child);
        if (status != ERROR_SUCCESS)
            return status;
    }
    // Children go first because RegDeleteKeyW removes only a key without subkeys.
    status = RegDeleteKeyW(root, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

HRESULT FromStatus(LSTATUS status) {
    // Puts the Win32 code in the low word with the failure and Win32 facility bits:
    // ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    return status == ERROR_SUCCESS ? S_OK : static_cast<HRESULT>(0x80070000u | (status & 0xFFFFu));
}

const std::wstring kDescription = L"CheckPort Class";
const std::wstring kProgId = L"hearken.CheckPort.1";
const std::wstring kIndependentProgId = L"hearken.CheckPort";

// The module's script: the application id and the library's AppID link.
HRESULT RegisterModule() {
    const std::wstring appid = Vantor::FormatGuid(APPID_hearken);
    LSTATUS status = SetText(HKEY_CLASSES_ROOT, L"AppID\\" + appid, nullptr, L"hearken");
    // Links the library's file name to the AppID, only if the AppID key was written.
    if (status == ERROR_SUCCESS)
        status = SetText(HKEY_CLASSES_ROOT, L"AppID\\hearken.DLL", L"AppID", appid);
    return FromStatus(status);
}

// The class's script: ProgIDs, the CLSID key and the type library entry.
HRESULT RegisterClass() {
    const std::wstring clsid = Vantor::FormatGuid(CLSID_CheckPort);
    const std::wstring clsid_key = L"CLSID\\" + clsid;
    const std::wstring libid = Vantor::FormatGuid(LIBID_hearkenLib);
    struct Value {
        std::wstring key;
        const wchar_t* name;
        std::wstring data;
    };
    // Each entry writes one REG_SZ value; a null name writes the key's default value.
    // InprocServer32 and the TypeLib win32 entry both hold this library's path.
    const std::vector<Value> values = {
        {kProgId, nullptr, kDescription},
        {kProgId + L"\\CLSID", nullptr, clsid},
        {kIndependentProgId, nullptr, kDescription},
        {kIndependentProgId + L"\\CLSID", nullptr, clsid},
        {kIndependentProgId + L"\\CurVer", nullptr, kProgId},
        {clsid_key, nullptr, kDescription},
        {clsid_key + L"\\ProgID", nullptr, kProgId},
        {clsid_key + L"\\VersionIndependentProgID", nullptr, kIndependentProgId},
        {clsid_key + L"\\InprocServer32", nullptr, ModuleFile()},
        {clsid_key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsid_key, L"AppID", Vantor::FormatGuid(APPID_hearken)},
        {clsid_key + L"\\TypeLib", nullptr, libid},
        // The type library's own entry, as registering it would write.
        {L"TypeLib\\" + libid + L"\\1.0", nullptr, L"hearkenLib"},
        {L"TypeLib\\" + libid + L"\\1.0\\0\\win32", nullptr, ModuleFile()},
    };
    // Stops at the first failing write and leaves the earlier values in place.
    for (const Value& value : values) {
        LSTATUS status = SetText(HKEY_CLASSES_ROOT, value.key, value.name, value.data);
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
    }
    // Programmable is an empty marker key, so it is only created.
    return FromStatus(MakeKey(HKEY_CLASSES_ROOT, clsid_key + L"\\Programmable"));
}

HRESULT UnregisterAll() {
    const std::wstring clsid = Vantor::FormatGuid(CLSID_CheckPort);
    const std::wstring keys[] = {
        kProgId,
        kIndependentProgId,
        L"CLSID\\" + clsid,
        L"TypeLib\\" + Vantor::FormatGuid(LIBID_hearkenLib),
        L"AppID\\" + Vantor::FormatGuid(APPID_hearken),
        L"AppID\\hearken.DLL",
    };
    HRESULT result = S_OK;
    // Every key is tried even after a failure; the last failure is the one returned.
    for (const std::wstring& key : keys) {
        HRESULT hr = FromStatus(DeleteTree(HKEY_CLASSES_ROOT, key));
        if (hr != S_OK)
            result = hr;
    }
    return result;
}

}  // namespace
}  // namespace hearken

HEARKEN_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (clsid != hearken::CLSID_CheckPort)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Only the one class is served; the factory's QueryInterface adds the reference the caller
    // receives.
    return hearken::g_factory.QueryInterface(iid, out);
}

HEARKEN_EXPORT HRESULT DllCanUnloadNow() {
    return hearken::ModuleLockCount().load() == 0 ? S_OK : S_FALSE;
}

HEARKEN_EXPORT HRESULT DllRegisterServer() {
    // The class is registered only when the module's entries were written.
    HRESULT hr = hearken::RegisterModule();
    if (hr == S_OK)
        hr = hearken::RegisterClass();
    return hr;
}

HEARKEN_EXPORT HRESULT DllUnregisterServer() {
    return hearken::UnregisterAll();
}
