/*
 * Implements the app manager, the update runner and a plain service object. AddApp looks the id up
 * in the XML catalogue. When the app is absent, Install fetches the store's record, files the app
 * in the catalogue and downloads program and icon into replacement files. Those files are
 * committed only after the program's MD5 matches, and the saved catalogue text is restored on
 * failure. AddApp, RemoveApp and SaveAppOrder change a user's list through EditList under
 * editMutex_, while mutex_ guards only the configured paths, which are copied out before any file
 * work. LaunchApp runs the catalogue's program or falls back to LaunchPage in the app host, and
 * both announce the start.
 */
#include "outside/hubroster/app_services.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/call_log.h"
#include "outside/hubroster/program_folder.h"
#include "outside/programs/apphost/apphost.h"
#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/net/http_transfer.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"
#include "public/apprecord/app_start.h"
#include "public/apprecord/catalogue_filing.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/md5.h"
#include "public/base/text.h"
#include "public/http/win_http_client.h"
#include "public/xml/xml_document.h"

namespace hubroster {
namespace {

// The attributes of a catalogue app that the app manager hands on.
constexpr const wchar_t* kAppAttributes[] = {
    L"id",        L"name",        L"version",   L"type",          L"icon",       L"uri",
    L"exe",       L"description", L"height",    L"width",         L"maxbutton",  L"minbutton",
    L"sizeable",  L"hash",        L"needlogin", L"allowunintall", L"categordid", L"categordname",
    L"updatetime"};

using CatalogueApp = std::map<std::wstring, std::wstring>;
// Where the catalogue files the app (its category element's id).
constexpr wchar_t kCategoryKey[] = L" category";

// The app of the catalogue with that id: root, then categories, then apps, any element names.
std::optional<CatalogueApp> FindInCatalogue(const std::wstring& path, const std::wstring& id) {
    Vantor::XmlDocument doc;
    if (!doc.LoadFile(path.c_str()) || !doc.FindElement())
        return std::nullopt;
    // Each child of the root is taken as a category whose id is read before entering it. The
    // search leaves a category only when none of its children has the id, so the first match in
    // document order wins.
    while (doc.FindChildElement()) {
        std::wstring category = doc.GetChildAttribute(L"id");
        doc.EnterElement();
        while (doc.FindChildElement()) {
            if (doc.GetChildAttribute(L"id") != id)
                continue;
            CatalogueApp app;
            // Every listed attribute gets a key even when the element lacks it, so later lookups
            // such as the exe entry always find one.
            for (const wchar_t* name : kAppAttributes)
                app[name] = doc.GetChildAttribute(name);
            // The leading space keeps this key apart from every name in kAppAttributes, so the
            // category element's id never overwrites the app's own categordid.
            app[kCategoryKey] = category;
            return app;
        }
        doc.LeaveElement();
    }
    return std::nullopt;
}

// What the listener of a removal is told: the app as the catalogue has it.
class AppEventArgs : public Vantor::IAppArgs {
public:
    explicit AppEventArgs(std::map<std::wstring, std::wstring> fields)
        : fields_(std::move(fields)) {}
    virtual ~AppEventArgs() = default;

    // Each getter reads one kAppAttributes key; the category key the map may also hold is exposed
    // by none of them.
    std::wstring GetId() override { return Field(L"id"); }
    std::wstring GetName() override { return Field(L"name"); }
    std::wstring GetVersion() override { return Field(L"version"); }
    std::wstring GetType() override { return Field(L"type"); }
    std::wstring GetIcon() override { return Field(L"icon"); }
    std::wstring GetUri() override { return Field(L"uri"); }
    std::wstring GetExe() override { return Field(L"exe"); }
    std::wstring GetDescription() override { return Field(L"description"); }
    std::wstring GetHeight() override { return Field(L"height"); }
    std::wstring GetWidth() override { return Field(L"width"); }
    std::wstring GetMaxButton() override { return Field(L"maxbutton"); }
    std::wstring GetMinButton() override { return Field(L"minbutton"); }
    std::wstring GetSizeable() override { return Field(L"sizeable"); }
    std::wstring GetHash() override { return Field(L"hash"); }
    std::wstring GetNeedLogin() override { return Field(L"needlogin"); }
    std::wstring GetAllowUninstall() override { return Field(L"allowunintall"); }
    std::wstring GetCategoryId() override { return Field(L"categordid"); }
    std::wstring GetCategoryName() override { return Field(L"categordname"); }
    std::wstring GetUpdateTime() override { return Field(L"updatetime"); }

    // Only IVantorUnknown and IAppArgs are answered, both with the IAppArgs pointer; no reference
    // is added here.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IVantorUnknown) && !IsEqualGUID(iid, IID_IAppArgs))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IAppArgs*>(this);
        return S_OK;
    }

private:
    // A missing key reads as empty text, so args built for an app the catalogue lacks answer every
    // getter but GetId with an empty string.
    std::wstring Field(const wchar_t* name) const {
        auto it = fields_.find(name);
        return it == fields_.end() ? std::wstring() : it->second;
    }
    const std::map<std::wstring, std::wstring> fields_;
};

// One to nine ASCII digits, so the id fits the int32 TellShell converts it to (999999999 is below
// 2^31). Being only digits, it stays a single folder name under the store folder in Install.
bool IsDecimalId(const std::wstring& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A name the store gives that becomes part of a path here: one plain file name.
bool IsPlainFileName(const std::wstring& name) {
    // The explicit length 4 puts the NUL itself into the set, so names with a NUL, slash,
    // backslash or colon are refused, as are empty, "." and "..". For example "app.exe" passes,
    // while "../x" and "C:x" do not.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(std::wstring(L"\\/:\0", 4)) == std::wstring::npos;
}

// The same rule, applied to UTF-8 text, covers both the store service address and each record's
// program address.
bool IsHttpsOrLoopback(const std::wstring& url) {
    return vt::net::IsHttpsOrLoopbackUrl(vt::WideToUtf8String(url));
}

// A record is a line of XML and a picture an icon: a megabyte is far more than either needs.
constexpr uint64_t kRecordMaxBytes = 1u << 20;
constexpr uint64_t kIconMaxBytes = 1u << 20;

// The body of a GET of `url` of at most `maxBytes`; nothing unless it answered 200.
std::optional<std::string> Fetch(const std::wstring& url, uint64_t maxBytes) {
    WinHttpClient client(url);
    client.userAgent = L"Hubroster";
    client.maxBodyBytes = maxBytes;
    // The status is compared as text, so a failed send or any status but exactly "200" yields
    // nothing; the body limit is set before sending.
    if (!client.SendHttpRequest(L"GET") || client.statusCode != L"200")
        return std::nullopt;
    return std::move(client.responseBody);
}

// A GET of `url` into `file`, at most `maxBytes`.
bool Download(const std::wstring& url, uint64_t maxBytes, vt::ReplacementFile& file) {
    WinHttpClient client(url);
    client.userAgent = L"Hubroster";
    client.maxBodyBytes = maxBytes;
    // The body streams into the replacement file within maxBytes rather than into memory; nothing
    // is committed here.
    return client.DownloadToFile(file);
}

// The lower-case hex MD5 of what the descriptor reads (closed here).
std::string Md5HexOfDescriptor(int fd) {
    Vantor::Md5Context context;
    char buffer[65536];
    for (;;) {
        // Reads in 64 KiB pieces so a program of any size is hashed without holding it in memory;
        // EINTR retries, while end of file or any other error ends the loop.
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Vantor::Md5Update(context, reinterpret_cast<const unsigned char*>(buffer),
                          static_cast<unsigned>(n));
    }
    // A negative descriptor makes the first read fail, giving the digest of no bytes, and is not
    // closed.
    if (fd >= 0)
        close(fd);
    return Vantor::Md5HexDigest(context);
}

void TellShell(int32_t command, const std::wstring& appId, const std::wstring& userId,
               int32_t flag = 0) {
    ZoroRivoCopyData record;
    record.command = command;
    // std::stol throws on text without digits; every caller here passes an id that Install has
    // already checked with IsDecimalId.
    record.appId = static_cast<int32_t>(std::stol(appId));
    record.flag = flag;
    record.userId = userId;
    guarddesk::SendToShell(record);
}

}  // namespace

uint64_t StoreMaxBytes() {
    const char* value = std::getenv("HUBROSTER_STORE_MAX_BYTES");
    if (value && *value) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bytes = std::strtoull(value, &end, 10);
        // strtoull negates a value with a leading minus, so "-1" would parse as the largest
        // unsigned value. The sign check refuses that, the end check refuses text like "10M",
        // errno refuses overflow and bytes > 0 refuses "0", each falling back to the default.
        if (*end == '\0' && errno == 0 && bytes > 0 && value[0] != '-')
            return bytes;
    }
    return kStoreMaxBytesDefault;
}

std::optional<StoreRecord> ReadStoreRecord(std::string_view bytes, const std::wstring& appId,
                                           std::wstring& why) {
    Vantor::XmlDocument document;
    document.SetText(vt::Utf8ToWideString(bytes).c_str());
    // Unparseable text, no app element and an app element with another id all give the same
    // reason, so a store answering with another app's record cannot have it installed under this
    // id.
    if (!document.Parse() || !document.FindElement(L"app") ||
        document.GetAttribute(L"id") != appId) {
        why = L"the store has no record of it";
        return std::nullopt;
    }
    StoreRecord record;
    record.name = document.GetAttribute(L"name");
    record.icon = document.GetAttribute(L"icon");
    record.version = document.GetAttribute(L"version");
    record.category = document.GetAttribute(L"category");
    record.categoryName = document.GetAttribute(L"categoryname");
    record.program = document.GetAttribute(L"program");
    record.uri = document.GetAttribute(L"uri");
    record.hash = vt::WideToUtf8String(document.GetAttribute(L"hash"));
    // Both names are later appended to the store folder and the icon folder, so a separator or
    // ".." here would point outside them.
    if (!IsPlainFileName(record.program) || !IsPlainFileName(record.icon)) {
        why = L"its record names no plain program and picture";
        return std::nullopt;
    }
    // The program is fetched and run here: from the maker's service or this computer only.
    if (!IsHttpsOrLoopback(record.uri)) {
        why = L"its program is not fetched over https (or on this computer)";
        return std::nullopt;
    }
    // Only the bytes whose digest the record gives are kept.
    if (record.hash.size() != 32) {
        why = L"its record names no digest of the program";
        return std::nullopt;
    }
    // Folded to lower case after the length check, so Install's exact string comparison with the
    // computed digest also accepts a record written in upper-case hex.
    std::transform(record.hash.begin(), record.hash.end(), record.hash.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return record;
}

// The catalogue and the users' lists default under the APPDATA known folder and the app host
// beside this program; the setters below replace them.
AppManager::AppManager()
    : catalogue_(vt::KnownFolder(CSIDL_APPDATA) + L"/vantor/app/applist.xml"),
      usersRoot_(vt::KnownFolder(CSIDL_APPDATA) + L"/vantor/user"),
      appHost_(InProgramFolder(L"Pagehost.exe")) {}

void AppManager::SetAppHost(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written under mutex_, so the readers that copy the path under the same lock see either the
    // old value or the new one.
    appHost_ = InProgramFolder(path);
}

void AppManager::SetUsersRoot(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    usersRoot_ = InProgramFolder(path);
}

template <class Change>
void AppManager::EditList(const std::wstring& userId, int list, Change&& change) {
    std::wstring root;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The root is copied and the lock dropped before any file work, so a slow read or write
        // never blocks the setters.
        root = usersRoot_;
    }
    std::wstring path = AppListPath(root, userId, list);
    // An empty path means no list exists for this user and list number; nothing is read or
    // written.
    if (path.empty())
        return;
    // editMutex_ spans read, change and write, so two parallel edits cannot both read the old list
    // and one lose the other's result.
    std::lock_guard<std::mutex> lock(editMutex_);
    AppList apps = ReadAppList(path);
    // The change reports whether the list changed; only then is it written back.
    if (change(apps))
        WriteAppList(path, apps);
}

void AppManager::SetCatalogue(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogue_ = InProgramFolder(path);
}

std::wstring AppManager::Catalogue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return catalogue_;
}

void AppManager::AddApp(const std::wstring& appId, const std::wstring& userId, void* owner,
                        int list) {
    RecordCall(L"AppManager.AddApp " + appId + L" " + userId + L" " + std::to_wstring(list) +
               (owner != nullptr ? L" owner" : L" no-owner"));
    // An app the catalogue knows is listed; another one is installed from the store first.
    auto app = FindInCatalogue(Catalogue(), appId);
    // Install runs only when the lookup failed, and installed is true only when Install then
    // succeeded. A catalogue hit keeps installed false, so the shell hears of a new tile only
    // after a fresh install.
    const bool installed = !app && (app = Install(appId, userId));
    if (!app)
        return;
    // Any list value but 2 edits list 1 (0 or 5 both do), and the app is filed under its catalogue
    // category id.
    EditList(userId, list == 2 ? 2 : 1,
             [&](AppList& apps) { return apps.Add(appId, (*app)[kCategoryKey]); });
    if (installed)
        TellShell(CD_APP_ADD_BOTTOM, appId, userId);
}

bool AppManager::IsListed(const std::wstring& appId, const std::wstring& userId) {
    std::wstring root;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        root = usersRoot_;
    }
    const std::wstring path = AppListPath(root, userId, 1);
    // The read takes editMutex_, so it never overlaps EditList's write; only list 1 is consulted.
    std::lock_guard<std::mutex> lock(editMutex_);
    return !path.empty() && ReadAppList(path).Contains(appId);
}

std::wstring AppManager::AppHost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return appHost_;
}

std::wstring AppManager::StoreService() {
    const std::wstring host = AppHost();
    // The app host's folder is everything before its last slash or backslash, e.g.
    // "C:\p\Pagehost.exe" gives "C:\p"; a path with neither is taken whole.
    std::wstring service = apphost::AppService(host.substr(0, host.find_last_of(L"\\/")));
    // The trailing slash lets callers append "appstore/..." directly; an empty service stays empty
    // so Install refuses it.
    if (!service.empty() && service.back() != L'/')
        service += L'/';
    return service;
}

std::optional<std::map<std::wstring, std::wstring>> AppManager::Install(
    const std::wstring& appId, const std::wstring& userId) {
    const std::wstring service = StoreService();
    // These two refusals are silent; every later one goes through fail and is logged with the id,
    // the service and the reason.
    if (service.empty() || !IsDecimalId(appId))
        return std::nullopt;
    auto fail = [&](const wchar_t* why) {
        Vantor::LogError(L"AppManager: app %s not installed from %s: %s", appId.c_str(),
                         service.c_str(), why);
        return std::nullopt;
    };
    if (!IsHttpsOrLoopback(service))
        return fail(L"the store is reached over https only (or on this computer)");
    // The record is held in memory within 1 MiB and counts only when the answer is 200.
    auto recordText = Fetch(service + L"appstore/app/info/" + appId, kRecordMaxBytes);
    if (!recordText)
        return fail(L"the store has no record of it");
    std::wstring why;
    auto record = ReadStoreRecord(*recordText, appId, why);
    if (!record)
        return fail(why.c_str());

    // The entry is built from the record, with fixed values for type, needlogin and allowunintall.
    // The category key copies categordid so AddApp can file the app in its list.
    CatalogueApp app;
    app[L"id"] = appId;
    app[L"name"] = record->name;
    app[L"icon"] = record->icon;
    app[L"type"] = L"1";
    app[L"version"] = record->version;
    app[L"hash"] = vt::Utf8ToWideString(record->hash);
    // Beside the installation's apps: "..\app\store\<id>\" from the app host's folder.
    const std::wstring host = AppHost();
    // With "C:\p\Pagehost.exe" and id 42 this gives "C:\p/../app/store/42", and the program name
    // from the record is appended as one plain file name.
    const std::wstring folder =
        host.substr(0, host.find_last_of(L"\\/")) + L"/../app/store/" + appId;
    const std::wstring programPath = folder + L"/" + record->program;
    app[L"exe"] = programPath;
    app[L"needlogin"] = L"0";
    app[L"allowunintall"] = L"1";
    app[L"categordid"] = record->category;
    app[L"categordname"] = record->categoryName;
    app[kCategoryKey] = app[L"categordid"];

    // The catalogue holds the app while it downloads (the shell's pending tile reads it there);
    // a failed download puts the catalogue back as it was.
    const std::wstring catalogue = Catalogue();
    // The catalogue's bytes are read before it changes so a failed download can write exactly them
    // back. An unreadable catalogue stops the install before anything is filed.
    std::string before;
    if (!vt::ReadWholeFile(catalogue, before))
        return fail(L"the catalogue cannot be read");
    // The args object exists only for the filing call and is released right after it; the entry
    // itself stays in app for the return.
    auto* args = new Vantor::ComObject<AppEventArgs>(app);
    const bool filed = guarddesk::AddAppToCatalog(args, catalogue);
    args->Release();
    if (!filed)
        return fail(L"the catalogue cannot be written");
    // The shell hears of the download only once the app is in the catalogue, where its pending
    // tile reads it.
    TellShell(CD_APP_DOWNLOADING, appId, userId);

    // Both are streamed into files beside their places, which they take only once the program's
    // digest is the record's; a planted link there is replaced, never written through.
    const std::wstring iconPath =
        vt::KnownFolder(CSIDL_APPDATA) + L"/vantor/app/icon/" + record->icon;
    std::error_code ignored;
    // Errors are ignored here; a folder that cannot be made shows up as a failed download or
    // commit below.
    std::filesystem::create_directories(vt::NativePath(folder), ignored);
    std::filesystem::create_directories(vt::NativePath(iconPath.substr(0, iconPath.rfind(L'/'))),
                                        ignored);
    vt::ReplacementFile programFile(vt::WideToUtf8String(programPath));
    vt::ReplacementFile iconFile(vt::WideToUtf8String(iconPath));
    // Mode 0755 lets the owner write the program and everyone read and run it.
    programFile.SetMode(0755);
    // The short-circuit order matters: the icon is fetched only after the program's digest
    // matches, and neither file takes its place before both downloads and the digest check have
    // succeeded.
    const bool done =
        Download(record->uri, StoreMaxBytes(), programFile) &&
        Md5HexOfDescriptor(programFile.ReadDescriptor()) == record->hash &&
        Download(service + L"appstore/app/icon/" + Vantor::PercentEncode(record->icon),
                 kIconMaxBytes, iconFile) &&
        programFile.Commit() && iconFile.Commit();
    if (!done) {
        // The saved catalogue text is restored and the shell told the download ended with flag 0;
        // flag 1 below marks success.
        vt::WriteFileAtomically(catalogue, before);
        TellShell(CD_APP_DOWNLOADED, appId, userId, 0);
        return fail(L"its program or picture could not be fetched, checked and stored");
    }
    TellShell(CD_APP_DOWNLOADED, appId, userId, 1);
    return app;
}

void AppManager::RemoveApp(const std::wstring& appId, const std::wstring& userId,
                           Vantor::IEventHandler* listener) {
    RecordCall(L"AppManager.RemoveApp " + appId + L" " + userId);
    // Only list 1 is edited, and Remove's result decides whether it is written.
    EditList(userId, 1, [&](AppList& apps) { return apps.Remove(appId); });
    if (listener == nullptr)
        return;
    // An app the catalogue lacks still yields args: an empty map with only the id set, so the
    // listener can always read GetId.
    auto app = FindInCatalogue(Catalogue(), appId).value_or(CatalogueApp{});
    app[L"id"] = appId;
    auto* args = new Vantor::ComObject<AppEventArgs>(std::move(app));
    // The listener runs under Guarded, so its exception is logged and the release below still
    // happens.
    Guarded(L"AppManager", [&] { listener->OnEvent(L"applist_updated", nullptr, args); });
    args->Release();
}

void AppManager::SaveAppOrder(std::vector<std::wstring> appIds, const std::wstring& userId) {
    std::wstring line = L"AppManager.SaveAppOrder " + userId;
    for (const auto& id : appIds)
        line += L" " + id;
    RecordCall(line);
    // The change always returns true, so the list is rewritten even when the order is unchanged.
    EditList(userId, 1, [&](AppList& apps) {
        apps.Reorder(appIds);
        return true;
    });
}

bool AppManager::LaunchApp(const std::wstring& appId, const std::wstring& userId,
                           const int32_t* kind) {
    // kind only appears in the record line; it does not steer the launch.
    RecordCall(L"AppManager.LaunchApp " + appId + L" " + userId + L" " +
               (kind != nullptr ? std::to_wstring(*kind) : L"-"));
    auto app = FindInCatalogue(Catalogue(), appId);
    // An app without a program is a page: the catalogue's in the app host as a "remote" app
    // (its run recorded like a program's), others (the store) as a "local" one.
    if (!app || (*app)[L"exe"].empty())
        return LaunchPage(app ? L"remote" : L"local", appId, userId.empty() ? L"0" : userId);
    const std::wstring& exe = (*app)[L"exe"];
    uint32_t processId = 0;
    // On failure the id and the program path go through TextForLog before logging, since both come
    // from the catalogue.
    if (!RunProgram(exe, L"", false, &processId)) {
        // The catalogue's entries come from the app service.
        Vantor::LogError(L"AppManager: app %s not started, its program %s cannot be run (error %d)",
                         vt::TextForLog(appId).c_str(),
                         vt::TextForLog(InProgramFolder(exe)).c_str(),
                         static_cast<int>(GetLastError()));
        return false;
    }
    // The catalogue's apps are the shell's "remote" apps: their run is opened in the day file
    // and the shell is told, so it shows the app's button and closes the run at its end.
    guarddesk::AnnounceAppStart(appId, L"remote", userId, processId);
    return true;
}

bool AppManager::LaunchPage(const std::wstring& kind, const std::wstring& appId,
                            const std::wstring& userId) {
    const std::wstring host = AppHost();
    // The user id argument is quoted whole, so a user id with spaces stays one argument.
    const std::wstring arguments =
        L"-type:" + kind + L" -id:" + appId + L" " + vt::QuoteArgument(L"-userid:" + userId);
    // The id names the page's folder: only what the app host itself would take.
    auto args = apphost::ParseAppHostArgs(L"Pagehost.exe " + arguments);
    const std::wstring folder = host.substr(0, host.find_last_of(L"\\/"));
    if (!args || !Vantor::IsExistFile(apphost::AppPagePath(folder, *args)))
        return false;
    uint32_t processId = 0;
    if (!RunProgram(host, arguments, false, &processId)) {
        Vantor::LogError(
            L"AppManager: app %s not started, the app host %s cannot be run (error %d)",
            appId.c_str(), host.c_str(), static_cast<int>(GetLastError()));
        return false;
    }
    // Both launch paths announce the start with the kind, the user id and the new process id.
    guarddesk::AnnounceAppStart(appId, kind, userId, processId);
    return true;
}

HRESULT AppManager::InternalQueryInterface(const GUID& iid, void** out) {
    // Only IVantorUnknown and IAppManager are answered, both with the IAppManager pointer.
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IAppManager)) {
        *out = static_cast<Vantor::IAppManager*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

void AppUpdate::Configure(const UpdateEntry& update) {
    std::lock_guard<std::mutex> lock(mutex_);
    update_ = update;
}

bool AppUpdate::HasUpdate() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry with an empty program counts as no update.
    return update_.has_value() && !update_->program.empty();
}

HRESULT AppUpdate::Update() {
    RecordCall(L"AppUpdate.Update");
    std::optional<UpdateEntry> update;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is copied under the lock, so Configure may run while the program does.
        update = update_;
    }
    // S_FALSE reports that nothing runnable was configured.
    if (!update || update->program.empty())
        return S_FALSE;
    // A program that cannot be started throws with the system error code instead of returning a
    // failing HRESULT.
    if (!RunProgram(update->program, update->arguments, true)) {
        throw Vantor::SystemExceptionImpl(L"AppUpdate", __LINE__,
                                          L"CreateProcess failed! " + update->program,
                                          static_cast<int>(GetLastError()));
    }
    RecordCall(L"AppUpdate.Done");
    return S_OK;
}

HRESULT AppUpdate::InternalQueryInterface(const GUID& iid, void** out) {
    RecordCall(L"AppUpdate.QueryInterface");
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IAppUpdate)) {
        *out = static_cast<Vantor::IAppUpdate*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT PlainService::InternalQueryInterface(const GUID& iid, void** out) {
    RecordCall(name_ + L".QueryInterface");
    if (!IsEqualGUID(iid, IID_IVantorUnknown) &&
        std::find(interfaces_.begin(), interfaces_.end(), iid) == interfaces_.end())
        return E_NOINTERFACE;
    *out = static_cast<Vantor::IUnknown*>(this);
    return S_OK;
}

}  // namespace hubroster
