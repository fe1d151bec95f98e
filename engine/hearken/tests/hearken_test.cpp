// The control as a page meets it: the library loaded, the class factory asked
// for CheckPort, the methods called directly and through IDispatch; the port
// lookup against the fake engine's shared memory and the start-up command;
// registration into the registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/hearken/check_port.h"
#include "engine/hearken/port_lookup.h"
#include "platform/browser/page_control.h"
#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/file_mapping.h"
#include "public/base/guid.h"

namespace hearken {
namespace {

using GetClassObjectFn = HRESULT (*)(const GUID&, const GUID&, void**);
using NoArgsFn = HRESULT (*)();

// Fixture shared by every test below. The library is loaded once for the suite and its four
// exported entry points are kept in static fields. Each test starts and ends with the engine's
// registry key removed, so a StartUpPath left by one test never makes a later lookup run a
// command.
class HearkenModule : public ::testing::Test {
protected:
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than partway
    // through a test. The ASSERT only leaves this static function, so SetUp checks
    // get_class_object_ again to stop each test when loading failed.
    static void SetUpTestSuite() {
        library_ = dlopen(HEARKEN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        // dlsym returns void*, so each export is cast to the signature the COM entry points use; a
        // missing export stays nullptr.
        get_class_object_ =
            reinterpret_cast<GetClassObjectFn>(dlsym(library_, "DllGetClassObject"));
        can_unload_ = reinterpret_cast<NoArgsFn>(dlsym(library_, "DllCanUnloadNow"));
        register_ = reinterpret_cast<NoArgsFn>(dlsym(library_, "DllRegisterServer"));
        unregister_ = reinterpret_cast<NoArgsFn>(dlsym(library_, "DllUnregisterServer"));
    }
    void SetUp() override {
        ASSERT_NE(get_class_object_, nullptr);
        // Deleting the key before the test gives every lookup the "no start-up command" state
        // unless the test writes one itself.
        RegDeleteKeyW(HKEY_CURRENT_USER, kEngineKey);
        // Far above what a start-up takes on a busy machine; a working start-up ends the wait.
        setenv("VT_HEARKEN_STARTUP_WAIT_MS", "90000", 1);
    }
    // Releases this fixture's handle on any section Publish made, then removes whatever
    // StartUpPath the test wrote.
    void TearDown() override {
        if (engine_section_ != nullptr)
            CloseHandle(engine_section_);
        RegDeleteKeyW(HKEY_CURRENT_USER, kEngineKey);
    }

    // Goes the way a page's host does: the class object for CLSID_CheckPort as IClassFactory, then
    // CreateInstance for ICheckPort with no outer object. EXPECT is used instead of ASSERT so the
    // helper can return a value; on any failure it returns nullptr, which the callers ASSERT on.
    // The factory is released at once, and the caller owns the one reference on the returned port.
    ICheckPort* Create() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get_class_object_(CLSID_CheckPort, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
                  S_OK);
        ICheckPort* port = nullptr;
        if (factory != nullptr) {
            EXPECT_EQ(
                factory->CreateInstance(nullptr, IID_ICheckPort, reinterpret_cast<void**>(&port)),
                S_OK);
            factory->Release();
        }
        return port;
    }
    // The engine's section as the engine makes it, `size` bytes with `port` at 650.
    void Publish(DWORD size, uint16_t port) {
        // The section is page-file backed and named, so the lookup finds it by kEngineSectionName.
        // The handle stays in engine_section_ because the section lives only while some handle is
        // open; unmapping the view below does not remove it.
        engine_section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                             kEngineSectionName);
        ASSERT_NE(engine_section_, nullptr);
        auto* view =
            static_cast<unsigned char*>(MapViewOfFile(engine_section_, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        // The port is written low byte first, so 0x1F90 puts 0x90 at 650 and 0x1F at 651, which
        // reads back as 8080. Sizes below 652 get no port bytes, which the lookup must treat as no
        // section.
        if (size >= 652) {
            view[650] = static_cast<unsigned char>(port & 0xFF);
            view[651] = static_cast<unsigned char>(port >> 8);
        }
        UnmapViewOfFile(view);
    }
    // The byte count normally includes the terminating NUL; with_nul=false leaves it out. For 260
    // characters that stores 520 bytes instead of 522, which tests how the lookup treats an
    // unterminated string.
    void SetStartUpPath(const std::wstring& text, bool with_nul = true) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kEngineKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"StartUpPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + (with_nul ? 1 : 0)) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    // Static inline, so the suite set-up fills them once and every test of the suite shares them.
    static inline void* library_ = nullptr;
    static inline GetClassObjectFn get_class_object_ = nullptr;
    static inline NoArgsFn can_unload_ = nullptr;
    static inline NoArgsFn register_ = nullptr;
    static inline NoArgsFn unregister_ = nullptr;
    // Per test: set by Publish and closed in TearDown, or earlier by a test that needs the section
    // gone.
    HANDLE engine_section_ = nullptr;
};

TEST_F(HearkenModule, CreatedThroughItsFactoryAndCalledAsAPageWould) {
    // DllCanUnloadNow follows the live object count: S_OK with none, S_FALSE while the port lives,
    // and S_OK again after its last Release.
    EXPECT_EQ(can_unload_(), S_OK);
    ICheckPort* port = Create();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(can_unload_(), S_FALSE);

    BSTR version = nullptr;
    EXPECT_EQ(port->GetVersion(&version), S_OK);
    EXPECT_EQ(std::wstring(version), L"1.0.1.3");
    SysFreeString(version);

    // 0x1F90 is 8080, the value both the direct call and the IDispatch call must return.
    Publish(1024, 0x1F90);
    LONG value = 0;
    EXPECT_EQ(port->CheckHttpServer(nullptr, &value), S_OK);
    EXPECT_EQ(value, 8080);

    // Through IDispatch: names to ids, then the call with a text argument.
    vt::browser::Variant result;
    // InvokeByName first maps the name to a dispatch id and then invokes it. The result must come
    // back as a VT_I4, the type a page script gets.
    EXPECT_EQ(vt::browser::InvokeByName(port, L"CheckHttpServer",
                                        {vt::browser::Variant::Text(L"127.0.0.1")}, result.get()),
              S_OK);
    EXPECT_EQ(result.type(), VT_I4);
    EXPECT_EQ(result.get()->lVal, 8080);
    vt::browser::Variant text;
    EXPECT_EQ(vt::browser::InvokeByName(port, L"GetVersion", {}, text.get()), S_OK);
    EXPECT_EQ(vt::browser::VariantText(text.get()), L"1.0.1.3");
    // An unknown name fails at the name-to-id step with DISP_E_UNKNOWNNAME.
    EXPECT_EQ(vt::browser::InvokeByName(port, L"Nothing", {}, text.get()), DISP_E_UNKNOWNNAME);

    port->Release();
    EXPECT_EQ(can_unload_(), S_OK);
}

TEST_F(HearkenModule, ServesItsInterfacesAndOnlyTheUntrustedCallerSafety) {
    ICheckPort* port = Create();
    ASSERT_NE(port, nullptr);
    struct Case {
        GUID iid;
        bool served;
    };
    // Each interface the control serves must answer S_OK. IClassFactory belongs to the class
    // object and not to the instance, so it must fail. Every pointer that was handed out is
    // released so the object's count stays balanced.
    for (Case c : {Case{IID_IUnknown, true}, Case{IID_IDispatch, true}, Case{IID_ICheckPort, true},
                   Case{IID_ISupportErrorInfo, true}, Case{IID_IConnectionPointContainer, true},
                   Case{IID_IObjectSafety, true}, Case{IID_IProvideClassInfo2, true},
                   Case{IID_IClassFactory, false}}) {
        void* out = nullptr;
        EXPECT_EQ(port->QueryInterface(c.iid, &out), c.served ? S_OK : E_NOINTERFACE)
            << Vantor::FormatGuid(c.iid).c_str();
        if (out != nullptr)
            static_cast<Vantor::IUnknown*>(out)->Release();
    }

    IObjectSafety* safety = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    DWORD supported = 0, enabled = 0;
    // Only INTERFACESAFE_FOR_UNTRUSTED_CALLER is offered. Enabling that bit succeeds, but asking
    // for INTERFACESAFE_FOR_UNTRUSTED_DATA, which is not offered, must return E_FAIL.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                INTERFACESAFE_FOR_UNTRUSTED_CALLER),
              S_OK);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                INTERFACESAFE_FOR_UNTRUSTED_DATA),
              E_FAIL);
    safety->Release();

    ISupportErrorInfo* errors = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    // Error info is claimed for ICheckPort only, so IDispatch answers S_FALSE.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ICheckPort), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    errors->Release();

    IConnectionPointContainer* points = nullptr;
    ASSERT_EQ(
        port->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)),
        S_OK);
    IConnectionPoint* point = nullptr;
    // The container gives a point only for the event interface _ICheckPortEvents; any other IID
    // gives CONNECT_E_NOCONNECTION.
    EXPECT_EQ(points->FindConnectionPoint(DIID__ICheckPortEvents, &point), S_OK);
    GUID events{};
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetConnectionInterface(&events), S_OK);
    EXPECT_EQ(events, DIID__ICheckPortEvents);
    point->Release();
    EXPECT_EQ(points->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
    points->Release();
    port->Release();
}

TEST_F(HearkenModule, AggregatesOnlyThroughTheInnerUnknown) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        get_class_object_(CLSID_CheckPort, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    // A stub controlling unknown on the stack. It answers every QueryInterface with itself and
    // only counts references, never deleting, so the test can see where the inner object
    // delegates.
    struct Outer : Vantor::IUnknown {
        HRESULT QueryInterface(const GUID&, void** out) override {
            *out = this;
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        ULONG refs = 1;
    } outer;
    void* out = nullptr;
    // COM allows only IUnknown to be asked for when an outer object is given. Any other IID must
    // fail with CLASS_E_NOAGGREGATION and leave the output null.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ICheckPort, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), S_OK);
    auto* inner = static_cast<Vantor::IUnknown*>(out);
    ICheckPort* port = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ICheckPort, reinterpret_cast<void**>(&port)), S_OK);
    // The port's own IUnknown answers for the outer object.
    void* through = nullptr;
    // The port's interfaces delegate to the controlling unknown, so IUnknown from the port is
    // &outer and not the inner object.
    EXPECT_EQ(port->QueryInterface(IID_IUnknown, &through), S_OK);
    EXPECT_EQ(through, &outer);
    inner->Release();
    // A CLSID the library does not implement gets CLASS_E_CLASSNOTAVAILABLE from its class-object
    // export.
    EXPECT_EQ(get_class_object_(IID_IDispatch, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    factory->Release();
}

TEST_F(HearkenModule, RegistrationWritesTheClassAndUnregistrationKeepsTheRoots) {
    ASSERT_EQ(register_(), S_OK);
    const std::wstring clsid_key = L"CLSID\\" + Vantor::FormatGuid(CLSID_CheckPort);
    // Reads one string value under HKEY_CLASSES_ROOT, where a null name means the key's default
    // value. It returns "<missing>" when the key cannot be opened and "<no value>" when the key
    // exists but the value does not; size is in bytes, not characters.
    auto text = [](const std::wstring& key, const wchar_t* name) {
        wchar_t value[1024] = {};
        DWORD size = sizeof value;
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return std::wstring(L"<missing>");
        LSTATUS status =
            RegQueryValueExW(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(opened);
        return status == ERROR_SUCCESS ? std::wstring(value) : std::wstring(L"<no value>");
    };
    EXPECT_EQ(text(clsid_key, nullptr), L"CheckPort Class");
    EXPECT_EQ(text(clsid_key + L"\\ProgID", nullptr), L"hearken.CheckPort.1");
    EXPECT_EQ(text(clsid_key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_NE(text(clsid_key + L"\\InprocServer32", nullptr).find(L"hearken.so"),
              std::wstring::npos);
    EXPECT_EQ(text(clsid_key + L"\\TypeLib", nullptr), Vantor::FormatGuid(LIBID_hearkenLib));
    // The Programmable key must exist, but only as a key with no default value, so the answer is
    // "<no value>" rather than "<missing>".
    EXPECT_EQ(text(clsid_key + L"\\Programmable", nullptr), L"<no value>");
    EXPECT_EQ(text(L"hearken.CheckPort\\CurVer", nullptr), L"hearken.CheckPort.1");
    EXPECT_EQ(text(L"AppID\\" + Vantor::FormatGuid(APPID_hearken), nullptr), L"hearken");

    ASSERT_EQ(unregister_(), S_OK);
    // Unregistration removes the class and ProgID keys but leaves the shared CLSID and AppID
    // roots, which other classes live under.
    EXPECT_EQ(text(clsid_key, nullptr), L"<missing>");
    EXPECT_EQ(text(L"hearken.CheckPort", nullptr), L"<missing>");
    EXPECT_NE(text(L"CLSID", nullptr), L"<missing>");
    EXPECT_NE(text(L"AppID", nullptr), L"<missing>");
}

// What a page's <object classid="clsid:..."> gets from the browser layer: nothing before the
// library is registered, the control once it is.
TEST_F(HearkenModule, ThePageControlModelCreatesItOnceRegistered) {
    // The assertion below shows that surrounding spaces and an upper-case "CLSID:" prefix still
    // give the same key FormatGuid makes for the class.
    const std::wstring classKey =
        vt::browser::ControlClassKey(L" CLSID:665a6f9a-b808-4bd5-9a1f-bee82999f1e9 ");
    ASSERT_EQ(classKey, Vantor::FormatGuid(CLSID_CheckPort));
    IDispatch* control = nullptr;
    ASSERT_EQ(unregister_(), S_OK);
    // Before registration the browser layer finds no class and reports REGDB_E_CLASSNOTREG.
    EXPECT_EQ(vt::browser::CreatePageControl(classKey, &control), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(register_(), S_OK);
    ASSERT_EQ(vt::browser::CreatePageControl(classKey, &control), S_OK);
    vt::browser::Variant version;
    EXPECT_EQ(vt::browser::InvokeByName(control, L"GetVersion", {}, version.get()), S_OK);
    EXPECT_EQ(vt::browser::VariantText(version.get()), L"1.0.1.3");
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    DWORD supported = 0;
    DWORD enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    // CreatePageControl has already switched on untrusted-caller safety when it hands the control
    // over.
    EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER) << "made safe before the page has it";
    safety->Release();
    control->Release();
    // Another class in the same library: the library has no such class.
    HKEY key = nullptr;
    // An invented CLSID registered as served by this same library. The library refuses it, so the
    // browser layer must pass on CLASS_E_CLASSNOTAVAILABLE and leave control null.
    const std::wstring other = L"{00000000-1111-2222-3333-444444444444}";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + other + L"\\InprocServer32").c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring library = vt::Utf8ToWideString(HEARKEN_PATH);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                   static_cast<DWORD>((library.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    EXPECT_EQ(vt::browser::CreatePageControl(other, &control), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(control, nullptr);
    // The subkey is deleted first because RegDeleteKeyW does not remove a key that still has
    // subkeys.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + other + L"\\InprocServer32").c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + other).c_str());
    // Unregistration leaves HKEY_CLASSES_ROOT without this class for the tests that follow.
    ASSERT_EQ(unregister_(), S_OK);
}

TEST_F(HearkenModule, PortLookupPasses) {
    // This calls the lookup function from port_lookup.h directly, not the COM method. -1 shows
    // whether each case writes the port.
    LONG port = -1;
    // Nothing published and no start-up command: the default, nothing started.
    EXPECT_EQ(CheckHttpServer(&port), S_FALSE);
    EXPECT_EQ(port, kDefaultPort);

    // A section too small to hold the port counts as missing.
    Publish(600, 0);
    // A 600-byte section is below the 652 bytes that hold the port, so the lookup returns the same
    // as with no section at all.
    EXPECT_EQ(CheckHttpServer(&port), S_FALSE);
    EXPECT_EQ(port, kDefaultPort);
    // The section is closed now so the start-up cases below see no section.
    CloseHandle(engine_section_);
    engine_section_ = nullptr;

    // The start-up command that cannot start: 0 at once.
    SetStartUpPath(L"\"/nonexistent/vantor engine\" -start");
    EXPECT_EQ(CheckHttpServer(&port), S_FALSE);
    // A start-up that fails gives 0 and not kDefaultPort, so a caller can tell a failed start from
    // nothing to start.
    EXPECT_EQ(port, 0);

    // 260 bytes without the final NUL is not run (the default follows).
    SetStartUpPath(std::wstring(260, L'x'), false);
    // A string that is not NUL-terminated within its stored bytes is not run, and the lookup falls
    // back to the default.
    EXPECT_EQ(CheckHttpServer(&port), S_FALSE);
    EXPECT_EQ(port, kDefaultPort);
}

TEST_F(HearkenModule, TheStartUpCommandStartsTheEngineAndTheSecondPassReadsItsPort) {
    vt::testing::TempDir temp;
    const std::string pid_file = temp.Native("engine.pid");
    // The fake engine detaches, serves 8123 and writes its pid to the file. The lookup runs this
    // command, waits up to the time set in SetUp, and reads the port on a later pass.
    SetStartUpPath(L"\"" + vt::Utf8ToWideString(FAKE_ENGINE_PATH) + L"\" --detach --port 8123 " +
                   L"--pid-file \"" + vt::Utf8ToWideString(pid_file) + L"\"");
    // The detached engine runs until it is ended, holding the test's output open (which ctest
    // waits for): it is ended however the test goes.
    struct EndEngine {
        // A reference to pid_file, which is declared before end_engine and so outlives it.
        const std::string& pid_file;
        // Runs on every exit from the test, including failed ASSERTs. If the pid file is missing
        // or holds no positive number, nothing is signalled.
        ~EndEngine() {
            std::ifstream pid_text(pid_file);
            pid_t pid = 0;
            if (pid_text >> pid && pid > 0)
                kill(pid, SIGTERM);
        }
    } end_engine{pid_file};
    LONG port = 0;
    EXPECT_EQ(CheckHttpServer(&port), S_OK);
    EXPECT_EQ(port, 8123);
    // The detached engine keeps its section.
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, kEngineSectionName);
    ASSERT_NE(section, nullptr);
    CloseHandle(section);
}

TEST(PortLookup, PassesFollowWhatTheSectionShows) {
    struct Case {
        std::vector<SectionRead> reads;
        LONG port;
        HRESULT result;
        size_t passes;
    };
    // Each SectionRead pair gives whether the section was read and the port it showed, one per
    // pass. Three reads of 0 end as port 0 with S_OK after 3 passes; a 0 followed by no section
    // ends at kDefaultPort after 2 passes; a 0 followed by 9000 ends at 9000 after 2 passes.
    const Case cases[] = {
        {{{true, 0}, {true, 0}, {true, 0}}, 0, S_OK, 3},
        {{{true, 0}, {false, {}}}, kDefaultPort, S_OK, 2},
        {{{true, 0}, {true, 9000}}, 9000, S_OK, 2},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        LONG port = -1;
        // The injected reader hands out one case entry per pass. A lookup that asked for more
        // passes than listed would make at() throw and fail the test, and next counts the passes
        // actually made.
        EXPECT_EQ(CheckHttpServer(&port, [&] { return c.reads.at(next++); }), c.result);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(next, c.passes);
    }
}

}  // namespace
}  // namespace hearken
