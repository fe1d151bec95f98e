// The deployment's values tallykit works with, read from the environment
// whenever an object or an export needs them (so a test or the demo sets them
// before the call):
//   VT_TALLYKIT_REPORT_BASE   report endpoint base, "http://host:45678" (no path)
//   VT_TALLYKIT_BEACON1/2     the two analytics beacon endpoints ("http://host")
//   VT_TALLYKIT_SITE1/2/3     the three analytics site ids
//   VT_TALLYKIT_REFERER1/2    the two referer sites
//   VT_TALLYKIT_FIXED1/2      the two fixed analytics numbers of every page view
//   VT_TALLYKIT_TICK_MS       the workers' tick (default 1000)
//   VT_TALLYKIT_HTTP_TIMEOUTS "resolve,connect,send,receive" in ms
//                             (default 1000,2000,3000,4000)
// A malformed number keeps its default. Thread-safe (reads only).
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/win_types.h"

namespace tallykit {

struct HttpTimeouts {
    DWORD resolve = 1000;
    DWORD connect = 2000;
    DWORD send = 3000;
    DWORD receive = 4000;
};

struct Settings {
    std::wstring reportBase = L"http://stat.vantor.cn:45678";
    std::wstring beacon1 = L"http://c1.stat.vantor.cn";
    std::wstring beacon2 = L"http://c2.stat.vantor.cn";
    int32_t site1 = 1000001;
    int32_t site2 = 1000002;
    int32_t site3 = 1000003;
    std::wstring referer1 = L"http://www.vantor.cn";
    std::wstring referer2 = L"http://edu.vantor.cn";
    uint32_t fixed1 = 10000001;
    // A ten-digit number may pass 2147483647; page views print it unsigned.
    uint32_t fixed2 = 1000000001;
    DWORD tickMillis = 1000;
    HttpTimeouts timeouts;
    // Where Stat.dat is read (the library's folder) and where the machine id's
    // Stat.ini folder is made (the user's application-data folder).
    std::wstring statDataFolder;
    std::wstring appDataFolder;
};

// Defaults overlaid with the environment; the two folders filled from the
// library's own file and the known application-data folder.
Settings SettingsFromEnvironment();

// "host:port" (or "host") of an address such as "http://host:port/path".
std::wstring HostOfUrl(const std::wstring& url);

}  // namespace tallykit
