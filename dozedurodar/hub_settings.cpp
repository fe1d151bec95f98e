/*
 * Builds the hub settings from the environment, keeping each default unless its variable is set
 * and valid. Address values pass through ReadAddress, which ignores empty values and strips
 * trailing slashes. One table maps each PageHost value to its variable suffix and the short name
 * in its default host, and a compile-time check keeps the table the same length as the enum.
 */
#include "dozedurodar/hub_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "public/base/text.h"

namespace Vantor::Hub {

namespace {

struct HostKey {
    const char* key;
    const wchar_t* name;
};

constexpr HostKey kHostKeys[] = {
    {"CONTEST_LEARNING", L"anquan"},
    {"ESHOP", L"shop"},
    {"LEARNING_LEVELS", L"levels"},
    {"CONTEST_CENTRE", L"contest"},
    {"EVALUATION", L"eval"},
    {"PERSONAL_SPACE", L"space"},
    {"CLASS_SPACE", L"class"},
    {"HOMEWORK", L"homework"},
    {"MENTAL_ARITHMETIC", L"math"},
    {"WORDS", L"words"},
    {"LISTENING", L"listen"},
    {"EFFICIENT_CLASSROOM", L"ketang"},
    {"GAMES", L"games"},
    {"SIMULATED_EXPERIMENTS", L"lab"},
    {"SPEAKING", L"speak"},
    {"PRODUCT", L"www"},
};
// Keeps one table row per PageHost kind; adding a kind without a row fails to compile.
static_assert(std::size(kHostKeys) == static_cast<size_t>(PageHost::Count));

bool ReadAddress(const char* name, std::wstring& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return false;
    value = Utf8ToWide(text);
    while (!value.empty() && value.back() == L'/')
        value.pop_back();
    return true;
}

}  // namespace

// Indexes the table by the enum's value.
const char* PageHostKey(PageHost host) {
    return kHostKeys[static_cast<int>(host)].key;
}

HubSettings HubSettingsFromEnvironment() {
    HubSettings settings;
    ReadAddress("VT_HUB_OPEN_PLATFORM", settings.openPlatform);
    ReadAddress("VT_HUB_HOME_PAGE", settings.homePage);
    if (const char* ip = std::getenv("VT_HUB_CLIENT_IP"); ip != nullptr && *ip != '\0')
        settings.clientIp = Utf8ToWide(ip);
    if (const char* id = std::getenv("VT_HUB_CLIENT_ID"); id != nullptr && *id != '\0') {
        char* end = nullptr;
        // The whole text must be digits, and the value must be above 0 and below 0x7FFFFFFF;
        // "12a", "0" or "-5" keep the default.
        const long value = std::strtol(id, &end, 10);
        if (*end == '\0' && value > 0 && value < 0x7FFFFFFF)
            settings.clientId = static_cast<int32_t>(value);
    }
    // Exactly four non-negative comma-separated numbers are needed, or all four defaults stay.
    // "1,2,3" stops at count 3 and is dropped; "1,x,3,4" stops at 1; with "1,2,3,4,5" the loop
    // ends after four and the fifth is ignored.
    if (const char* list = std::getenv("VT_HUB_HTTP_TIMEOUTS"); list != nullptr) {
        uint32_t values[4];
        int count = 0;
        const char* p = list;
        while (count < 4) {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (end == p || value < 0)
                break;
            values[count++] = static_cast<uint32_t>(value);
            if (*end != ',')
                break;
            p = end + 1;
        }
        if (count == 4)
            std::copy(values, values + 4, settings.timeouts);
    }
    // Each host first takes its default and is then overwritten only if its VT_HUB_HOST_ variable
    // is set and not empty.
    for (int i = 0; i < static_cast<int>(PageHost::Count); ++i) {
        settings.hosts[i] = std::wstring(L"https://") + kHostKeys[i].name + L".vantor.cn";
        ReadAddress((std::string("VT_HUB_HOST_") + kHostKeys[i].key).c_str(), settings.hosts[i]);
    }
    return settings;
}

bool IsHttpsAddress(const std::wstring& url) {
    static constexpr wchar_t kScheme[] = L"https://";
    if (url.size() < 8)
        return false;
    for (size_t i = 0; i < 8; ++i) {
        if (static_cast<wchar_t>(std::towlower(url[i])) != kScheme[i])
            return false;
    }
    return true;
}

}  // namespace Vantor::Hub
