/*
 * Builds and updates the dot strips under paged areas. ComputeStripGeometry centres count dots in
 * the given width, or in the fixed taskbar width. BuildPageStrip uses that geometry to set the
 * stretched background, add two arrows and create or reuse one option per page, named by
 * Numbered(prefix, index). Without removeAll it keeps dots below count and removes the old arrows
 * and any dots beyond count; with removeAll it empties the container and makes everything anew.
 * SelectStripDot and the taskbar helpers find controls through the paint manager by these same
 * names.
 */
#include "guarddesk/view/page_strip.h"

#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace guarddesk {

// The app and taskbar rows cut the same background source; only the taskbar row sets taskbar.
const StripRow kAppStripRow{L"AppPageOption_", L"AppOptionSel", RECT{100, 0, 200, 30}, 32, false};
const StripRow kCommonStripRow{L"ComOption_", L"ComOpt", RECT{12, 0, 220, 30}, 32, false};
const StripRow kSchoolStripRow{L"SchOption_", L"SchOpt", RECT{12, 0, 220, 30}, 32, false};
const StripRow kTaskBarStripRow{L"TaskBarOption_", L"TaskBarGroup", RECT{100, 0, 200, 30}, 30,
                                true};

namespace {

// Taskbar strips centre in this width whatever width ComputeStripGeometry is given.
constexpr int kTaskBarWidth = 190;

// The strip's own children that a build made: its arrows are plain controls,
// its dots options named with the row's prefix.
bool IsArrow(CControlUI* child) {
    // The arrows are the only children this code makes as bare CControlUI, so an exact "ControlUI"
    // class name marks them.
    return wcscmp(child->GetClass(), L"ControlUI") == 0;
}

// The page number of a dot, or -1 when `child` is not a dot of this row.
int DotIndex(CControlUI* child, const StripRow& row) {
    CDuiString name = child->GetName();
    int prefixLength = static_cast<int>(wcslen(row.prefix));
    // Names must start with the prefix and have something after it; for "ComOption_",
    // "ComOption_3" gives 3, while "ComOption_" gives -1, and a non-digit tail parses as 0.
    if (name.Find(row.prefix) != 0 || name.GetLength() == prefixLength)
        return -1;
    return static_cast<int>(wcstol(name.GetData() + prefixLength, nullptr, 10));
}

// Makes a floating arrow, 14 by 32, at x, with its image cut from the nav image by source.
CControlUI* MakeArrow(int x, RECT source) {
    auto* arrow = new CControlUI;
    CDuiString text;
    text.Format(L"%d,0,0,0", x);
    arrow->SetAttribute(L"pos", text);
    arrow->SetAttribute(L"width", L"14");
    arrow->SetAttribute(L"height", L"32");
    arrow->SetFloat(true);
    text.Format(L"file='nav\\PageNavigate.png' source='%d,%d,%d,%d'", static_cast<int>(source.left),
                static_cast<int>(source.top), static_cast<int>(source.right),
                static_cast<int>(source.bottom));
    arrow->SetAttribute(L"bkimage", text);
    return arrow;
}

}  // namespace

CDuiString Numbered(const wchar_t* prefix, int number) {
    wchar_t digits[12];
    int n = 0;
    // The negation is done in unsigned arithmetic so INT_MIN still yields its magnitude,
    // 2147483648, whose ten digits fit in the buffer.
    unsigned int magnitude =
        number < 0 ? 0u - static_cast<unsigned int>(number) : static_cast<unsigned int>(number);
    // Digits are collected least significant first and appended in reverse; the do-while writes a
    // single "0" for 0, so Numbered(L"Del", 3) gives "Del3" and -4 gives "-4".
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    CDuiString text(prefix ? prefix : L"");
    if (number < 0)
        text += L'-';
    while (n > 0)
        text += digits[--n];
    return text;
}

int StripGeometry::DotX(int i) const {
    // Taskbar dots are 30 apart from x0; other dots are 32 apart, starting 2 left of x0, so x0 =
    // 10 gives 8, 40, 72.
    return taskbar ? x0 + 30 * i : x0 + 32 * i - 2;
}

StripGeometry ComputeStripGeometry(const StripRow& row, int count, int width) {
    StripGeometry geo;
    geo.taskbar = row.taskbar;
    if (row.taskbar) {
        // With 4 dots, g is 120 and x0 is (190 - 120) / 2 = 35.
        geo.g = 30 * count;
        geo.x0 = (kTaskBarWidth - geo.g) / 2;
    } else {
        // With 3 dots in 400, g is 94 and x0 is 306 / 2 = 153; if g exceeds width, x0 is negative.
        geo.g = 32 * count - 2;
        geo.x0 = (width - geo.g) / 2;
    }
    // The background runs from 4 left of x0 to the end of the dots; the arrows sit 18 left of x0
    // and at x0 + g.
    geo.backgroundDest = RECT{geo.x0 - 4, 0, geo.x0 + geo.g, row.backgroundHeight};
    geo.leftArrowX = geo.x0 - 18;
    geo.rightArrowX = geo.x0 + geo.g;
    return geo;
}

void BuildPageStrip(CControlUI* strip, const StripRow& row, int count, int width, int selected,
                    bool removeAll) {
    if (!strip)
        return;
    // A strip that is not a container gets only its background.
    auto* container = static_cast<CContainerUI*>(strip->GetInterface(L"Container"));
    if (container) {
        if (removeAll) {
            container->RemoveAll();
        } else {
            // A kept strip loses what the previous build made that no longer
            // stands for anything: its arrows and the dots of vanished pages.
            std::vector<CControlUI*> stale;
            // Children are collected first and removed after the walk, because removing during the
            // loop would shift the GetItemAt indexes.
            for (int i = 0; i < container->GetCount(); ++i) {
                CControlUI* child = container->GetItemAt(i);
                int dot = DotIndex(child, row);
                // Dots below count stay to be reused; children that are neither arrows nor this
                // row's dots give -1 and stay.
                if (IsArrow(child) || dot >= count)
                    stale.push_back(child);
            }
            for (CControlUI* child : stale)
                container->Remove(child);
        }
    }

    StripGeometry geo = ComputeStripGeometry(row, count, width);
    CDuiString text;
    text.Format(
        L"file='nav\\PageNavigate.png' dest='%d,%d,%d,%d' source='%d,%d,%d,%d'",
        static_cast<int>(geo.backgroundDest.left), static_cast<int>(geo.backgroundDest.top),
        static_cast<int>(geo.backgroundDest.right), static_cast<int>(geo.backgroundDest.bottom),
        static_cast<int>(row.backgroundSource.left), static_cast<int>(row.backgroundSource.top),
        static_cast<int>(row.backgroundSource.right),
        static_cast<int>(row.backgroundSource.bottom));
    strip->SetAttribute(L"bkimage", text);
    if (!container)
        return;
    // Arrows are added on every build, which is why the previous pair was removed above.
    container->Add(MakeArrow(geo.leftArrowX, RECT{0, 0, 14, 32}));
    container->Add(MakeArrow(geo.rightArrowX, RECT{230, 0, 244, 32}));

    CPaintManagerUI* manager = strip->GetManager();
    for (int i = 0; i < count; ++i) {
        const CDuiString name = Numbered(row.prefix, i);
        // An emptied strip holds only the dots this loop made, none of them this one.
        CControlUI* found =
            manager && !removeAll ? manager->FindSubControlByName(strip, name) : nullptr;
        // Only a found child that answers to the Option interface is reused; otherwise a new
        // option is added under the same name.
        auto* dot = found ? static_cast<COptionUI*>(found->GetInterface(L"Option")) : nullptr;
        if (!dot) {
            dot = new COptionUI;
            container->Add(dot);
        }
        dot->SetName(name);
        dot->SetFloat(true);
        // The pos attribute is DotX(i) followed by ",1,0,0", so each dot floats at (DotX(i), 1)
        // with its size set by width and height.
        dot->SetAttribute(L"pos", Numbered(L"", geo.DotX(i)) + L",1,0,0");
        dot->SetAttribute(L"width", L"30");
        dot->SetAttribute(L"height", L"30");
        dot->SetAttribute(L"hotimage", L"nav\\NaviBarDot.png");
        dot->SetAttribute(L"selectedimage", L"nav\\NaviBarBigDot.png");
        dot->SetAttribute(L"group", row.group);
        // The text is the 1-based page number, while the name keeps the 0-based index.
        dot->SetText(Numbered(L"", i + 1));
        dot->SetFont(0);
        // Only the dot at selected is selected here; an out-of-range value selects none.
        if (i == selected)
            dot->Selected(true);
    }
}

void SelectStripDot(CPaintManagerUI* manager, CControlUI* strip, const StripRow& row, int index) {
    if (!manager || !strip)
        return;
    CDuiString name;
    // Produces the same name as Numbered(row.prefix, index), so the dot built for index is found.
    name.Format(L"%s%d", row.prefix, index);
    CControlUI* found = manager->FindSubControlByName(strip, name);
    if (auto* dot = found ? static_cast<COptionUI*>(found->GetInterface(L"Option")) : nullptr)
        dot->Selected(true);
}

void BuildTaskBarPager(CPaintManagerUI* manager, int count, int selected) {
    if (!manager)
        return;
    // The taskbar strip is always rebuilt from empty and found by its prefix as a control name.
    BuildPageStrip(manager->FindControl(L"TaskBarOption_"), kTaskBarStripRow, count, kTaskBarWidth,
                   selected, true);
}

void SelectTaskBarPager(CPaintManagerUI* manager, int index) {
    if (!manager)
        return;
    SelectStripDot(manager, manager->FindControl(L"TaskBarOption_"), kTaskBarStripRow, index);
}

}  // namespace guarddesk
