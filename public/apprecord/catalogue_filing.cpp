/*
 * Files an app record as a new `app` element under a matching `category` of an `applist`
 * catalogue. The path form loads the file, hands the parsed document to the document form and
 * saves it only when the filing succeeded. The document form finds the category by id or creates
 * one, then writes the app's attributes. It fills `needlogin` with "0" and `allowunintall` with
 * "1" when the record leaves them empty.
 */
#include "public/apprecord/catalogue_filing.h"

#include "public/base/logger.h"
#include "public/xml/xml_document.h"

namespace guarddesk {

bool AddAppToCatalog(Vantor::IAppArgs* record, const std::wstring& path) {
    if (record == nullptr)
        return false;
    Vantor::XmlDocument doc;
    // A catalogue that does not parse is left as it is rather than rewritten from a guess.
    if (!doc.LoadFile(path.c_str()) || !AddAppToCatalogDocument(doc, record))
        return false;
    // A failed save is logged with the document's own error text, and the caller gets false.
    if (!doc.SaveFile(path.c_str())) {
        Vantor::LogError(L"AddAppToCatalog: writing %s failed: %s", path.c_str(),
                         doc.GetError().c_str());
        return false;
    }
    return true;
}

bool AddAppToCatalogDocument(Vantor::XmlDocument& doc, Vantor::IAppArgs* record) {
    // Moves the cursor back to the top, so a document the caller has already navigated is still
    // searched from its root.
    doc.ResetPos();
    if (record == nullptr || !doc.FindElement(L"applist"))
        return false;

    const std::wstring categoryId = record->GetCategoryId();
    bool found = false;
    // Stays 0 when the loop sees no category, and the branch below reads 0 that way.
    int lastCategory = 0;
    // Stops at the first category whose id matches, so when ids repeat the earliest category gets
    // the app.
    while (doc.FindChildElement(L"category")) {
        lastCategory = doc.GetChildPosition();
        if (doc.GetChildAttribute(L"id") == categoryId) {
            found = true;
            break;
        }
    }
    if (!found) {
        // A new category goes after the last one, or last in the root when there is none.
        if (lastCategory != 0) {
            doc.ResetPos();
            doc.FindElement(L"applist");
            // The scan restarts from the root and steps over categories until it reaches the
            // remembered position, which leaves the cursor on the last category before the new one
            // is added beside it.
            while (doc.FindChildElement(L"category") && doc.GetChildPosition() != lastCategory) {
            }
            doc.EnterElement();  // the last category becomes the current element
            if (!doc.AddNode(L"category", 0, nullptr))
                return false;
            doc.SetAttribute(L"id", categoryId.c_str());
            doc.SetAttribute(L"name", record->GetCategoryName().c_str());
        } else {
            // With no categories, the new one is added as a child of the root and set through the
            // child attributes. It is then entered so that the app goes inside it.
            if (!doc.AddNode(L"category", Vantor::kAddChild, nullptr))
                return false;
            doc.SetChildAttribute(L"id", categoryId.c_str());
            doc.SetChildAttribute(L"name", record->GetCategoryName().c_str());
            doc.EnterElement();
        }
    } else {
        doc.EnterElement();
    }
    if (!doc.AddNode(L"app", Vantor::kAddChild, nullptr))
        return false;

    // `set` always writes the attribute, even when it is empty; `setWhenGiven` leaves the
    // attribute out for an empty value.
    auto set = [&](const wchar_t* name, const std::wstring& value) {
        doc.SetChildAttribute(name, value.c_str());
    };
    auto setWhenGiven = [&](const wchar_t* name, const std::wstring& value) {
        if (!value.empty())
            set(name, value);
    };
    set(L"id", record->GetId());
    set(L"name", record->GetName());
    set(L"icon", record->GetIcon());
    set(L"type", record->GetType());
    set(L"uri", record->GetUri());
    set(L"version", record->GetVersion());
    set(L"updatetime", record->GetUpdateTime());
    setWhenGiven(L"exe", record->GetExe());
    setWhenGiven(L"height", record->GetHeight());
    setWhenGiven(L"width", record->GetWidth());
    setWhenGiven(L"maxbutton", record->GetMaxButton());
    setWhenGiven(L"minbutton", record->GetMinButton());
    setWhenGiven(L"sizeable", record->GetSizeable());
    const std::wstring needLogin = record->GetNeedLogin();
    set(L"needlogin", needLogin.empty() ? L"0" : needLogin);
    const std::wstring allowUninstall = record->GetAllowUninstall();
    set(L"allowunintall", allowUninstall.empty() ? L"1" : allowUninstall);
    return true;
}

}  // namespace guarddesk
