// Page strips: the row of numbered dots under a paged area, one dot per page,
// with a stretched background and an arrow at each end. One routine builds
// all four (own apps "AppPageOption_", common "ComOption_", school
// "SchOption_", side taskbar "TaskBarOption_"); the rows differ only in the
// parameters below. Clicks on the dots are the strip owner's business.
//
// A rebuild leaves exactly one dot per page and one pair of arrows: dots of
// pages that no longer exist and the arrows of the previous build go.
//
// Thread safety: UI thread only.
#pragma once

#include "platform/duilib/UIlib.h"

namespace guarddesk {

struct StripRow {
    LPCTSTR prefix;         // dot names: prefix + index
    LPCTSTR group;          // option group of the dots
    RECT backgroundSource;  // of "nav\PageNavigate.png"
    int backgroundHeight;
    bool taskbar;  // 190-wide strip with 30-pixel dots
};

extern const StripRow kAppStripRow;
extern const StripRow kCommonStripRow;
extern const StripRow kSchoolStripRow;
extern const StripRow kTaskBarStripRow;

// Where a strip's parts go for `count` dots centred in `width` (signed: a strip
// wider than its room starts left of 0).
struct StripGeometry {
    int x0 = 0;
    int g = 0;  // width the dots cover
    RECT backgroundDest{};
    int leftArrowX = 0;
    int rightArrowX = 0;
    int DotX(int i) const;
    bool taskbar = false;
};
StripGeometry ComputeStripGeometry(const StripRow& row, int count, int width);

// `prefix` followed by `number` in decimal digits ("Del3", "AppPageOption_12", "-4").
DuiLib::CDuiString Numbered(const wchar_t* prefix, int number);

// Builds `strip` for `count` pages centred in `width`, selecting dot `selected`
// (none when it is out of range). `removeAll` empties the strip first.
void BuildPageStrip(DuiLib::CControlUI* strip, const StripRow& row, int count, int width,
                    int selected, bool removeAll);
// Selects dot `index` of `strip` when it exists.
void SelectStripDot(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* strip,
                    const StripRow& row, int index);

// The side taskbar's strip, found through the manager as "TaskBarOption_".
void BuildTaskBarPager(DuiLib::CPaintManagerUI* manager, int count, int selected);
void SelectTaskBarPager(DuiLib::CPaintManagerUI* manager, int index);

}  // namespace guarddesk
