// sockloom's logging: one line per event on the root logger, in the form
// "Class::method|what happened|key=value". Debian's log4cplus is the narrow
// build, so lines are UTF-8.
//
// Thread safety: the macros may be used from any thread.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace sockloom {
// The root logger, with log4cplus initialised once for the process.
log4cplus::Logger& root_logger();
}  // namespace sockloom

#define SL_LOG_DEBUG(expr) LOG4CPLUS_DEBUG(::sockloom::root_logger(), expr)
#define SL_LOG_WARN(expr) LOG4CPLUS_WARN(::sockloom::root_logger(), expr)
#define SL_LOG_ERROR(expr) LOG4CPLUS_ERROR(::sockloom::root_logger(), expr)
