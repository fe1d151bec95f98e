// Test fixtures of the viewer: a temporary application-data folder and
// installation folder holding catalogues and day files in the byte form
// guarddesk writes them (UTF-8 without BOM, CR LF after every element).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dayline::testing {

inline const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The catalogue: apps 7 (in an "app" element) and 8 (another tag) in two
// categories, names in Chinese.
inline const char kCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<applist>\r\n"
    "<category id=\"1\" name=\"\xE5\xAD\xA6\xE4\xB9\xA0\">\r\n"
    "<app id=\"7\" name=\"\xE6\x95\xB0\xE5\xAD\xA6\" icon=\"math.png\" type=\"remote\" uri=\"\" "
    "version=\"1.0\" updatetime=\"\" needlogin=\"0\" allowunintall=\"1\"/>\r\n"
    "</category>\r\n"
    "<category id=\"2\" name=\"game\">\r\n"
    "<game id=\"8\" name=\"Chess\" icon=\"sub/chess.png\"/>\r\n"
    "</category>\r\n"
    "</applist>\r\n";

// The installation's catalogue: app 9 only.
inline const char kInstallCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<list>\r\n<category>\r\n<app id=\"9\" name=\"Reader\" icon=\"reader.png\" show=\"1\"/>\r\n"
    "</category>\r\n</list>\r\n";

struct Run {
    const char* begin;  // null: the attribute is missing
    const char* end;
};

// One day file as guarddesk lays it out: apps in order, one "apptrac" per run.
inline std::string DayFile(const std::vector<std::pair<std::string, std::vector<Run>>>& apps) {
    std::string xml = std::string(kDeclaration) + "<applist>\r\n";
    int entry = 0;
    for (const auto& [id, runs] : apps) {
        xml += "<app id=\"" + id + "\">\r\n";
        for (const Run& run : runs) {
            xml += "<apptrac id=\"" + id + "_2024010209" + std::to_string(1000 + entry++) + "\"";
            if (run.begin)
                xml += std::string(" begintime=\"") + run.begin + "\"";
            if (run.end)
                xml += std::string(" endtime=\"") + run.end + "\"";
            xml += "/>\r\n";
        }
        xml += "</app>\r\n";
    }
    return xml + "</applist>\r\n";
}

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/dayline-test-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::wstring AppData() const { return Wide(root_ + "/appdata"); }
    // The program folder with its separator; its catalogue lies in "../app".
    std::wstring InstallFolder() const { return Wide(root_ + "/install/bin/"); }

    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = root_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void WriteCatalogues() const {
        Write("appdata/vantor/app/applist.xml", kCatalogue);
        Write("install/app/applist.xml", kInstallCatalogue);
        Write("appdata/vantor/app/icon/math.png", "picture");
        Write("install/app/icon/reader.png", "picture");
        std::filesystem::create_directories(root_ + "/install/bin");
    }
    void WriteDay(const std::string& user, const std::string& date, const std::string& bytes) {
        Write("appdata/vantor/appTrajectory/" + user + "/AppTrajectory" + date + ".xml", bytes);
    }

    static std::wstring Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

private:
    std::string root_;
};

}  // namespace dayline::testing
