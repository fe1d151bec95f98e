// Part of the WebKitGTK engine's library: loading it registers the engine, so that
// CreateBrowserEngine can choose it without the system's code naming it.
#include "platform/browser/browser_engine.h"

namespace vt::browser {
std::unique_ptr<BrowserEngine> CreateWebKitEngine();  // webkit_engine.cpp
}

namespace {

const bool kRegistered = [] {
    vt::browser::RegisterWebKitEngine([] { return vt::browser::CreateWebKitEngine(); });
    return true;
}();

}  // namespace
