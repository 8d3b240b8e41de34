#pragma once
// Handlers of the views' signals, guarded. Qt's own code is not built to be
// unwound by an exception: one that escapes a handler must be caught before
// it reaches Qt's frames, or Qt's state leaks. A guarded handler hands it to
// the program's error handler (the feedback view) right there. The
// application object's event dispatch still catches what slips through
// elsewhere, as a last resort.

#include "Korvel/Threads.h"

#include <functional>
#include <utility>

namespace Views {

// A handler for any signal, called without the signal's arguments.
template <class TObject, class THandler> auto Guarded(TObject* object, THandler handler) {
    return [object, handler] { Korvel::RunGuardedOnUI([&] { std::invoke(handler, object); }, "event handler"); };
}

// A handler that takes the signal's arguments.
template <class TFunction> auto Guarded(TFunction function) {
    return [function = std::move(function)](auto&&... args) {
        Korvel::RunGuardedOnUI([&] { function(std::forward<decltype(args)>(args)...); }, "event handler");
    };
}

} // namespace Views
