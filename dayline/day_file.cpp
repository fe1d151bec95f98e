#include "dayline/day_file.h"

#include "public/xml/xml_document.h"

namespace dayline {

bool ReadDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps) {
    apps.clear();
    doc.ResetPos();
    if (!doc.FindElement())
        return false;
    while (doc.FindChildElement(L"app")) {
        DayApp app;
        app.id = doc.GetChildAttribute(L"id");
        if (doc.EnterElement()) {
            while (doc.FindChildElement()) {
                app.intervals.push_back(
                    {doc.GetChildAttribute(L"begintime"), doc.GetChildAttribute(L"endtime")});
            }
            doc.LeaveElement();
        }
        apps.push_back(std::move(app));
    }
    return true;
}

namespace {

// A document that is not well formed (a file cut short, most often) leaves the
// elements it could not close without children, side by side. Read it in
// document order: an "app" element starts an app, any later element with a
// "begintime" or "endtime" is one of its intervals.
bool ReadLooseDayApps(Vantor::XmlDocument& doc, std::vector<DayApp>& apps) {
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

bool ReadDayFile(const std::wstring& path, std::vector<DayApp>& apps) {
    apps.clear();
    if (path.empty())
        return false;
    Vantor::XmlDocument doc;
    if (doc.LoadFile(path.c_str()))
        return ReadDayApps(doc, apps);
    // Unreadable: the document stays empty and has no root.
    return ReadLooseDayApps(doc, apps);
}

}  // namespace dayline
