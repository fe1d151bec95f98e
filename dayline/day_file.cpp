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

bool ReadDayFile(const std::wstring& path, std::vector<DayApp>& apps) {
    apps.clear();
    if (path.empty())
        return false;
    // A document of the default options: names compare as written and
    // values decode only their entities, which the plain reading relies on.
    Vantor::XmlDocument doc;
    if (doc.LoadFile(path.c_str()))
        return ReadApps(doc, apps, (doc.GetFlags() & Vantor::kXmlIgnoreCase) == 0);
    // Unreadable: the document stays empty and has no root.
    return ReadLooseApps(doc, apps);
}

}  // namespace dayline
