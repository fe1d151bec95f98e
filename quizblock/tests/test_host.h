// A host window in guarddesk's manner for the block tests: its layout "host.xml" has a
// "PanelView" that comes from the block it is given, with the host's paint manager and the
// host as builder callback.
#pragma once

#include "public/base/component.h"
#include "testing/uidriver/layout_host.h"

namespace quizblock_test {

class HostWindow : public vt::LayoutHost {
public:
    explicit HostWindow(Vantor::IUIBlock* block)
        : LayoutHost(L"VtQuizblockHost", L"host.xml", vt::PanelViewFrom(block)) {}
};

}  // namespace quizblock_test
