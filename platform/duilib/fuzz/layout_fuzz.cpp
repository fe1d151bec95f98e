// Layout files may come inside downloaded skin archives: the reader and the
// builder must take any bytes without crashing, looping or leaking.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/text.h"
#include "platform/duilib/UIlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DuiLib::CMarkup markup;
    markup.LoadFromBytes(bytes);
    // The builder reads layout text that starts with '<'; build through a
    // manager so that fonts, defaults and window attributes run too.
    std::wstring text = vt::Utf8ToWideString(bytes);
    size_t start = text.find(L'<');
    if (start == std::wstring::npos)
        return 0;
    DuiLib::CPaintManagerUI manager;
    DuiLib::CDialogBuilder builder;
    std::unique_ptr<DuiLib::CControlUI> root(
        builder.Create(text.c_str() + start, DuiLib::STRINGorID(0u), nullptr, &manager));
    if (root) {
        root->SetPos(RECT{0, 0, 800, 600});
        manager.FindSubControlByPoint(root.get(), POINT{10, 10});
    }
    return 0;
}
