// How the engine port control finds the learning engine's HTTP port: the
// engine's shared memory first; when it is missing, the start-up command the
// engine's installer wrote into the user's registry, then the memory again;
// last the fixed default port.
//
// The section is read only when it holds the port's two bytes (a smaller
// section is treated as missing). The start-up command is split by the Windows
// rules and started without a shell; its wait is bounded by
// `VT_HEARKEN_STARTUP_WAIT_MS` (default 60000 ms), after which the lookup goes
// on as if the command had ended.
//
// Thread safety: callable from any thread; blocks while the start-up command
// runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/win_types.h"

namespace hearken {

inline constexpr const wchar_t* kEngineSectionName =
    L"Global\\D7FBFA4E-0FF2-459b-A243-7242D33D58F8";
inline constexpr const wchar_t* kEngineKey = L"Software\\vantorEngin";
inline constexpr DWORD kPortOffset = 650;
inline constexpr LONG kDefaultPort = 36081;
inline constexpr DWORD kStartUpPathBytes = 260;

struct SectionRead {
    bool opened = false;
    std::optional<uint16_t> port;  // set when a view of the port mapped
};

// Reads the engine's section (the default reader uses the platform's file
// mappings).
using SectionReader = std::function<SectionRead()>;
SectionRead ReadEngineSection();

// The lookup: S_OK when the port came from the shared memory, else S_FALSE.
HRESULT CheckHttpServer(LONG* port, const SectionReader& reader = ReadEngineSection);

}  // namespace hearken
