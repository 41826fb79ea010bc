// Qt's event loop cannot carry an exception: one that leaves a slot ends the
// program. Every handler the console connects to a signal, timer or posted
// call goes through `guarded`, which catches what escapes and writes it to the
// log file, so a failing action costs only itself.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <QObject>

namespace velmora::console {

// Writes "Console action failed: {reason}" to the log file; never throws.
void report_slot_failure(const char* reason) noexcept;

// `handler` wrapped so that nothing it throws leaves it. A handler may take
// the signal's arguments or none.
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... args) mutable {
        try {
            if constexpr (std::is_invocable_v<Handler&, decltype(args)...>) handler(std::forward<decltype(args)>(args)...);
            else handler();
        } catch (const std::exception& error) {
            report_slot_failure(error.what());
        } catch (...) {
            report_slot_failure("unknown error");
        }
    };
}

// QObject::connect with a guarded handler.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection on(Sender* sender, Signal signal, const QObject* context, Handler handler)
{
    return QObject::connect(sender, signal, context, guarded(std::move(handler)));
}

}  // namespace velmora::console
