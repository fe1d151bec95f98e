#include "dayline/day_file.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "public/xml/xml_document.h"

namespace dayline {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Characters of an attribute name as the records writer writes them.
struct PlainNameChars {
    bool is[128] = {};
    PlainNameChars() {
        for (wchar_t c = L'a'; c <= L'z'; ++c)
            is[c] = is[c - L'a' + L'A'] = true;
        for (wchar_t c = L'0'; c <= L'9'; ++c)
            is[c] = true;
        for (wchar_t c : {L'_', L'-', L'.', L':'})
            is[c] = true;
    }
};

// Both times of an interval element in one pass over its start tag, when the
// tag is written as the records writer writes it: name="value" pairs with no
// entity in a value. False for anything else, which the document's own
// attribute reading then takes (it reads one attribute per pass).
bool ReadPlainTimes(const Vantor::XmlDocument& doc, int position, std::wstring_view& begin,
                    std::wstring_view& end) {
    static const PlainNameChars names;
    const Vantor::ElementPosition* record = doc.GetPosition(position);
    if (record == nullptr)
        return false;
    const std::wstring& text = doc.GetText();
    const wchar_t* s = text.data();
    const size_t start = record->start;
    // The start tag's closing '>' is its last character.
    const size_t tagEnd =
        std::min<size_t>(start + static_cast<size_t>(doc.GetStartTagLength(position)) - 1,
                         text.size());
    size_t i = start + 1;
    while (i < tagEnd && !IsBlank(s[i]) && s[i] != L'/' && s[i] != L'>')
        ++i;
    bool haveBegin = false, haveEnd = false;
    for (;;) {
        while (i < tagEnd && IsBlank(s[i]))
            ++i;
        if (i >= tagEnd || s[i] == L'/' || s[i] == L'>')
            return true;
        const size_t nameStart = i;
        while (i < tagEnd && s[i] < 128 && names.is[s[i]])
            ++i;
        const size_t nameLength = i - nameStart;
        if (nameLength == 0 || i + 1 >= tagEnd || s[i] != L'=' ||
            (s[i + 1] != L'"' && s[i + 1] != L'\''))
            return false;
        const wchar_t* close = std::wmemchr(s + i + 2, s[i + 1], tagEnd - (i + 2));
        if (close == nullptr)
            return false;
        const size_t valueStart = i + 2;
        const size_t valueLength = static_cast<size_t>(close - s) - valueStart;
        i = valueStart + valueLength + 1;
        const std::wstring_view name(s + nameStart, nameLength);
        // The first attribute of a name counts, as in the document's reading.
        std::wstring_view* target = nullptr;
        if (!haveBegin && name == std::wstring_view(L"begintime", 9)) {
            target = &begin;
            haveBegin = true;
        } else if (!haveEnd && name == std::wstring_view(L"endtime", 7)) {
            target = &end;
            haveEnd = true;
        }
        if (target == nullptr)
            continue;
        if (std::wmemchr(s + valueStart, L'&', valueLength) != nullptr)
            return false;
        *target = std::wstring_view(s + valueStart, valueLength);
    }
}

template <class App, class Interval>
bool WalkApps(Vantor::XmlDocument& doc, bool plainTimes, App&& app, Interval&& interval) {
    doc.ResetPos();
    if (!doc.FindElement())
        return false;
    while (doc.FindChildElement(L"app")) {
        app(doc.GetChildAttribute(L"id"));
        if (doc.EnterElement()) {
            while (doc.FindChildElement()) {
                // Views into the document's text, or the document's own reading.
                std::wstring_view begin, end;
                if (plainTimes && ReadPlainTimes(doc, doc.GetChildPosition(), begin, end)) {
                    interval(begin, end);
                    continue;
                }
                const std::wstring beginText = doc.GetChildAttribute(L"begintime");
                const std::wstring endText = doc.GetChildAttribute(L"endtime");
                interval(beginText, endText);
            }
            doc.LeaveElement();
        }
    }
    return true;
}

bool ReadApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps, bool plainTimes) {
    apps.clear();
    return WalkApps(
        doc, plainTimes,
        [&](std::wstring id) {
            // The apps of one day have runs of like length: room for as many
            // as the app before saves growing each list step by step.
            const size_t room = apps.empty() ? 0 : apps.back().intervals.size();
            apps.push_back({std::move(id), {}});
            apps.back().intervals.reserve(room);
        },
        [&](std::wstring_view begin, std::wstring_view end) {
            apps.back().intervals.push_back({std::wstring(begin), std::wstring(end)});
        });
}

}  // namespace

bool ReadDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps) {
    return ReadApps(doc, apps, false);
}

bool VisitDayApps(Vantor::XmlDocument& doc, const std::function<void(const std::wstring&)>& app,
                  const std::function<void(std::wstring_view, std::wstring_view)>& interval) {
    return WalkApps(
        doc, (doc.GetFlags() & Vantor::kXmlIgnoreCase) == 0,
        [&](const std::wstring& id) { app(id); },
        [&](std::wstring_view begin, std::wstring_view end) { interval(begin, end); });
}

namespace {

// A document that is not well formed (a file cut short, most often) leaves the
// elements it could not close without children, side by side. Read it in
// document order: an "app" element starts an app, any later element with a
// "begintime" or "endtime" is one of its intervals.
bool ReadLooseApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps) {
    apps.clear();
    // Attributes are read once an element has been selected.
    doc.ResetPos();
    if (!doc.FindElement())
        return false;
    const int count = doc.GetElementCount();
    for (int position = 1; position < count; ++position) {
        if (doc.GetPosition(position) == nullptr)
            continue;
        if (doc.GetTagNameAt(position) == L"app") {
            apps.push_back({doc.GetAttributeAt(position, L"id"), {}});
            continue;
        }
        if (apps.empty())
            continue;
        DayInterval interval{doc.GetAttributeAt(position, L"begintime"),
                             doc.GetAttributeAt(position, L"endtime")};
        if (!interval.begin.empty() || !interval.end.empty())
            apps.back().intervals.push_back(std::move(interval));
    }
    return true;
}

}  // namespace

bool ReadLooseDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps) {
    return ReadLooseApps(doc, apps);
}

namespace {

bool StartsPlainName(wchar_t c) {
    return static_cast<unsigned>((c | 0x20) - L'a') < 26u || c == L'_';
}

bool InPlainName(wchar_t c) {
    return StartsPlainName(c) || static_cast<unsigned>(c - L'0') < 10u;
}

// One pass over a day in the records writer's form; every step answers false
// at the first character outside it.
class WrittenDayScanner {
public:
    explicit WrittenDayScanner(std::wstring_view text) : s_(text.data()), n_(text.size()) {}

    void Blanks() {
        while (i_ < n_ && IsBlank(s_[i_]))
            ++i_;
    }
    bool AtEnd() const { return i_ == n_; }
    // `c` next, then taken.
    bool Take(wchar_t c) {
        if (i_ >= n_ || s_[i_] != c)
            return false;
        ++i_;
        return true;
    }
    bool At(wchar_t c, size_t ahead = 0) const { return i_ + ahead < n_ && s_[i_ + ahead] == c; }
    // Declarations ("<?...?>") and blanks before the root.
    bool Prolog() {
        for (;;) {
            Blanks();
            if (!At(L'<') || !At(L'?', 1))
                return true;
            const std::wstring_view rest(s_ + i_ + 2, n_ - (i_ + 2));
            const size_t close = rest.find(L"?>");
            if (close == std::wstring_view::npos)
                return false;
            i_ += 2 + close + 2;
        }
    }
    // A plain name (letters, digits, '_'; not starting with a digit); empty: none.
    std::wstring_view Name() {
        const size_t start = i_;
        if (i_ < n_ && StartsPlainName(s_[i_])) {
            ++i_;
            while (i_ < n_ && InPlainName(s_[i_]))
                ++i_;
        }
        return {s_ + start, i_ - start};
    }
    // "</name>" exactly.
    bool EndTag(std::wstring_view name) {
        if (!Take(L'<') || !Take(L'/') || Name() != name)
            return false;
        return Take(L'>');
    }

    enum class TagEnd { kRefused, kOpen, kEmpty };
    // The attributes after a start tag's name, up to and with its '>': the
    // first value of each of `names` goes into `values` (missing: empty).
    template <size_t N>
    TagEnd Attributes(const std::wstring_view (&names)[N], std::wstring_view (&values)[N]) {
        bool seen[N] = {};
        for (;;) {
            const size_t before = i_;
            Blanks();
            if (i_ >= n_)
                return TagEnd::kRefused;
            if (s_[i_] == L'>') {
                ++i_;
                return TagEnd::kOpen;
            }
            if (s_[i_] == L'/') {
                if (!At(L'>', 1))
                    return TagEnd::kRefused;
                i_ += 2;
                return TagEnd::kEmpty;
            }
            // Attributes are set apart by blanks.
            if (i_ == before)
                return TagEnd::kRefused;
            const std::wstring_view name = Name();
            if (name.empty() || !At(L'=') || !(At(L'"', 1) || At(L'\'', 1)))
                return TagEnd::kRefused;
            const wchar_t quote = s_[i_ + 1];
            const size_t valueStart = i_ + 2;
            // The value runs to the next quote of its kind, as the document
            // reads it; a value that is kept may hold no entity.
            const wchar_t* close =
                std::wmemchr(s_ + valueStart, quote, n_ - valueStart);
            if (close == nullptr)
                return TagEnd::kRefused;
            const size_t j = static_cast<size_t>(close - s_);
            i_ = j + 1;
            for (size_t k = 0; k < N; ++k) {
                if (!seen[k] && name == names[k]) {
                    if (std::wmemchr(s_ + valueStart, L'&', j - valueStart) != nullptr)
                        return TagEnd::kRefused;
                    seen[k] = true;
                    values[k] = std::wstring_view(s_ + valueStart, j - valueStart);
                }
            }
        }
    }

private:
    const wchar_t* s_;
    size_t n_;
    size_t i_ = 0;
};

}  // namespace

bool WrittenDay::Read(const std::wstring& path) {
    std::wstring text;
    if (path.empty() || !Vantor::XmlDocument::ReadTextFile(path.c_str(), text, nullptr, nullptr))
        return false;
    return Scan(std::move(text));
}

bool WrittenDay::Scan(std::wstring text) {
    text_ = std::move(text);
    apps_.clear();
    intervals_.clear();
    if (ScanText())
        return true;
    apps_.clear();
    intervals_.clear();
    return false;
}

bool WrittenDay::ScanText() {
    using TagEnd = WrittenDayScanner::TagEnd;
    WrittenDayScanner scan(text_);
    static const std::wstring_view kNone[1] = {L""};
    static const std::wstring_view kId[1] = {L"id"};
    static const std::wstring_view kTimes[2] = {L"begintime", L"endtime"};
    if (!scan.Prolog() || !scan.Take(L'<'))
        return false;
    const std::wstring_view root = scan.Name();
    std::wstring_view ignored[1];
    const TagEnd rootEnd = root.empty() ? TagEnd::kRefused : scan.Attributes(kNone, ignored);
    if (rootEnd == TagEnd::kRefused)
        return false;
    if (rootEnd == TagEnd::kOpen) {
        for (;;) {
            scan.Blanks();
            if (scan.At(L'<') && scan.At(L'/', 1)) {
                if (!scan.EndTag(root))
                    return false;
                break;
            }
            std::wstring_view id[1];
            if (!scan.Take(L'<') || scan.Name() != L"app")
                return false;
            const TagEnd appEnd = scan.Attributes(kId, id);
            if (appEnd == TagEnd::kRefused)
                return false;
            apps_.push_back({id[0], intervals_.size(), 0});
            if (appEnd == TagEnd::kEmpty)
                continue;
            for (;;) {
                scan.Blanks();
                if (scan.At(L'<') && scan.At(L'/', 1)) {
                    if (!scan.EndTag(L"app"))
                        return false;
                    break;
                }
                if (!scan.Take(L'<'))
                    return false;
                const std::wstring_view name = scan.Name();
                std::wstring_view times[2];
                const TagEnd end = name.empty() ? TagEnd::kRefused : scan.Attributes(kTimes, times);
                if (end == TagEnd::kRefused || (end == TagEnd::kOpen && !scan.EndTag(name)))
                    return false;
                intervals_.push_back({times[0], times[1]});
                ++apps_.back().count;
            }
        }
    }
    scan.Blanks();
    return scan.AtEnd();
}

bool ReadDayFile(const std::wstring& path, std::vector<DayApp>& apps) {
    apps.clear();
    if (path.empty())
        return false;
    WrittenDay day;
    if (day.Read(path)) {
        apps.reserve(day.Apps().size());
        for (const WrittenDay::App& app : day.Apps()) {
            apps.push_back({std::wstring(app.id), {}});
            auto& intervals = apps.back().intervals;
            intervals.reserve(app.count);
            for (size_t k = app.first; k < app.first + app.count; ++k) {
                const WrittenDay::Interval& run = day.Intervals()[k];
                intervals.push_back({std::wstring(run.begin), std::wstring(run.end)});
            }
        }
        return true;
    }
    // A document of the default options: names compare as written and
    // values decode only their entities, which the plain reading relies on.
    Vantor::XmlDocument doc;
    if (doc.LoadFile(path.c_str()))
        return ReadApps(doc, apps, (doc.GetFlags() & Vantor::kXmlIgnoreCase) == 0);
    // Unreadable: the document stays empty and has no root.
    return ReadLooseApps(doc, apps);
}

}  // namespace dayline
