/*
 * Builds the app service's two request URLs and reads its answers, with no shared state. Both URLs
 * put percent-encoded values after fixed keys and end in `auth`, a check value made from the
 * secret and selected values. The sync threads compare local ids against ParseAppIds results with
 * IdsMissingFrom and turn ids into removal numbers with RemovalMessageNumber.
 */
#include "guarddesk/sync/sync_requests.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "guarddesk/applist/app_list_files.h"
#include "public/base/md5.h"
#include "public/base/text.h"

namespace guarddesk {

std::wstring PercentEncode(const std::wstring& value) {
    return Vantor::PercentEncode(value);
}

std::wstring CheckValue(const std::wstring& secret, const std::wstring& covered) {
    std::wstring digest;
    // The digest covers the secret followed by the covered text: for the user request that is
    // secret + "1001", for the school request secret + schoolId + role, e.g. secret + "771".
    Vantor::Md5HexOfText(digest, (secret + covered).c_str());
    return digest;
}

std::wstring UserAppsUrl(const std::wstring& base, const std::wstring& secret,
                         const std::wstring& userId) {
    // `base` must end in "/"; the size sent is the page size that SyncUserApps compares the answer
    // against.
    return base + L"appsystem/client/getNewAddApps?userId=" + PercentEncode(userId) + L"&size=" +
           std::to_wstring(kUserAppsPageSize) + L"&auth=" + CheckValue(secret, userId);
}

std::wstring SchoolAppsUrl(const std::wstring& base, const std::wstring& secret,
                           const SchoolRequest& r) {
    // Only the profile values and the client address are encoded; the other keys and values are
    // fixed text, in a fixed order.
    return base + L"appsystem/client/getSchoolRecommendApp?client_id=100008&access_token=" +
           PercentEncode(r.accessToken) + L"&openid=" + PercentEncode(r.openId) +
           L"&oauth_version=2.a&scope=all&clientip=" + PercentEncode(r.clientIp) +
           L"&token_uid=null&platform=5&gradeId=" + PercentEncode(r.gradeId) +
           L"&classId=0&schoolId=" + PercentEncode(r.schoolId) + L"&role=" + PercentEncode(r.role) +
           L"&currentPage=1&pageSize=20&auth=" + CheckValue(secret, r.schoolId + r.role);
}

std::optional<std::vector<std::wstring>> ParseAppIds(const std::string& body) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // An empty body is refused before parsing.
        if (body.empty() || !reader->parse(body.data(), body.data() + body.size(), &root, &errors))
            return std::nullopt;
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its stack limit: that answer is no answer
        // either (the sync thread would otherwise end the program).
        return std::nullopt;
    }
    // Only an object whose "data" is an array is an answer; for example, "data": null gives
    // nullopt.
    if (!root.isObject() || !root["data"].isArray())
        return std::nullopt;
    std::vector<std::wstring> ids;
    for (const Json::Value& entry : root["data"]) {
        if (!entry.isObject())
            continue;
        const Json::Value& id = entry["appId"];
        // asString turns an integral id into its decimal text, so 10 and "10" give the same id.
        if (!id.isString() && !id.isIntegral())
            continue;
        // An empty id names no app: adding it would ask the app manager for app "".
        std::wstring text = Vantor::Utf8ToWide(id.asString());
        if (!text.empty())
            ids.push_back(std::move(text));
    }
    return ids;
}

std::optional<int> RemovalMessageNumber(const std::wstring& id) {
    if (!IsDecimalId(id))
        return std::nullopt;
    const int number = Vantor::ReadLeadingInt(id);
    // The round trip rejects ids such as "007", which reads as 7 but prints as "7".
    if (std::to_wstring(number) != id)
        return std::nullopt;
    return number;
}

std::vector<std::wstring> IdsMissingFrom(const std::vector<std::wstring>& ids,
                                         const std::vector<std::wstring>& known) {
    std::vector<std::wstring> missing;
    for (const std::wstring& id : ids) {
        // A linear search for each id; duplicates in `ids` are each kept.
        if (std::find(known.begin(), known.end(), id) == known.end())
            missing.push_back(id);
    }
    return missing;
}

}  // namespace guarddesk
