// Skin archives come beside the programs and with downloaded skins: the archive reader takes any
// bytes as an archive (its directory, then every entry under the same size cap and checksum)
// without crashing, looping or leaking, and the names it gives match as the builder asks for them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/duilib/resource_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    DuiLib::ReadZipEntriesFromBytes(archive, [](const std::string& name, const std::string& bytes) {
        if (bytes.size() > (64u << 20))
            __builtin_trap();
        for (char c : name) {
            if (c == '\\' || (c >= 'A' && c <= 'Z'))
                __builtin_trap();
        }
        if (!name.empty() && name[0] == '/')
            __builtin_trap();
    });
    return 0;
}
