// AppDownloader: binds the configuration manager Setbook, the component manager's
// "HttpService" object and the script app store Scriptcrate for the school edition's list
// build, and holds them; nothing is called on them here.
//
// Contract:
// - The libraries are named "../public/Setbook.dll" and "../bookling/Scriptcrate.dll" and
//   resolved against the program's folder (never the current folder). A missing library or
//   object is left empty without a log line; a creation that throws the exception family is
//   logged ("%s-%d-%s": file, line, the step's text) and left empty.
// - The destructor releases Setbook, "HttpService" and Scriptcrate (each when held), then
//   unloads both libraries.
// - One downloader serves the process: `Shared` makes it on its first call and hands out the
//   same object after that; `ReleaseShared` destroys it (call it before the component
//   manager shuts down). UI thread only.
#pragma once

#include "public/base/hubroster_services.h"
#include "public/base/setbook.h"
#include "public/base/component_library.h"
#include "public/base/hubroster.h"

namespace Vantor {

class AppDownloader {
public:
    explicit AppDownloader(IHubroster* hubroster);
    virtual ~AppDownloader();
    AppDownloader(const AppDownloader&) = delete;
    AppDownloader& operator=(const AppDownloader&) = delete;

    static AppDownloader* Shared(IHubroster* hubroster);
    static void ReleaseShared();

    ISetbook* setbook() const { return setbook_; }
    IHttpService* httpService() const { return httpService_; }
    IUnknown* scriptcrate() const { return scriptcrate_; }

private:
    void BindComponents();

    ComponentLibrary setbookLibrary_;
    ComponentLibrary scriptcrateLibrary_;
    IUnknown* scriptcrate_ = nullptr;
    ISetbook* setbook_ = nullptr;
    IHttpService* httpService_ = nullptr;
    IHubroster* hubroster_;
};

}  // namespace Vantor
