// The app catalogues the day view names and pictures apps from: guarddesk's
// catalogue in the user's application-data folder, and the installation's
// catalogue beside the program, consulted only for an app that a readable
// first catalogue lacks (a missing or broken first catalogue finds nothing).
//
// Both have categories under any root and app entries of any tag under them;
// ids are compared as exact text and the first match in document order wins.
// Each catalogue is read and parsed once, on its first lookup, and kept for the
// life of the object (one day view).
//
// Thread safety: one thread. Ownership: plain value.
#pragma once

#include <memory>
#include <string>

namespace Vantor {
class XmlDocument;
}

namespace dayline {

class AppCatalog {
public:
    // `appDataFolder` without a trailing separator; `installFolder` is the
    // program's folder with its trailing separator.
    AppCatalog(std::wstring appDataFolder, std::wstring installFolder);
    ~AppCatalog();
    AppCatalog(const AppCatalog&) = delete;
    AppCatalog& operator=(const AppCatalog&) = delete;

    // On success `icon` is the picture's full path and `name` the app's name.
    bool FindApp(const std::wstring& appId, std::wstring& icon, std::wstring& name);

private:
    struct Source {
        std::wstring file;
        std::wstring iconFolder;
        bool loaded = false;
        bool readable = false;
        std::unique_ptr<Vantor::XmlDocument> doc;
    };
    static bool Find(Source& source, const std::wstring& appId, std::wstring& icon,
                     std::wstring& name);

    Source user_;
    Source install_;
};

}  // namespace dayline
