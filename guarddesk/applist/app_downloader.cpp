/*
 * Binds three components at construction and keeps one downloader for the process in a
 * function-local slot. BindComponents loads Setbook and creates it, asks the component manager for
 * "HttpService", then loads Scriptcrate and creates it. A failed step leaves its pointer null, and
 * the next step still runs. The destructor releases the objects before unloading the libraries
 * that hold their code.
 */
#include "guarddesk/applist/app_downloader.h"

#include <memory>

#include "public/base/exception.h"
#include "public/base/logger.h"

namespace Vantor {
namespace {

std::unique_ptr<AppDownloader>& SharedSlot() {
    // Created on first use. If ReleaseShared is never called, the downloader is destroyed at
    // static teardown.
    static std::unique_ptr<AppDownloader> slot;
    return slot;
}

// Calls the library's entry for `iid`; a negative result or a thrown exception leaves null.
template <class T>
T* CreateFrom(ComponentLibrary& library, const GUID& iid, const wchar_t* failureText) {
    // A library that did not load gives null with no log line.
    if (library.entry() == nullptr)
        return nullptr;
    try {
        void* object = nullptr;
        // A negative result also gives null without logging.
        if (library.CreateObject(iid, &object) < 0)
            return nullptr;
        return static_cast<T*>(object);
    } catch (Exception& e) {
        LogError(L"%s-%d-%s", e.GetFile().c_str(), e.GetLine(), failureText);
        return nullptr;
    }
}

}  // namespace

AppDownloader::AppDownloader(IHubroster* hubroster) : hubroster_(hubroster) {
    BindComponents();
}

AppDownloader::~AppDownloader() {
    if (setbook_ != nullptr)
        setbook_->Release();
    setbook_ = nullptr;
    if (httpService_ != nullptr)
        httpService_->Release();
    httpService_ = nullptr;
    if (scriptcrate_ != nullptr)
        scriptcrate_->Release();
    scriptcrate_ = nullptr;
    setbookLibrary_.Unload();
    scriptcrateLibrary_.Unload();
}

void AppDownloader::BindComponents() {
    LoadSetbook(&setbookLibrary_);
    setbook_ = CreateFrom<ISetbook>(setbookLibrary_, IID_ISetbook, L"加载Setbook.dll失败!");

    if (hubroster_ != nullptr) {
        if (auto* object = static_cast<IUnknown*>(hubroster_->FindObject(L"HttpService"))) {
            IHttpService* service = nullptr;
            if (object->QueryInterface(IID_IHttpService, reinterpret_cast<void**>(&service)) >= 0)
                httpService_ = service;
        }
    }

    LoadScriptcrate(&scriptcrateLibrary_);
    scriptcrate_ =
        CreateFrom<IUnknown>(scriptcrateLibrary_, CLSID_Scriptcrate, L"加载Scriptcrate.dll失败!");
}

// hubroster is used only on the first call; later arguments are ignored.
AppDownloader* AppDownloader::Shared(IHubroster* hubroster) {
    auto& slot = SharedSlot();
    if (!slot)
        slot = std::make_unique<AppDownloader>(hubroster);
    return slot.get();
}

void AppDownloader::ReleaseShared() {
    SharedSlot().reset();
}

}  // namespace Vantor
