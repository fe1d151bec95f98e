// What guarddesk's caption-less dialogs (the lock window and the message box) do alike with
// their windows: the style they take at WM_CREATE and their answers to the non-client
// messages, which make the skin's caption rectangle drag the window.
//
// Thread safety: the window's thread.
#pragma once

#include <initializer_list>

#include "platform/duilib/UIlib.h"

namespace guarddesk {

// WM_CREATE: the window loses its caption and clips its children and siblings.
void DropCaption(HWND window);

// The non-client messages of a caption-less dialog: WM_NCCALCSIZE and WM_NCPAINT are done
// (0); WM_NCHITTEST answers HTCAPTION in the skin's caption rectangle unless the control under
// the point is of a class in `clickable`, and HTCLIENT elsewhere; WM_NCACTIVATE, while the
// window is not minimised, answers TRUE for a deactivation and FALSE for an activation. True
// with `*result` set when the message was answered; false for every other message, which the
// window handles as usual.
bool AnswerDialogNonClient(DuiLib::CPaintManagerUI& manager, HWND window, UINT message,
                           WPARAM wParam, LPARAM lParam,
                           std::initializer_list<const wchar_t*> clickable, LRESULT* result);

}  // namespace guarddesk
