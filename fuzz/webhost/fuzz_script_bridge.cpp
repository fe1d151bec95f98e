// What a page sends to the web frame program's `window.external`: the method
// name and the JSON text of its arguments, read the way the browser engine reads
// them and invoked on the script bridge, from a calling frame and under a command
// line that the input also chooses. Lines of the input: the calling frame's URL,
// the command line, the name, then the arguments' JSON.
//
// Nothing goes to the network: a `get` the bridge would send is pointed at a
// closed port on this machine first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/browser/browser_engine.h"
#include "platform/browser/page_call.h"
#include "platform/core/text.h"
#include "webhost/client_call.h"
#include "webhost/web_settings.h"

namespace {

using vt::browser::Variant;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string NextLine(std::string& rest) {
    const size_t cut = rest.find('\n');
    std::string line = rest.substr(0, cut);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::wstring caller = vt::Utf8ToWideString(NextLine(rest));
    const std::wstring commandLine = vt::Utf8ToWideString(NextLine(rest));
    const std::wstring name = vt::Utf8ToWideString(NextLine(rest));

    std::vector<Variant> args;
    if (!vt::browser::ParsePageCallArguments(rest, args))
        return 0;  // the engine answers such a call with an error at once

    std::vector<std::wstring> launched;
    vt::browser::CallingFrameScope scope(caller);
    ClientCall bridge;
    bridge.SetLocalPageFolders({"/opt/vantor/bin/bookling/jingsai", ""});
    bridge.SetCommandLineSource([&] { return commandLine; });
    bridge.SetLauncher([&](const std::wstring& command) { launched.push_back(command); });

    std::wstring copy = name;
    LPOLESTR names[1] = {copy.data()};
    DISPID id = 0;
    const HRESULT found = bridge.GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    Check(SUCCEEDED(found) == (id >= ClientCall::kGetUser && id <= ClientCall::kSetFullScreen));
    if (FAILED(found))
        Check(id == DISPID_UNKNOWN);

    if (id == ClientCall::kGet && !args.empty()) {
        const std::wstring url = vt::browser::VariantText(args.front().get());
        if (Vantor::web::IsWebUrl(url) && bridge.CallerTrusted())
            args.front() = Variant::Text(L"http://127.0.0.1:9/" + std::to_wstring(url.size()));
    }

    Variant result;
    const HRESULT hr = vt::browser::InvokeByName(&bridge, name, args, result.get());
    Check(hr == found);
    const std::wstring text = vt::browser::PageCallResultText(result.get());
    if ((id == ClientCall::kGetUser && !bridge.CallerMayHaveToken()) ||
        (id == ClientCall::kGet && !bridge.CallerTrusted()))
        Check(text.empty());
    if (id == ClientCall::kFankui) {
        Check(launched.size() == 1);
        const std::wstring marker = L"|#fankui_bookling#";
        Check(launched[0].size() >= marker.size() &&
              launched[0].compare(launched[0].size() - marker.size(), marker.size(), marker) == 0);
    } else {
        Check(launched.empty());
    }
    return 0;
}
