// File and folder helpers. Bad arguments and failed system calls raise the exception family
// (exception.h) with the source file "..\..\public\Helper\Helper" and a fixed line per case.
//
// Contract:
// - Paths are Windows-style wide texts ('\' or '/'); paths of MAX_PATH (260) characters or
//   more are refused: `CreateDir` raises ArgumentException, `CopyDirectory` skips the entry.
// - `IsExistFile` never throws. `CopyDirectory` copies symbolic links to folders as nothing
//   (it never follows them), so a link cannot make it loop or leave the tree.
// - No locks; `GetModuleDirectory` caches its answer (thread-safe set-up).
#pragma once

#include <string>

namespace Vantor {

// Folder of the running program's file, without a trailing backslash.
std::wstring GetModuleDirectory();
bool IsExistFile(const std::wstring& fileName);
bool IsExistDirectory(const std::wstring& dir);
// Creates the file, or empties an existing one.
bool CreateFile(const std::wstring& fileName);
bool CreateDir(const std::wstring& dir);
void CopyDirectory(const std::wstring& source, const std::wstring& destination, bool failIfExists);
bool DelFile(const std::wstring& fileName);

}  // namespace Vantor
