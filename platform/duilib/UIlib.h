// The whole UI library in one include, under the name windows code includes.
#pragma once

#include "platform/duilib/container.h"
#include "platform/duilib/control.h"
#include "platform/duilib/controls.h"
#include "platform/duilib/dialog_builder.h"
#include "platform/duilib/paint_manager.h"
#include "platform/duilib/ui_base.h"
#include "platform/duilib/window_wnd.h"
