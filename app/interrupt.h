#pragma once

namespace velmora {

// Makes Ctrl+C and SIGTERM ask a long command to finish instead of killing it,
// so it can stop its threads and print what it has.
void stop_on_interrupt();

// True once Ctrl+C or SIGTERM has arrived.
bool interrupt_requested();

}  // namespace velmora
