// The app service's two requests and its answer, as pure functions: the query strings with
// their check values, and the app ids of an answer.
//
// Contract: values are percent-encoded (UTF-8, unreserved characters kept), so a value can
// never add or change a query key; decimal ids read the same either way. The check value is
// the lower-case hex MD5 of the UTF-8 bytes of secret + the values it covers. Safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace guarddesk {

// The page size of the user-app request: an answer this long may not be the whole list.
inline constexpr int kUserAppsPageSize = 300;

std::wstring PercentEncode(const std::wstring& value);
std::wstring CheckValue(const std::wstring& secret, const std::wstring& covered);

std::wstring UserAppsUrl(const std::wstring& base, const std::wstring& secret,
                         const std::wstring& userId);

struct SchoolRequest {
    std::wstring accessToken;
    std::wstring openId;
    std::wstring clientIp;
    std::wstring gradeId;
    std::wstring schoolId;
    std::wstring role;
};
std::wstring SchoolAppsUrl(const std::wstring& base, const std::wstring& secret,
                           const SchoolRequest& request);

// The "appId" texts of the answer's "data" array, in order; nullopt when the body is not a
// JSON object with a "data" array. Entries without a text or number "appId", or with an empty
// one, are skipped.
std::optional<std::vector<std::wstring>> ParseAppIds(const std::string& body);

// The number a removal message carries for a local app id: only an id of decimal digits whose
// number turns back into the same text ("4294967399" would become another app's number, "007"
// another text); nullopt for every other id, which is then never sent.
std::optional<int> RemovalMessageNumber(const std::wstring& id);

// The ids of `ids` not in `known` (whole text, case-sensitive), in order.
std::vector<std::wstring> IdsMissingFrom(const std::vector<std::wstring>& ids,
                                         const std::vector<std::wstring>& known);

}  // namespace guarddesk
