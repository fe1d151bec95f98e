// The simple WinINet calls the web windows make: open a session, open a URL
// (the whole GET happens here, the response is kept in memory), read it, move
// in it, set time-outs, close. Built on the same transport as the WinHTTP
// client (platform/net/http_transfer.h): certificates always verified, bodies
// kept as received.
//
// Semantics kept from WinINet: `InternetOpenUrl` follows redirects (unless
// INTERNET_FLAG_NO_AUTO_REDIRECT) and succeeds for any HTTP status; failures
// set the last error to WinINet numbers (12002 time-out, 12005 bad URL, 12006
// unknown scheme, 12007 name not resolved, 12029 cannot connect, 12030
// connection aborted, 12038/12045 certificate name/CA, 12157 TLS failure, 6
// for a bad handle, 87 for a bad argument). INTERNET_OPEN_TYPE_PRECONFIG takes
// the user's proxy from the registry (platform/net/proxy_config.h); an
// automatic configuration script is not run, the request then goes direct.
// Time-outs and connect retries set on the session handle apply to the URLs
// opened after; set on a URL handle they change nothing (its transfer is done).
// Cache flags are accepted and ignored: nothing is cached.
//
// Thread safety: handles may be used from any thread, one call at a time per
// handle. Ownership: every handle is freed by `InternetCloseHandle`; closing a
// session does not close its URL handles.
#pragma once

#include "platform/core/win_types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000u;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags);
// `headers` are extra request lines separated by CR LF; a length of (DWORD)-1
// means NUL-terminated.
HINTERNET InternetOpenUrlW(HINTERNET internet, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
// The narrow URL and headers are in the ANSI code page.
HINTERNET InternetOpenUrlA(HINTERNET internet, LPCSTR url, LPCSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
// Reads from the current position; *read is 0 at the end of the response.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read);
// FILE_BEGIN, FILE_CURRENT or FILE_END; returns the new position or
// INVALID_SET_FILE_POINTER (last error 87 for a position outside the response).
DWORD InternetSetFilePointer(HINTERNET file, LONG distance, LONG* distanceHigh, DWORD moveMethod,
                             DWORD_PTR context);
// Time-outs in milliseconds and the connect retries, as a DWORD buffer.
BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length);
// Only the numeric status code of an opened URL (HTTP_QUERY_STATUS_CODE |
// HTTP_QUERY_FLAG_NUMBER into a DWORD) is offered; other levels give 87.
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD* index);
BOOL InternetCloseHandle(HINTERNET internet);
