// Where the free terminal functions find their terminal. A context above this
// layer (the engine) owns a slot and registers a source that names the slot of
// the calling thread's context, so that each context talks to its own terminal
// and two contexts (two tests) never share one.
#pragma once

#include <memory>
#include <mutex>

namespace mt5 {

class Terminal;

// One context's attached terminal, read and replaced from any thread.
class TerminalSlot {
public:
    void attach(std::shared_ptr<Terminal> terminal)
    {
        std::lock_guard lock(mutex_);
        terminal_ = std::move(terminal);
    }

    std::shared_ptr<Terminal> get() const
    {
        std::lock_guard lock(mutex_);
        return terminal_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Terminal> terminal_;
};

// The slot of the calling thread's context, or null when there is none.
using TerminalSource = TerminalSlot* (*)();

// Installs `source` (null for none) and returns the one it replaces, so that a
// scope can put it back.
TerminalSource set_terminal_source(TerminalSource source);

// The slot `source` names now, or null without a source or a context.
TerminalSlot* current_terminal_slot();

}  // namespace mt5
