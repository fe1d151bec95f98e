// The saved login cookies of `cookie.dat` (written outside the system, never by it): reading the
// file and cutting the three cookies "AuthID", "uin" and "skey" out of its text.
//
// The cookie text is never logged: it holds the pupil's session.
// Thread-safe (pure functions and one file read).
#pragma once

#include <string>
#include <vector>

namespace Vantor::web {

// "<application data>\vantor\cookie\cookie.dat".
std::wstring CookieFilePath();
// Reads the first 4096 bytes of the file as UTF-16LE up to the first zero unit. False when the
// file does not exist or cannot be opened (the text is then empty).
bool ReadCookieFile(const std::wstring& path, std::wstring& text);

// The cookies of the saved text, in the order found: "AuthID" searched from the start, "uin" from
// where "AuthID" was found, "skey" from where "uin" was found; a missing key ends the search.
// Each cookie runs from its key through the first following "GMT"; one without "GMT" is skipped.
std::vector<std::wstring> ParseSavedCookies(const std::wstring& text);

// Whether a saved cookie may be given to `url`: only http and https URLs; a cookie with its own
// "domain=" attribute goes to hosts of that domain, one without to the configured cookie
// domains (web_settings.h).
bool CookieAppliesTo(const std::wstring& cookie, const std::wstring& url);

}  // namespace Vantor::web
