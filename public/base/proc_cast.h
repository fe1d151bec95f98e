// Typed view of an export found with GetProcAddress. Not for use outside the foundation.
#pragma once

#include "platform/core/module.h"

namespace Vantor::internal {

// Through the generic function type, which the compiler accepts as a cast bridge.
template <class Func>
Func ProcAs(FARPROC proc) {
    return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace Vantor::internal
