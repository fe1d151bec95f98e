// The component model's GUID (platform/core/guid.h) under the system's names.
#pragma once

#include "platform/core/guid.h"

namespace Vantor {

namespace guid_detail = vt::guid_detail;
using vt::FormatGuid;
using vt::GuidFromString;
using vt::ParseGuid;

}  // namespace Vantor
