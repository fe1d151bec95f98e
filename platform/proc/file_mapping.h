// File mappings backed by memory (CreateFileMappingW with INVALID_HANDLE_VALUE)
// and their views.
//
// A named mapping is POSIX shared memory named "/vantor-<uid>-<name>", where
// <name> is the object name without its "Global\" or "Local\" prefix, with
// characters other than [A-Za-z0-9._-] percent-encoded (vt::ObjectNameToFileName).
// As on Windows it exists while some process holds a handle or a view: the
// last holder removes it, and a holder that dies leaves nothing to reopen
// (see named_object.h). Its size is fixed by the creator; a second creator
// gets the existing one (ERROR_ALREADY_EXISTS). Mappings of files are not
// offered (ERROR_NOT_SUPPORTED): the system does not use them.
//
// Thread safety: all functions may be called from any thread.
// Ownership: CloseHandle closes the mapping handle; a view keeps the mapping
// until UnmapViewOfFile.
#pragma once

#include "platform/core/win_types.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                          DWORD maximum_size_high, DWORD maximum_size_low, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no process holds a mapping of that name.
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
// `bytes` 0 maps from the offset to the end. The offset must be a multiple of
// the page size.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     size_t bytes);
BOOL UnmapViewOfFile(LPCVOID address);
