// Arbitrary bytes as a day file's text: the reader takes what it can (strictly or, for
// a broken document, element by element) and the day view builds its rows and
// bars from it. Nothing may crash; every bar has its detail text; a text the
// one-pass reader takes reads as the document reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dayline/day_file.h"
#include "dayline/day_view.h"
#include "platform/core/text.h"
#include "public/xml/xml_document.h"
#include "public/xml/xml_strategies.h"

namespace {

struct Folder {
    std::string root;
    std::wstring appData;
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
    }
};

// Hands the document the fuzzer's text as the file's, NULs included, as the
// viewer's LoadFile hands it the file's text.
class InputReader final : public Vantor::XmlTextReader {
public:
    const std::wstring* text = nullptr;
    bool Read(const wchar_t*, std::wstring& out, std::wstring*, int*) const override {
        out = *text;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    // One row list and one view for the whole run: each day rebuilds the rows whole.
    static DuiLib::CVerticalLayoutUI list;
    static dayline::DayView view = [] {
        list.SetFixedWidth(705);
        dayline::DayView made(folder.appData, L"/nonexistent/");
        made.SetRowList(&list);
        return made;
    }();
    // The file's text read as the day file reader reads it: strictly when it parses,
    // element by element otherwise.
    const std::wstring text =
        vt::Utf8ToWideString(std::string_view(reinterpret_cast<const char*>(data), size));
    static const auto reader = std::make_shared<InputReader>();
    reader->text = &text;
    Vantor::XmlDocumentOptions options;
    options.reader = reader;
    Vantor::XmlDocument doc(options);
    std::vector<dayline::DayApp> apps;
    const bool parsed = doc.LoadFile(L"day.xml");
    if (parsed)
        dayline::ReadDayApps(doc, apps);
    else
        dayline::ReadLooseDayApps(doc, apps);
    // A text the one-pass reader takes must read exactly as the document reads it.
    dayline::WrittenDay written;
    if (written.Scan(text)) {
        if (!parsed || written.Apps().size() != apps.size())
            std::abort();
        for (size_t i = 0; i < apps.size(); ++i) {
            const dayline::WrittenDay::App& app = written.Apps()[i];
            if (app.id != apps[i].id || app.count != apps[i].intervals.size())
                std::abort();
            for (size_t k = 0; k < app.count; ++k) {
                const dayline::WrittenDay::Interval& run = written.Intervals()[app.first + k];
                if (run.begin != apps[i].intervals[k].begin || run.end != apps[i].intervals[k].end)
                    std::abort();
            }
        }
    }
    view.BuildDay(apps);
    if (view.Bars().size() != view.DetailTexts().size() ||
        view.Popups().size() > view.TimeAreas().size())
        std::abort();
    return 0;
}
