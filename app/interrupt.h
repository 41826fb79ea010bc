// Ctrl+C and SIGTERM ask a long command to finish instead of killing it, so
// it can stop its threads and print what it has.
#pragma once

namespace velmora {

namespace web {
class HttpServer;
}

// Installed first, before any slow set-up, so that a signal arriving during
// it is remembered rather than lost: the command ends as soon as it looks.
// SIGTERM is always taken. A SIGINT the program was started with ignored (a
// background job of a shell without job control, where the terminal's Ctrl+C
// is meant for the foreground) stays ignored.
void stop_on_interrupt();

// True once Ctrl+C or SIGTERM has arrived.
bool interrupt_requested();

// Serves until Ctrl+C or SIGTERM (the server, built to stop on signals, takes
// them from its construction on); one that came earlier, during the set-up,
// stops it at once.
void serve_until_interrupted(web::HttpServer& server);

}  // namespace velmora
