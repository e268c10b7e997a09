// Calls into the learning framework whose status result must be looked at. The framework
// reports failures by an int code (0 is success); a call that reports nothing is simply made.
// Keeping the check in one place lets a framework operation gain a status result later without
// any facade ignoring it.
#pragma once

#include "debug/Debugging.h"

#include <type_traits>
#include <utility>

namespace facades {

// Runs `call`; a non-zero status is logged at ERROR with `what` and returned. Calls without a
// result give 0.
template <typename Call>
int frameworkCall(const char* channel, const char* what, Call&& call)
{
    using Result = decltype(std::forward<Call>(call)());
    if constexpr (std::is_void_v<Result>) {
        std::forward<Call>(call)();
        return 0;
    } else {
        const int rc = int(std::forward<Call>(call)());
        if (rc != 0)
            debugLog(LOG_ERROR_LEVEL, channel, what, __FILE__, __LINE__, "%s failed (rc=%d)", what, rc);
        return rc;
    }
}

} // namespace facades
