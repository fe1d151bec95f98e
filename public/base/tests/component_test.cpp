/*
 * Tests the reference-counted component wrapper, object creation and the component-library loader.
 * Local classes stand in for components: Counted counts destructions, NoMemory fails its
 * allocation, Block answers through its own lookup and RecordingManager captures registrations.
 * The ComObject tests follow the reference count step by step. The library tests load a test
 * component built for the suite, call its exports found with GetProcAddress, and check that
 * exceptions, logging and the system-paths record cross the library boundary. The last tests copy
 * that library under fixed names into temporary folders, to exercise the fixed-name loaders and
 * the case where no library is found.
 */
#include "public/base/component.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/core/debug_output.h"
#include "platform/core/module.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/hubroster.h"
#include "public/base/logger.h"
#include "public/base/tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using Vantor::ComObject;

// A GUID that no class here answers, used for the no-interface paths.
constexpr GUID kUnknownGuid = Vantor::GuidFromString("{00000000-1111-2222-3333-444444444444}");

// Counts destructions so the tests see exactly when an object goes.
class Counted : public Vantor::IComponent {
public:
    // Static and atomic, so one count is shared by all objects and threads; each test that checks
    // it resets it first.
    static inline std::atomic<int> destroyed{0};
    virtual ~Counted() { ++destroyed; }
    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    // Answers both the base unknown and the component GUID with the same IComponent pointer; on
    // any other GUID it leaves out untouched, and the first test expects out to be null
    // afterwards.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IComponent)) {
            *out = static_cast<Vantor::IComponent*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

// Allocation always fails, as when memory runs out.
class NoMemory : public Counted {
public:
    // Only the nothrow form is replaced; the creation test expects this null to come back as
    // E_OUTOFMEMORY rather than as an exception.
    static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
};

// AddRef and Release fixed at 1 keep this stack object alive whatever the code under test does; it
// records only the last name registered and unregistered.
class RecordingManager : public Vantor::IHubroster {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void LoadConfig(const std::wstring&) override {}
    void Shutdown() override {}
    void RegisterObject(const std::wstring& name, void* object) override {
        registered = name;
        registeredObject = object;
    }
    void UnregisterObject(const std::wstring& name) override { unregistered = name; }
    void* FindObject(const std::wstring&) override { return nullptr; }
    std::wstring registered, unregistered;
    void* registeredObject = nullptr;
};

TEST(ComObjectTest, QueryInterfaceRules) {
    Counted::destroyed = 0;
    auto* object = new ComObject<Counted>();
    // A null out pointer is rejected with E_INVALIDARG before any lookup.
    EXPECT_EQ(object->QueryInterface(IID_IComponent, nullptr), E_INVALIDARG);

    // A non-null sentinel shows that the failed query below writes null into out.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->QueryInterface(kUnknownGuid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Failed queries leave the count at its starting value of 1.
    EXPECT_EQ(object->RefCount(), 1);

    // 1 -> QI (2) -> Release (1) -> Release (0, destroyed).
    ASSERT_EQ(object->QueryInterface(IID_IVantorUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<Vantor::IComponent*>(object));
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(static_cast<Vantor::IUnknown*>(out)->Release(), 1u);
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(Counted::destroyed, 1);
}

// A UI block names its lookup QueryBlockInterface; it answers the three block GUIDs.
class Block : public Vantor::IUIBlock {
public:
    virtual ~Block() = default;
    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    DuiLib::CControlUI* CreateControl(const std::wstring&, DuiLib::CPaintManagerUI*,
                                      DuiLib::IDialogBuilderCallback*) override {
        return nullptr;
    }
    void Refresh() override {}
    // Named differently from InternalQueryInterface; the test shows that IID_IUIBlock is reached
    // through it while IID_IStatMgrArgs is refused.
    virtual HRESULT QueryBlockInterface(const GUID& iid, void** out) {
        return Vantor::LookUpUIBlock(this, iid, out);
    }
};

TEST(ComObjectTest, BlocksAnswerThroughTheirOwnLookup) {
    auto* block = new ComObject<Block>();
    void* out = nullptr;
    ASSERT_EQ(block->QueryInterface(IID_IUIBlock, &out), S_OK);
    EXPECT_EQ(out, static_cast<Vantor::IUIBlock*>(block));
    EXPECT_EQ(block->QueryInterface(IID_IStatMgrArgs, &out), E_NOINTERFACE);
    // The successful query added one reference, so it takes two releases to reach zero.
    EXPECT_EQ(block->Release(), 1u);
    EXPECT_EQ(block->Release(), 0u);
}

TEST(ComObjectTest, CountSurvivesManyThreadsAndDestroysOnce) {
    Counted::destroyed = 0;
    auto* object = new ComObject<Counted>();
    std::vector<std::thread> threads;
    // 8 threads each run 20000 balanced AddRef/Release pairs; any lost update would leave the
    // count away from 1 or destroy the object early.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(CreateComObjectTest, AcceptsExactlyOneGuidAndReportsNoMemory) {
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* out = sentinel;
    // The requested and offered GUIDs differ, so creation refuses without writing to out.
    EXPECT_EQ((Vantor::CreateComObject<Counted>(IID_IUIBlock, IID_IComponent, &out)),
              E_NOINTERFACE);
    EXPECT_EQ(out, sentinel);

    out = sentinel;
    // NoMemory's allocator returns null; out is set to null on that failure rather than left as
    // the sentinel.
    EXPECT_EQ((Vantor::CreateComObject<NoMemory>(IID_IComponent, IID_IComponent, &out)),
              E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);

    Counted::destroyed = 0;
    ASSERT_EQ((Vantor::CreateComObject<Counted>(IID_IComponent, IID_IComponent, &out)), S_OK);
    auto* component = static_cast<Vantor::IComponent*>(out);
    EXPECT_EQ(component->Release(), 0u);
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(StatMgrArgsTest, TwoInterfacesShareOneCount) {
    auto* args = new ComObject<Vantor::StatMgrArgs>();
    Vantor::IStatMgrArgs* stat = nullptr;
    ASSERT_EQ(args->QueryInterface(IID_IStatMgrArgs, reinterpret_cast<void**>(&stat)), S_OK);
    // Two different interface pointers share one count: the query made it 2, AddRef through stat
    // makes it 3, and Release through args brings it back to 2.
    EXPECT_NE(static_cast<void*>(stat), static_cast<void*>(static_cast<Vantor::IComponent*>(args)));
    EXPECT_EQ(args->RefCount(), 2);
    EXPECT_EQ(stat->AddRef(), 3u);
    EXPECT_EQ(args->Release(), 2u);

    // A fresh object reports empty texts and zero numbers.
    EXPECT_EQ(stat->GetProductCode(), L"");
    EXPECT_EQ(stat->GetModuleName(), L"");
    EXPECT_EQ(stat->GetExtraText(), L"");
    EXPECT_EQ(stat->GetNumber1(), 0);
    EXPECT_EQ(stat->GetNumber2(), 0);
    stat->SetProductCode(L"BKL");
    stat->SetModuleName(L"vezuzozezuv");
    stat->SetNumber2(7);
    EXPECT_EQ(stat->GetProductCode(), L"BKL");
    EXPECT_EQ(stat->GetModuleName(), L"vezuzozezuv");
    EXPECT_EQ(stat->GetNumber2(), 7);

    void* out = nullptr;
    // Querying through the second interface returns the IComponent pointer and adds a reference,
    // which the Release after it takes back to 2.
    ASSERT_EQ(stat->QueryInterface(IID_IComponent, &out), S_OK);
    EXPECT_EQ(out, static_cast<Vantor::IComponent*>(args));
    EXPECT_EQ(stat->Release(), 2u);

    RecordingManager manager;
    // Initialize registers the IComponent pointer under a fixed name, and Uninitialize unregisters
    // the same name.
    args->Initialize(&manager, nullptr);
    args->Uninitialize(&manager);
    EXPECT_EQ(manager.registered, L"StatMgrArgs");
    EXPECT_EQ(manager.registeredObject, static_cast<Vantor::IComponent*>(args));
    EXPECT_EQ(manager.unregistered, L"StatMgrArgs");

    // Drops the AddRef made through stat and then the original reference; the last release reaches
    // 0.
    EXPECT_EQ(stat->Release(), 1u);
    EXPECT_EQ(args->Release(), 0u);
}

using TestCountFunc = int (*)();
using TestThrowFunc = void (*)();

TEST(ComponentLibraryTest, RoundTripAcrossDlopen) {
    Vantor::ComponentLibrary library;
    // ASSERT stops the test when the built test library cannot be loaded.
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(VT_TEST_COMPONENT_PATH).c_str()));
    ASSERT_NE(library.module(), nullptr);
    auto destroyedCount = reinterpret_cast<TestCountFunc>(
        GetProcAddress(library.module(), "TestComponentDestroyedCount"));
    ASSERT_NE(destroyedCount, nullptr);
    // Destructions are compared against this starting value, because the library's counter may
    // already be above zero.
    int before = destroyedCount();

    // A block answers only IID_IComponent; the out pointer stays as the caller set it.
    void* sentinel = reinterpret_cast<void*>(0x42);
    void* out = sentinel;
    // The library's factory accepts only IID_IComponent.
    EXPECT_EQ(library.CreateObject(IID_IUIBlock, &out), E_NOINTERFACE);
    EXPECT_EQ(out, sentinel);

    out = nullptr;
    ASSERT_EQ(library.CreateObject(IID_IComponent, &out), S_OK);
    auto* component = static_cast<Vantor::IComponent*>(out);
    Vantor::IUIBlock* block = nullptr;
    // The component also answers IID_IUIBlock, which adds a reference to the same object.
    ASSERT_EQ(component->QueryInterface(IID_IUIBlock, reinterpret_cast<void**>(&block)), S_OK);

    // The library raises the family; the host catches the base by reference.
    bool caught = false;
    try {
        // A null manager throws from inside the library; the type name, message, file and line all
        // come from where the library raised it.
        block->Initialize(nullptr, nullptr);
    } catch (Vantor::Exception& e) {
        caught = true;
        EXPECT_EQ(e.GetTypeName(), L"Vantor::ArgumentNullException");
        EXPECT_EQ(e.GetMessageText(), L"manager");
        EXPECT_EQ(e.GetFile(), L".\\TestBlock");
        EXPECT_EQ(e.GetLine(), 13);
    }
    EXPECT_TRUE(caught);
    // EXPECT_THROW matches the derived type itself, not only the base.
    EXPECT_THROW(block->Refresh(), Vantor::NullException);

    auto throwSystem = reinterpret_cast<TestThrowFunc>(
        GetProcAddress(library.module(), "TestComponentThrowSystemError"));
    ASSERT_NE(throwSystem, nullptr);
    try {
        throwSystem();
        ADD_FAILURE() << "nothing thrown";
    } catch (Vantor::Exception& e) {
        // The system exception carries the error code it was raised with.
        EXPECT_EQ(e.GetErrorCode(), static_cast<int>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(e.GetTypeName(), L"Vantor::SystemException");
    }

    // Two references are held, one from creation and one from the block query, so the object
    // survives at 1 and is destroyed only at 0.
    EXPECT_EQ(block->Release(), 1u);
    EXPECT_EQ(destroyedCount(), before);
    EXPECT_EQ(component->Release(), 0u);
    EXPECT_EQ(destroyedCount(), before + 1);
}

using TestModuleDirFunc = const wchar_t* (*)();

TEST(ComponentLibraryTest, LibraryRecordDescribesTheLibrary) {
    // Inside a component library the system-paths record is the library's own.
    Vantor::ComponentLibrary library;
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(VT_TEST_COMPONENT_PATH).c_str()));
    auto moduleDir = reinterpret_cast<TestModuleDirFunc>(
        GetProcAddress(library.module(), "TestComponentModuleDir"));
    ASSERT_NE(moduleDir, nullptr);
    // The library reports its own folder, the canonical folder of the library file, rather than
    // the test program's folder.
    EXPECT_EQ(std::filesystem::path(vt::WideToUtf8String(moduleDir())),
              std::filesystem::canonical(VT_TEST_COMPONENT_PATH).parent_path());
}

using TestLogFunc = void (*)(const wchar_t*);

TEST(ComponentLibraryTest, LibraryLogsThroughTheProcessConfiguration) {
    // Captures and discards whatever the logger's first set-up prints, so the later capture sees
    // only the library's output.
    testing::internal::CaptureStdout();
    Vantor::GetLogger();  // the program configures logging first
    testing::internal::GetCapturedStdout();

    Vantor::ComponentLibrary library;
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(VT_TEST_COMPONENT_PATH).c_str()));
    auto logError =
        reinterpret_cast<TestLogFunc>(GetProcAddress(library.module(), "TestComponentLogError"));
    ASSERT_NE(logError, nullptr);
    std::vector<std::string> lines;
    // The hook collects debug-output lines; the previous hook is put back before the checks run.
    vt::DebugOutputHook previous =
        vt::SetDebugOutputHook([&](std::string_view text) { lines.emplace_back(text); });
    testing::internal::CaptureStdout();
    logError(L"from the library");
    std::string out = testing::internal::GetCapturedStdout();
    vt::SetDebugOutputHook(previous);
    // The library's first line neither configures log4cpp again nor reports a problem.
    EXPECT_EQ(out, "");
    // Exactly one line, holding the text as it was passed.
    EXPECT_EQ(lines, std::vector<std::string>{"from the library"});
}

TEST(ComponentLibraryTest, FixedNameFoundInItsFolder) {
    vt_test::TempDir dir;
    // The file is copied with a .so extension while Load is given the .dll name, and the test
    // expects that load to succeed.
    std::filesystem::copy_file(VT_TEST_COMPONENT_PATH, dir.path() / "Hubroster.so");
    Vantor::ComponentLibrary library;
    EXPECT_TRUE(library.Load((dir.wide() + L"\\Hubroster.dll").c_str()));
    EXPECT_NE(library.entry(), nullptr);
    // Unload clears both the module and the entry.
    library.Unload();
    EXPECT_EQ(library.module(), nullptr);
    EXPECT_EQ(library.entry(), nullptr);
}

TEST(ComponentLibraryTest, LoadersUseTheirFixedRelativeNames) {
    // An installation tree: bin/bookling holds the programs, public/ and bin/bookling/.. the
    // libraries the loaders name relative to it.
    vt_test::TempDir dir;
    const fs::path bin = dir.path() / "bin" / "bookling";
    fs::create_directories(bin);
    fs::create_directories(dir.path() / "bin" / "public");
    fs::copy_file(VT_TEST_COMPONENT_PATH, dir.path() / "bin" / "public" / "Setbook.so");
    fs::copy_file(VT_TEST_COMPONENT_PATH, bin / "Scriptcrate.so");
    // Both loaders resolve their fixed relative names against this folder; it is reset to null
    // right after loading.
    ASSERT_TRUE(SetDllDirectoryW(vt::Utf8ToWideString(bin.string()).c_str()));

    Vantor::ComponentLibrary setbook;
    Vantor::LoadSetbook(&setbook);
    Vantor::ComponentLibrary scriptcrate;
    Vantor::LoadScriptcrate(&scriptcrate);
    SetDllDirectoryW(nullptr);
    EXPECT_NE(setbook.entry(), nullptr);
    EXPECT_NE(scriptcrate.entry(), nullptr);
    // The two copies load as separate modules.
    EXPECT_NE(setbook.module(), scriptcrate.module());
}

TEST(ComponentLibraryTest, MissingLibraryLeavesBothFieldsNull) {
    // None of the outside libraries sits beside the test program.
    Vantor::ComponentLibrary setbook;
    Vantor::LoadSetbook(&setbook);
    EXPECT_EQ(setbook.module(), nullptr);
    EXPECT_EQ(setbook.entry(), nullptr);
    void* out = nullptr;
    // CreateObject on a library that never loaded fails with a negative HRESULT and leaves out
    // null.
    EXPECT_LT(setbook.CreateObject(IID_ISetbook, &out), 0);
    EXPECT_EQ(out, nullptr);

    Vantor::ComponentLibrary scriptcrate;
    Vantor::LoadScriptcrate(&scriptcrate);
    EXPECT_EQ(scriptcrate.entry(), nullptr);

    // GetHubroster returns one shared loader, non-null even when no library loaded, and the same
    // pointer on each call.
    Vantor::ComponentLibrary* hubroster = Vantor::GetHubroster();
    ASSERT_NE(hubroster, nullptr);
    EXPECT_EQ(hubroster->module(), nullptr);
    EXPECT_EQ(hubroster->entry(), nullptr);
    EXPECT_EQ(Vantor::GetHubroster(), hubroster);
    EXPECT_EQ(Vantor::CreateHubroster(), nullptr);  // no library: no manager
}

}  // namespace
