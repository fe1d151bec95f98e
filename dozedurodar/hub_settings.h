// The hub client's deployment values, read from the environment when asked
// (so tests and the demo set them before use), each with its default:
//   VT_HUB_OPEN_PLATFORM   "https://open.vantor.cn"   sign-in and user-info host
//   VT_HUB_CLIENT_ID       274330                     the platform's client id
//   VT_HUB_CLIENT_IP       "10.0.0.1"                 clientip of the user-info request
//   VT_HUB_HOME_PAGE       "https://www.vantor.cn"    the tray's "进入Vantor" page
//   VT_HUB_HOST_<KIND>     "https://<kind>.vantor.cn" page hosts, one per kind below
//   VT_HUB_HTTP_TIMEOUTS   "1000,2000,3000,4000"      resolve,connect,send,receive in ms
// Addresses are taken without a trailing '/'.
//
// Thread-safe (reads only).
#pragma once

#include <cstdint>
#include <string>

namespace Vantor::Hub {

enum class PageHost {
    ContestLearning,
    EShop,
    LearningLevels,
    ContestCentre,
    Evaluation,
    PersonalSpace,
    ClassSpace,
    Homework,
    MentalArithmetic,
    Words,
    Listening,
    EfficientClassroom,
    Games,
    SimulatedExperiments,
    Speaking,
    Product,
    Count
};

// The kind's part of its setting name: "CONTEST_LEARNING", "ESHOP", ...
const char* PageHostKey(PageHost host);

struct HubSettings {
    std::wstring openPlatform = L"https://open.vantor.cn";
    int32_t clientId = 274330;
    std::wstring clientIp = L"10.0.0.1";
    std::wstring homePage = L"https://www.vantor.cn";
    std::wstring hosts[static_cast<int>(PageHost::Count)];
    uint32_t timeouts[4] = {1000, 2000, 3000, 4000};

    const std::wstring& Host(PageHost host) const { return hosts[static_cast<int>(host)]; }
};

HubSettings HubSettingsFromEnvironment();

// True for an address that starts with "https://" (any letter case).
bool IsHttpsAddress(const std::wstring& url);

}  // namespace Vantor::Hub
