// Where the outside stand-ins find the files their callers name: environment references
// ("%APPDATA%") are expanded, and a relative path is taken below the program's own folder,
// never the current folder, so a program started from elsewhere reads its own files; programs
// the stand-ins start are found the same way.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace hubroster {

std::wstring InProgramFolder(const std::wstring& path);

// Starts `program` (below the program folder when relative) with the argument text, without a
// shell; with `wait`, returns once it ended. False with the last error set when it could not
// be started. `processId`, when given, receives the started process's id.
bool RunProgram(const std::wstring& program, const std::wstring& arguments, bool wait,
                uint32_t* processId = nullptr);

}  // namespace hubroster
