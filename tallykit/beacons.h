// Analytics page views: the page table read from Stat.dat, the browser-like
// values a beacon carries (User-Agent by the installed IE version, screen size,
// the "cna" cookie with the machine id kept in Stat.ini), and the requests.
//
// Thread safety: free functions without shared state, except that the
// read-or-create of the machine id in Stat.ini is serialized per process.
// Requests run on the calling thread and end within the HTTP time-outs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "public/base/guid.h"
#include "tallykit/settings.h"

namespace tallykit {

struct StatDataEntry {
    std::wstring url;  // address template (see int_template.h)
    std::wstring refer;
    std::wstring host;
};

using StatTable = std::map<std::pair<int32_t, int32_t>, StatDataEntry>;

constexpr int32_t kMaxPage = 54;
constexpr int32_t kMaxItem = 3;

// Every (page 1..54, item 1..3) of "<folder>\Stat.dat" section "StatDataHeader",
// missing keys empty, values cut to 259 characters; empty when the file is missing.
StatTable LoadStatDataFile(const std::wstring& folder);

struct UserAgentEntry {
    int32_t index;
    const wchar_t* prefix;
    const wchar_t* format;  // two %d: Windows major and minor version
};
extern const UserAgentEntry UserAgentTable[6];

// The row whose prefix equals (ignoring case) the first two characters of the
// IE version text; 0 when none does.
int32_t UserAgentIndexForVersion(const std::wstring& ieVersion);
// The row for HKLM "SOFTWARE\Microsoft\Internet Explorer\Version Vector" "IE".
int32_t ChooseUserAgentIndex();
std::wstring UserAgentText(int32_t index, DWORD major, DWORD minor);
// "showp=WxH".
std::wstring ScreenText(int32_t width, int32_t height);

using RPC_STATUS = int32_t;
constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_UUID_LOCAL_ONLY = 1824;
constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;
// A random (version 4) UUID from the system's random source.
RPC_STATUS UuidCreate(GUID* uuid);

using UuidGenerator = std::function<RPC_STATUS(GUID*)>;
constexpr const wchar_t* kFallbackMachineId = L"ffff000000000000000000000000ffff";
// 32 lower-case hex digits of a new UUID; up to 10 tries 10 ms apart, where
// anything but RPC_S_OK fails; then the fallback id.
std::wstring MakeMachineId(const UuidGenerator& generate = UuidCreate);
// "Cookie: cna=<id>_<UTC year>_<UTC month>" with the id of
// "<appData>\vantorlisten\Stat.ini" [Stat] Uuid, made and stored when empty.
std::wstring MakeCnzzCookie(const std::wstring& appDataFolder,
                            const UuidGenerator& generate = UuidCreate);

// Every "showp=1920x1080" replaced by `screen`, left to right; the count.
int ReplaceScreenSize(std::wstring& text, const std::wstring& screen);

// Extra header texts of the three kinds of request.
std::wstring ReportHeaderText(const std::wstring& reportBase);
std::wstring PageViewHeaderText(const StatDataEntry& entry, const std::wstring& agent,
                                const std::wstring& cookie);
std::wstring FixedBeaconHeaderText(const std::wstring& referer, const std::wstring& endpoint);

// One GET with the extra headers; false with the client's error code.
bool SendGet(const std::wstring& url, const std::wstring& headers, const HttpTimeouts& timeouts,
             DWORD* error);

// Fills the entry's template with (t, count, fixed1, fixed2, fifth, random),
// puts the screen text in and sends it; a failure or a refused template is
// logged and dropped.
void SendPageView(const StatDataEntry& entry, int32_t count, int32_t fifth,
                  const std::wstring& screen, const std::wstring& agent, const Settings& settings);

// The current time as 32-bit seconds since 1970, on the platform clock.
int32_t NowSeconds();

}  // namespace tallykit
