// The tile edit mode of the app view: one flag for the process, off at start.
// While it is on, removable own-app tiles show their delete button, tiles are
// disabled and may be dragged, and the main window ignores tile clicks. Only
// the view sets it (CAppViewUI::SetEditMode, a long press, clearing its own
// apps); the rest reads it.
//
// Thread safety: UI thread only.
#pragma once

namespace guarddesk {

inline bool EditMode = false;

}  // namespace guarddesk
