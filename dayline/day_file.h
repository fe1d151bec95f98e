// Reading one day's app-use record: the "app" children of the root, in
// document order, each with the "begintime" and "endtime" of its children (of
// any tag), as guarddesk's records writer lays them out.
//
// The reader takes what it can: a document that is not well formed (a file cut
// short, a second root) still gives the apps and intervals the lenient parse
// found. Only a file that cannot be read, or holds no element at all, gives
// nothing.
//
// Thread safety: none needed; the functions keep no state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantor {
class XmlDocument;
}

namespace dayline {

struct DayInterval {
    std::wstring begin;  // "begintime" as written (empty when missing)
    std::wstring end;    // "endtime" as written (empty while the app runs)
};

struct DayApp {
    std::wstring id;
    std::vector<DayInterval> intervals;
};

// The apps of a parsed (or partly parsed) document; false when it has no root.
bool ReadDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps);

// The same reading of a document loaded with the default options (as
// ReadDayFile loads it), without copying: `app` for each app element with its
// id, then `interval` with the begin and end of each of its children. The
// views last until the next call. False when the document has no root.
bool VisitDayApps(Vantor::XmlDocument& doc, const std::function<void(const std::wstring&)>& app,
                  const std::function<void(std::wstring_view, std::wstring_view)>& interval);

// The apps of a document that did not load as well formed (see above).
bool ReadLooseDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps);

// Reads and parses the file, then ReadDayApps; false when the file cannot be
// read or holds no root element. A file in the records writer's form (see
// WrittenDay) is read in one pass without a document, to the same result.
bool ReadDayFile(const std::wstring& path, std::vector<DayApp>& apps);

// A day read in one pass over its text, without building a document, when it
// is laid out as the records writer writes it: blanks and declarations before
// one root; under the root only "app" elements, each holding only elements
// without content; every attribute written name="value" (either quote) after a
// blank, with no entity in the values read (id, begintime, endtime); names of
// ASCII letters, digits and '_'; nothing but blanks between tags. A day in that form reads exactly as the document reads
// it (ReadDayApps). Any other text is refused as a whole, nothing of it kept,
// and is left to the document.
class WrittenDay {
public:
    struct Interval {
        std::wstring_view begin;  // as in DayInterval; views into the day's text
        std::wstring_view end;
    };
    struct App {
        std::wstring_view id;
        size_t first = 0;  // its intervals: Intervals()[first, first + count)
        size_t count = 0;
    };

    WrittenDay() = default;
    WrittenDay(const WrittenDay&) = delete;
    WrittenDay& operator=(const WrittenDay&) = delete;

    // False when the file cannot be read or is not in the writer's form.
    bool Read(const std::wstring& path);
    // The same over the text of a day (what the file's bytes read as).
    bool Scan(std::wstring text);

    const std::vector<App>& Apps() const { return apps_; }
    const std::vector<Interval>& Intervals() const { return intervals_; }

private:
    bool ScanText();

    std::wstring text_;
    std::vector<App> apps_;
    std::vector<Interval> intervals_;
};

}  // namespace dayline
