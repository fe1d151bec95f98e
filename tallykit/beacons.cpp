#include "tallykit/beacons.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/core/file.h"
#include "platform/core/ini.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "public/http/win_http_client.h"
#include "tallykit/debug_log.h"
#include "tallykit/int_template.h"

namespace tallykit {

namespace {

constexpr DWORD kProfileBuffer = 260;
constexpr wchar_t kDefaultScreen[] = L"showp=1920x1080";

std::wstring ReadProfile(const wchar_t* section, const std::wstring& key, const std::wstring& file,
                         DWORD size) {
    std::wstring buffer(size, L'\0');
    DWORD n =
        GetPrivateProfileStringW(section, key.c_str(), L"", buffer.data(), size, file.c_str());
    buffer.resize(n);
    return buffer;
}

std::wstring FormatHex(const GUID& uuid) {
    wchar_t text[40];
    std::swprintf(text, 40, L"%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", uuid.Data1, uuid.Data2,
                  uuid.Data3, uuid.Data4[0], uuid.Data4[1], uuid.Data4[2], uuid.Data4[3],
                  uuid.Data4[4], uuid.Data4[5], uuid.Data4[6], uuid.Data4[7]);
    return text;
}

// Two workers may make the first cookie at once; one of them creates the id.
std::mutex& MachineIdMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

StatTable LoadStatDataFile(const std::wstring& folder) {
    StatTable table;
    std::wstring file = folder + L"\\Stat.dat";
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return table;
    // The table's 486 values come from one read of the file (a profile call per value would
    // read and parse it 486 times at every start); each is looked up by the profile rules.
    std::string bytes;
    vt::IniFile ini;
    if (vt::ReadWholeFile(std::wstring_view(file), bytes))
        ini = vt::ParseIni(bytes);
    std::wstring buffer(kProfileBuffer, L'\0');
    auto read = [&](const std::wstring& key) {
        const DWORD n = vt::IniGetString(ini, L"StatDataHeader", key.c_str(), L"", buffer.data(),
                                         kProfileBuffer);
        return buffer.substr(0, n);
    };
    for (int32_t page = 1; page <= kMaxPage; ++page) {
        for (int32_t item = 1; item <= kMaxItem; ++item) {
            std::wstring key = std::to_wstring(page) + L"_" + std::to_wstring(item) + L"_";
            StatDataEntry& entry = table[{page, item}];
            entry.url = read(key + L"url");
            entry.refer = read(key + L"refer");
            entry.host = read(key + L"host");
        }
    }
    return table;
}

const UserAgentEntry UserAgentTable[6] = {
    {0, L"NULL",
     L"Mozilla/5.0 (Windows; U; Windows NT %d.%d; zh-CN) AppleWebKit/535.12 (KHTML, like Gecko) "
     L"Maxthon/3.0 Chrome/18.0.966.0 Safari/535.12"},
    {1, L"6.", L"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT %d.%d)"},
    {2, L"7.", L"Mozilla/4.0 (compatible; MSIE 7.0b; Windows NT %d.%d)"},
    {3, L"8.", L"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT %d.%d; Trident/4.0)"},
    {4, L"9.", L"Mozilla/5.0 (compatible; MSIE 9.0; Windows NT %d.%d; Trident/5.0)"},
    {5, L"10", L"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT %d.%d; Trident/6.0)"},
};

int32_t UserAgentIndexForVersion(const std::wstring& ieVersion) {
    std::wstring head = ieVersion.substr(0, 2);
    for (const UserAgentEntry& row : UserAgentTable) {
        if (vt::CompareNoCase(head, row.prefix) == 0)
            return row.index;
    }
    return 0;
}

int32_t ChooseUserAgentIndex() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer\\Version Vector",
                      0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    wchar_t value[260 / sizeof(wchar_t) + 1] = {};
    DWORD size = 260;
    DWORD type = 0;
    int32_t index = 0;
    if (RegQueryValueExW(key, L"IE", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        index = UserAgentIndexForVersion(value);
    }
    RegCloseKey(key);
    return index;
}

std::wstring UserAgentText(int32_t index, DWORD major, DWORD minor) {
    if (index < 0 || index > 5)
        index = 0;
    wchar_t text[260];
    std::swprintf(text, 260, UserAgentTable[index].format, static_cast<int>(major),
                  static_cast<int>(minor));
    return text;
}

std::wstring ScreenText(int32_t width, int32_t height) {
    return L"showp=" + std::to_wstring(width) + L"x" + std::to_wstring(height);
}

RPC_STATUS UuidCreate(GUID* uuid) {
    if (!uuid)
        return RPC_S_UUID_NO_ADDRESS;
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(uuid), sizeof *uuid))
        return RPC_S_UUID_NO_ADDRESS;
    uuid->Data3 = static_cast<uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);
    uuid->Data4[0] = static_cast<uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);
    return RPC_S_OK;
}

std::wstring MakeMachineId(const UuidGenerator& generate) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            Sleep(10);
        GUID uuid{};
        if (generate(&uuid) == RPC_S_OK)
            return FormatHex(uuid);
    }
    return kFallbackMachineId;
}

std::wstring MakeCnzzCookie(const std::wstring& appDataFolder, const UuidGenerator& generate) {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    std::wstring folder = appDataFolder + L"\\vantorlisten";
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring file = folder + L"\\Stat.ini";
    std::wstring id;
    {
        std::lock_guard lock(MachineIdMutex());
        id = ReadProfile(L"Stat", L"Uuid", file, 128);
        if (id.empty()) {
            id = MakeMachineId(generate);
            WritePrivateProfileStringW(L"Stat", L"Uuid", id.c_str(), file.c_str());
        }
    }
    wchar_t tail[16];
    std::swprintf(tail, 16, L"_%04d_%02d", utc.wYear, utc.wMonth);
    return L"Cookie: cna=" + id + tail;
}

int ReplaceScreenSize(std::wstring& text, const std::wstring& screen) {
    const std::wstring_view pattern = kDefaultScreen;
    int count = 0;
    std::size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::wstring::npos) {
        text.replace(pos, pattern.size(), screen);
        pos += screen.size();
        ++count;
    }
    return count;
}

std::wstring ReportHeaderText(const std::wstring& reportBase) {
    return L"Accept: text/html, application/xhtml+xml, */*\r\n"
           L"Accept-Language: zh-CN\r\n"
           L"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)\r\n"
           L"Accept-Encoding: gzip, deflate\r\n"
           L"Connection: Keep-Alive\r\n"
           L"Host: " +
           HostOfUrl(reportBase) + L"\r\n\r\n";
}

std::wstring PageViewHeaderText(const StatDataEntry& entry, const std::wstring& agent,
                                const std::wstring& cookie) {
    return L"Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5\r\n"
           L"Referer:" +
           entry.refer +
           L"\r\n"
           L"Accept-Language: zh-CN\r\n"
           L"User-Agent: " +
           agent +
           L"\r\n"
           L"Accept-Encoding: gzip, deflate\r\n"
           L"Host: " +
           entry.host +
           L"\r\n"
           L"Connection: Keep-Alive\r\n" +
           cookie + L"\r\n\r\n";
}

std::wstring FixedBeaconHeaderText(const std::wstring& referer, const std::wstring& endpoint) {
    return L"Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5\r\n"
           L"Referer: " +
           referer +
           L"\r\n"
           L"Accept-Language: zh-CN\r\n"
           L"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)\r\n"
           L"Accept-Encoding: gzip, deflate\r\n"
           L"Host: " +
           HostOfUrl(endpoint) + L"\r\nConnection: Keep-Alive\r\n";
}

bool SendGet(const std::wstring& url, const std::wstring& headers, const HttpTimeouts& timeouts,
             DWORD* error) {
    WinHttpClient client(url);
    client.resolveTimeout = timeouts.resolve;
    client.connectTimeout = timeouts.connect;
    client.sendTimeout = timeouts.send;
    client.receiveTimeout = timeouts.receive;
    client.requestHeaders = headers;
    bool ok = client.SendHttpRequest(L"GET");
    if (error)
        *error = client.lastError;
    return ok;
}

int32_t NowSeconds() {
    return static_cast<int32_t>(_time64(nullptr));
}

void SendPageView(const StatDataEntry& entry, int32_t count, int32_t fifth,
                  const std::wstring& screen, const std::wstring& agent, const Settings& settings) {
    // Seeded with the second, as the service expects: beacons of one second share it.
    std::minstd_rand generator(static_cast<uint32_t>(NowSeconds()));
    int64_t random = static_cast<int64_t>(generator() % 0x7FFFFFFFu);
    int64_t t = NowSeconds();
    const int64_t values[kMaxTemplateValues] = {t,     count, settings.fixed1, settings.fixed2,
                                                fifth, random};
    std::optional<std::wstring> url = FormatIntTemplate(entry.url, values);
    if (!url) {
        DebugLogA(DEBUGLOG_SITE, "SendPageView template refused, not sent");
        return;
    }
    ReplaceScreenSize(*url, screen);
    std::wstring headers = PageViewHeaderText(entry, agent, MakeCnzzCookie(settings.appDataFolder));
    DWORD error = 0;
    if (!SendGet(*url, headers, settings.timeouts, &error))
        DebugLogA(DEBUGLOG_SITE, "Client SendHttpRequest fail, error(%d)", static_cast<int>(error));
}

}  // namespace tallykit
