// A UI block library for the manager's tests. Built twice: as is, and with
// TEST_BLOCK_THROWS, where `CreateControl` always raises the exception family.
//
// Like the system's blocks it registers itself from `Initialize`, takes "WindowWnd" and removes
// that name; it also asks "UIBlockManager" for its own class while it is being made, which
// must give null rather than deadlock.
#include <atomic>

#include "public/base/component.h"
#include "public/base/exception.h"
#include "public/base/hubroster.h"

namespace {

// These counters are read through GetTestBlockCounts. They are atomic because the manager may
// make, initialize and end blocks from any thread.
std::atomic<int> created{0};
std::atomic<int> initialized{0};
std::atomic<int> uninitialized{0};
std::atomic<int> destroyed{0};
std::atomic<int> nestedGaveNull{0};
std::atomic<void*> windowSeen{nullptr};
// Its address, not its value, is what CreateControl returns and what GetTestBlockCounts reports as
// control, so a test can compare the two pointers.
int controlTag = 0;

class TestBlock : public Vantor::IUIBlock {
public:
    TestBlock() { ++created; }
    virtual ~TestBlock() { ++destroyed; }

    void Initialize(Vantor::IHubroster* manager, void*) override {
        if (manager == nullptr)
            throw Vantor::ArgumentNullExceptionImpl(L"TestBlock", __LINE__, L"manager");
        manager->RegisterObject(L"TestBlock", static_cast<Vantor::IUIBlock*>(this));
        // The lookup is recorded before the name is unregistered, so a test can check that
        // "WindowWnd" was visible during Initialize.
        windowSeen = manager->FindObject(L"WindowWnd");
        manager->UnregisterObject(L"WindowWnd");
        // This block asks the manager for a control while it is itself still being made. The
        // nested CreateControl is expected to give null, which is counted in nestedGaveNull.
        if (auto* unknown =
                static_cast<Vantor::IUnknown*>(manager->FindObject(L"UIBlockManager"))) {
            void* found = nullptr;
            if (unknown->QueryInterface(IID_IUIBlock, &found) >= 0) {
                auto* blocks = static_cast<Vantor::IUIBlock*>(found);
                // The nested call passes null arguments, so if it ever reached this block it would
                // throw rather than return a control.
                if (blocks->CreateControl(L"QuizPanel", nullptr, nullptr) == nullptr)
                    ++nestedGaveNull;
                blocks->Release();
            }
        }
        // This is counted only when Initialize got through without throwing.
        ++initialized;
    }
    void Uninitialize(Vantor::IHubroster* manager) override {
        manager->UnregisterObject(L"TestBlock");
        ++uninitialized;
    }
    DuiLib::CControlUI* CreateControl(const std::wstring&, DuiLib::CPaintManagerUI* paintManager,
                                      DuiLib::IDialogBuilderCallback* callback) override {
#ifdef TEST_BLOCK_THROWS
        // With TEST_BLOCK_THROWS set, every call throws before the argument checks.
        throw Vantor::ExceptionImpl(L"TestBlock", __LINE__, L"TestBlockcallback");
#endif
        if (paintManager == nullptr)
            throw Vantor::ArgumentNullExceptionImpl(L"TestBlock", __LINE__, L"paintManager");
        if (callback == nullptr)
            throw Vantor::ArgumentNullExceptionImpl(L"TestBlock", __LINE__, L"callback");
        return reinterpret_cast<DuiLib::CControlUI*>(&controlTag);
    }
    void Refresh() override {
        // Refresh always throws, so every refresh exercises the caller's exception handling.
        throw Vantor::NullExceptionImpl(L"TestBlock", __LINE__, L"_view");
    }

    virtual HRESULT QueryBlockInterface(const GUID& iid, void** out) {
        return Vantor::LookUpUIBlock(this, iid, out);
    }
};

}  // namespace

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<TestBlock, Vantor::IComponent>(iid, IID_IComponent, out);
}

// This struct is returned by value across extern "C", so the field order must match the
// initializer in GetTestBlockCounts.
struct TestBlockCounts {
    int created, initialized, uninitialized, destroyed, nestedGaveNull;
    void* windowSeen;
    void* control;
};

extern "C" VT_EXPORT TestBlockCounts GetTestBlockCounts() {
    return {created.load(),        initialized.load(), uninitialized.load(), destroyed.load(),
            nestedGaveNull.load(), windowSeen.load(),  &controlTag};
}
