// Pieces of the path and version helpers without their process-wide caches, so tests can run
// them against fake settings. Not for use outside the foundation and its tests.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace Vantor::internal {

// Removes one trailing '\' (or '/') from a text longer than one character.
void TrimTrailingSeparator(std::wstring& path);
// The registry value, else the "ProgramFiles" environment variable; "" when neither is set.
std::wstring ReadProgramFilesDir();
// The version-code table; 0 for a version it does not know.
unsigned OsVersionCodeFor(DWORD major, DWORD minor, BYTE productType, bool wow64);
// Copies `text` into a MAX_PATH buffer when the buffer is empty and the text fits.
void FillIfEmpty(wchar_t (&buffer)[MAX_PATH], const std::wstring& text);

}  // namespace Vantor::internal
