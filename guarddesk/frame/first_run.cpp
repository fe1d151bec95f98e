/*
 * Reads the shell's [general] settings and, on a first start, lays out the user's application-data
 * tree: the vantor folder, the game folder copied whole from the installation, the user folder
 * with its login and default subfolders, and the app catalogue with its icon folder. Every file
 * copy goes through CopyWhenMissing, so existing targets are never overwritten and a later start
 * only re-checks existence. CreateAppDataFolders must run before ProvisionUserData, because the
 * user's default game list is copied out of the game folder that the first call creates. The
 * catalogue's pictures are copied only in the start that created the catalogue.
 */
#include "guarddesk/frame/first_run.h"

#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/file.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"

namespace {

constexpr wchar_t kSourceFile[] = L"MainFrame";

void EnsureFolder(const std::wstring& folder) {
    if (!Vantor::IsExistDirectory(folder))
        Vantor::CreateDir(folder);
}

// Copies `source` to `target` unless the target exists; a failed copy throws
// with `message` ({0} source, {1} target) and `line`. True when it copied.
bool CopyWhenMissing(const std::wstring& source, const std::wstring& target, const wchar_t* message,
                     int line) {
    // An existing target wins even when it differs from the source; the two files are never
    // compared.
    if (Vantor::IsExistFile(target))
        return false;
    // The existence check above means FALSE (overwrite allowed) never replaces a file in practice;
    // a failure, such as a missing source, becomes an exception carrying both paths.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
        throw Vantor::ArgumentExceptionImpl(kSourceFile, line,
                                            Vantor::FormatIndexed(message, source, target));
    return true;
}

// The pictures of a first-run catalogue's apps, from the installation's app pictures (as the
// school edition's apps get theirs), so that their tiles show them; a picture the installation
// does not have is left out.
void CopyCataloguePictures(const std::wstring& exeDir, const std::wstring& catalogue,
                           const std::wstring& iconFolder) {
    // Only the icon key of each entry is requested; an unreadable catalogue gives no result, and
    // the function returns without error.
    const auto apps = guarddesk::ReadAppList(guarddesk::AppListKind::Catalogue, catalogue,
                                             guarddesk::ReadMode::Lookup, {L"icon"});
    if (!apps)
        return;
    const std::wstring source = exeDir + L"\\..\\app\\icon\\";
    for (const guarddesk::ListEntry& app : *apps) {
        const std::wstring icon = app.Get(L"icon");
        // Skips empty names, names IsSafeIconValue rejects, and pictures already in place; a
        // failed copy is ignored, so that tile just lacks its picture.
        if (icon.empty() || !guarddesk::IsSafeIconValue(icon) ||
            Vantor::IsExistFile(iconFolder + icon))
            continue;
        CopyFileW((source + icon).c_str(), (iconFolder + icon).c_str(), FALSE);
    }
}

// The folder the game lists were copied to: %APPDATA%, or the interactive
// user's when %APPDATA% is unknown.
std::wstring GameRoot(const std::wstring& appData) {
    // A non-empty appData is returned unchanged; only an empty one consults the interactive user,
    // and a null from that gives an empty root, so the game path starts with "\vantor".
    if (!appData.empty())
        return appData;
    const wchar_t* interactive = Vantor::GetInteractiveAppDataDir();
    return interactive != nullptr ? interactive : L"";
}

}  // namespace

FrameConfig LoadFrameConfig(const std::wstring& configIni) {
    FrameConfig config;
    // Only the exact text "1" turns a flag on; "true", "yes" or a missing key all leave it false.
    config.permanentLock = ReadIniString(configIni, L"general", L"lockforever", L"") == L"1";
    config.schoolEdition = ReadIniString(configIni, L"general", L"custom", L"") == L"1";
    config.role = ReadIniString(configIni, L"general", L"role", L"");
    return config;
}

void CreateAppDataFolders(const std::wstring& exeDir, const std::wstring& appData) {
    EnsureFolder(appData + L"\\vantor");
    // The game folder is copied once as a whole and never refreshed on later starts.
    const std::wstring game = GameRoot(appData) + L"\\vantor\\game";
    if (!Vantor::IsExistDirectory(game))
        Vantor::CopyDirectory(exeDir + L"\\..\\game", game, false);
}

void ProvisionUserData(const std::wstring& exeDir, const std::wstring& appData) {
    const std::wstring vantor = appData + L"\\vantor";
    const std::wstring user = vantor + L"\\user";
    EnsureFolder(user);
    CopyWhenMissing(exeDir + L"\\bookling.ini", user + L"\\bookling.ini",
                    L"拷贝bookling.ini失败! 源文件={0} 拷贝后文件={1}", 1002);
    if (!Vantor::IsExistFile(user + L"\\login"))
        Vantor::CreateDir(user + L"\\login");
    EnsureFolder(user + L"\\default");
    CopyWhenMissing(exeDir + L"\\..\\app\\applist_MyDefault.xml", user + L"\\default\\applist.xml",
                    L"拷贝applist,xml失败! 源文件={0} 拷贝后文件={1}", 1033);
    CopyWhenMissing(GameRoot(appData) + L"\\vantor\\game\\gamelist_default.xml",
                    user + L"\\default\\gamelist.xml",
                    L"拷贝applist,xml失败! 源文件={0} 拷贝后文件={1}", 1053);
    EnsureFolder(vantor + L"\\app");
    EnsureFolder(vantor + L"\\app\\icon");
    // Pictures follow only when this call created the catalogue, so a catalogue the user already
    // has keeps its icon folder untouched.
    if (CopyWhenMissing(exeDir + L"\\..\\local\\userapp.xml", vantor + L"\\app\\applist.xml",
                        L"拷贝applist.xml失败! 源文件={0} 拷贝后文件={1}", 1086))
        CopyCataloguePictures(exeDir, vantor + L"\\app\\applist.xml", vantor + L"\\app\\icon\\");
    CopyWhenMissing(exeDir + L"\\sysdata.ini", user + L"\\sysdata.ini",
                    L"拷贝applist.xml失败! 源文件={0} 拷贝后文件={1}", 1102);
}
