/*
 * Keeps the background chosen for this run in one function-local string, shows it on the frame's
 * layout control, and writes the chosen file name into the bkimage attribute of the first
 * VerticalLayout child in each of three skin layouts. ReadLayoutBackground reads that attribute
 * back from one layout. ReadLayout is the shared step that loads and parses a file. A layout it
 * cannot read, or one without that child, is skipped and left as it was.
 */
#include "dozedurodar/skin_background.h"

#include "platform/duilib/UIlib.h"
#include "public/xml/xml_document.h"

namespace Vantor::Hub {

std::wstring& CurrentBackgroundPath() {
    // A function-local static, built on the first call and shared by every caller for the rest of
    // the run.
    static std::wstring path;
    return path;
}

namespace {

bool ReadLayout(const std::wstring& path, XmlDocument& doc) {
    std::wstring text;
    if (!XmlDocument::ReadTextFile(path.c_str(), text, nullptr, nullptr))
        return false;
    doc.SetText(text.c_str());
    doc.Parse();
    return true;
}

}  // namespace

bool SaveBackgroundToSkins(const std::wstring& instancePath, const std::wstring& value) {
    static constexpr const wchar_t* kLayouts[] = {
        L"skin\\dozedurodar\\dozedurodar.xml",
        L"skin\\dozedurodar\\login.xml",
        L"skin\\pagehost\\browser.xml",
    };
    for (const wchar_t* layout : kLayouts) {
        const std::wstring path = instancePath + layout;
        XmlDocument doc;
        if (!ReadLayout(path, doc))
            continue;
        // The search starts again from the top so FindChildElement looks among the root's
        // children.
        doc.ResetPos();
        if (!doc.FindChildElement(L"VerticalLayout"))
            continue;  // nothing to change: the file stays as it is
        doc.SetAttributeAt(doc.GetChildPosition(), L"bkimage", value.c_str());
        XmlDocument::WriteTextFile(path.c_str(), doc.GetText(), nullptr, nullptr);
    }
    return true;
}

std::wstring ReadLayoutBackground(const std::wstring& layoutPath) {
    XmlDocument doc;
    if (!ReadLayout(layoutPath, doc))
        return {};
    doc.ResetPos();
    if (!doc.FindChildElement(L"VerticalLayout"))
        return {};
    return doc.GetChildAttribute(L"bkimage");
}

void ApplyBackground(const std::wstring& name, const std::wstring& instancePath,
                     DuiLib::CPaintManagerUI* frame) {
    // The frame gets a path relative to the skin folder, while the layouts get only the file name.
    // For example, name "bg_2" gives "..\background\bg_2.png" here and "bg_2.png" in the files.
    CurrentBackgroundPath() = L"..\\background\\" + name + L".png";
    if (frame != nullptr) {
        if (DuiLib::CControlUI* layout = frame->FindControl(L"VerticalLayoutUI1"))
            layout->SetAttribute(L"bkimage", CurrentBackgroundPath().c_str());
    }
    SaveBackgroundToSkins(instancePath, name + L".png");
}

}  // namespace Vantor::Hub
