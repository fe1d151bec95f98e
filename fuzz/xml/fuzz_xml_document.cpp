// Arbitrary bytes as a document: parse (UTF-8 and, with the first byte's low bit, as raw
// wide characters), walk every element with every navigation call, read every attribute the
// tag holds, then edit and check that the index still matches a fresh parse of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/xml_walk.h"
#include "platform/core/text.h"
#include "public/xml/xml_document.h"

namespace {

using Vantor::XmlDocument;

using vt_fuzz::Check;
using vt_fuzz::ReadAttributes;
using vt_fuzz::Walk;

std::vector<std::wstring> Shape(const XmlDocument& doc) {
    std::vector<std::wstring> shape;
    const int count = doc.GetElementCount();
    std::vector<uint32_t> pending;
    for (uint32_t c = doc.GetPosition(0)->firstChild; c; c = doc.GetPosition(c)->next)
        pending.insert(pending.begin(), c);
    while (!pending.empty() && static_cast<int>(shape.size()) <= count) {
        const uint32_t i = pending.back();
        pending.pop_back();
        const Vantor::ElementPosition* e = doc.GetPosition(i);
        shape.push_back(std::to_wstring(e->start) + L"," + std::to_wstring(e->length) + L"," +
                        std::to_wstring(doc.GetStartTagLength(i)) + L"," +
                        std::to_wstring(doc.GetEndTagLength(i)) + L"," +
                        std::to_wstring(doc.GetLevel(i)));
        std::vector<uint32_t> children;
        for (uint32_t c = e->firstChild; c; c = doc.GetPosition(c)->next)
            children.push_back(c);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::wstring text;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    } else {
        text = vt::Utf8ToWideString(
            std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);

    XmlDocument doc;
    doc.SetText(text.c_str());
    Walk(doc);
    doc.ResetPos();
    while (doc.FindElement(nullptr))
        ReadAttributes(doc, doc.GetCurrentPosition());

    // Edits where the cursor stands after a first descent, then the index must equal a
    // fresh parse whenever the original text parsed without problems (only then is the
    // reading of the edited text unambiguous).
    const bool wellFormed = doc.Parse();
    if (doc.FindChildElement(nullptr)) {
        doc.SetChildAttribute(L"k", L"<&\"'>");
        doc.AddNode(L"n", Vantor::kAddChild, L"t]]>");
        doc.AddNode(L"m", Vantor::kAddChild | Vantor::kAddCdata, L"x]]>y");
        doc.EnterElement();
        doc.AddNode(L"e", 0, nullptr);
        doc.SetAttribute(L"a", L"1");
        if (wellFormed) {
            XmlDocument fresh;
            fresh.SetText(doc.GetText().c_str());
            Check(Shape(doc) == Shape(fresh));
        }
    }
    return 0;
}
