// The helper's answer is what a script chose: the proxy taken from it is a plain "host[:port]"
// named by one of its lines, or a direct connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "public/http/auto_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> proxy = vt::http::ProxyFromHelperAnswer(answer);
    if (!proxy)
        return 0;
    if (proxy->empty()) {
        if (answer.find("direct://") == std::string_view::npos)
            __builtin_trap();
        return 0;
    }
    if (proxy->find_first_of("/\n") != std::string::npos ||
        answer.find("http://" + *proxy) == std::string_view::npos)
        __builtin_trap();
    return 0;
}
