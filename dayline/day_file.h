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
// read or holds no root element.
bool ReadDayFile(const std::wstring& path, std::vector<DayApp>& apps);

}  // namespace dayline
