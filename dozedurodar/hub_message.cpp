/*
 * Shows a system message box with the hub's caption and returns its result.
 */
#include "dozedurodar/hub_message.h"

#include "platform/user/message_box.h"

namespace Vantor::Hub {

int ShowHubMessage(HWND owner, const wchar_t* text, unsigned type) {
    return MessageBoxW(owner, text, kMessageCaption, type);
}

}  // namespace Vantor::Hub
