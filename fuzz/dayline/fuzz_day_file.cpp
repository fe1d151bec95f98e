// Arbitrary bytes as a day file: the reader takes what it can (strictly or, for
// a broken document, element by element) and the day view builds its rows and
// bars from it. Nothing may crash; every bar has its detail text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dayline/day_file.h"
#include "dayline/day_view.h"

namespace {

struct Folder {
    std::string root;
    std::wstring appData;
    std::wstring day;
    Folder() {
        char pattern[] = "/tmp/fuzz-dayline-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/appdata/vantor/app");
        // A catalogue that knows the small ids a fuzzer finds first.
        std::string catalogue = "<applist><category>";
        for (int id = 0; id < 20; ++id)
            catalogue += "<app id=\"" + std::to_string(id) + "\" name=\"n\" icon=\"i\"/>";
        catalogue += "</category></applist>";
        std::ofstream(root + "/appdata/vantor/app/applist.xml") << catalogue;
        appData = std::wstring(root.begin(), root.end()) + L"/appdata";
        day = std::wstring(root.begin(), root.end()) + L"/day.xml";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    std::ofstream(std::string(folder.day.begin(), folder.day.end()), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    DuiLib::CVerticalLayoutUI list;
    list.SetFixedWidth(705);
    dayline::DayView view(folder.appData, L"/nonexistent/");
    view.SetRowList(&list);
    view.LoadDay(folder.day);
    if (view.Bars().size() != view.DetailTexts().size() ||
        view.Popups().size() > view.TimeAreas().size())
        std::abort();
    return 0;
}
