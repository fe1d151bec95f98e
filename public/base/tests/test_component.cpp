// A component library for the tests: a UI-block-like component with a destructor count, and
// functions that throw the exception family out of the library.
#include <atomic>

#include "platform/core/last_error.h"
#include "public/base/component.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"

namespace {

std::atomic<int> destroyed{0};

class TestBlock : public Vantor::IUIBlock {
public:
    virtual ~TestBlock() { ++destroyed; }

    void Initialize(Vantor::IHubroster* manager, void*) override {
        if (manager == nullptr)
            throw Vantor::ArgumentNullExceptionImpl(L".\\TestBlock", 13, L"manager");
    }
    void Uninitialize(Vantor::IHubroster*) override {}
    DuiLib::CControlUI* CreateControl(const std::wstring&, DuiLib::CPaintManagerUI*,
                                      DuiLib::IDialogBuilderCallback*) override {
        return nullptr;
    }
    void Refresh() override { throw Vantor::NullExceptionImpl(L".\\TestBlock", 61, L"_view"); }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return Vantor::LookUpUIBlock(this, iid, out);
    }
};

}  // namespace

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<TestBlock, Vantor::IComponent>(iid, IID_IComponent, out);
}

extern "C" VT_EXPORT int TestComponentDestroyedCount() {
    return destroyed.load();
}

// A failed system call inside the library, reported the way the helpers report one.
extern "C" VT_EXPORT void TestComponentThrowSystemError() {
    SetLastError(ERROR_ACCESS_DENIED);
    throw Vantor::SystemExceptionImpl(L".\\TestBlock", 99, L"denied", GetLastError());
}

// The folder of the module that holds this code, as the library's own record sees it.
extern "C" VT_EXPORT const wchar_t* TestComponentModuleDir() {
    return Vantor::GetSystemPaths()->moduleDir;
}

// An error line written by the library's own copy of the logger.
extern "C" VT_EXPORT void TestComponentLogError(const wchar_t* text) {
    Vantor::LogError(L"%s", text);
}
