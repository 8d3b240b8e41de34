#pragma once
// A view reports to its opener through callbacks, and the opener often
// destroys the view inside them: such a callback must not run inside the
// click that triggers it. The view hands it to a deferred call instead,
// which the view's own destruction cancels.

#include "Korvel/SystemUtils.h"

#include <functional>
#include <utility>

namespace Views {

// Calls `proc` with `args` `delayMs` later, unless `owner` is gone by then;
// an empty proc is skipped.
template <class... TArgs>
void Defer(QObject* owner, int delayMs, std::function<void(TArgs...)> proc, std::type_identity_t<TArgs>... args) {
    Korvel::CallByTimeOut(
        delayMs,
        [proc = std::move(proc), ... args = std::move(args)] {
            if (proc)
                proc(args...);
        },
        owner);
}

} // namespace Views
