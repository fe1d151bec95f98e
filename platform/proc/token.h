// Access tokens as far as starting a program for the console user needs them:
// OpenProcessToken, DuplicateTokenEx, SetTokenInformation (the session id),
// WTSGetActiveConsoleSessionId, CreateEnvironmentBlock and
// CreateProcessAsUserW.
//
// There is one user and one session here (1): every token is the current
// user's, so CreateProcessAsUserW starts the program as CreateProcessW does,
// and a token for another user cannot be made. The desktop named in the
// start-up record is left to the window layer and not applied here.
//
// Thread safety: all functions may be called from any thread.
// Ownership: tokens are closed with CloseHandle, environment blocks freed
// with DestroyEnvironmentBlock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/proc/process.h"

constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;

enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation,
};
enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenSessionId = 12 };

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL DuplicateTokenEx(HANDLE existing, DWORD access, LPSECURITY_ATTRIBUTES sa,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* duplicate);
// Only TokenSessionId (a DWORD), which is kept and read back by
// GetTokenInformation; ERROR_NOT_SUPPORTED for other classes.
BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class, LPVOID info, DWORD size);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class, LPVOID info, DWORD size,
                         DWORD* returned);
DWORD WTSGetActiveConsoleSessionId();

// A Unicode environment block ("NAME=value\0...\0\0") of the token's user: the
// current environment, without the variables the platform passes to its own
// children.
BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(LPVOID environment);

BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application_name, LPWSTR command_line,
                          LPSECURITY_ATTRIBUTES process_attributes,
                          LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                          DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                          LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
