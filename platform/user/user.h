// The whole windows-and-messages layer in one include, with the last error its
// calls report.
#pragma once

#include "platform/core/last_error.h"
#include "platform/user/desktop.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/message.h"
#include "platform/user/message_box.h"
#include "platform/user/rect.h"
#include "platform/user/screen.h"
#include "platform/user/shell_tray.h"
#include "platform/user/user_misc.h"
#include "platform/user/user_types.h"
#include "platform/user/window.h"
