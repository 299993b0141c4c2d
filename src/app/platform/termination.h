#pragma once

// A program without a window ends its event loop when asked to end: SIGINT or SIGTERM on Linux,
// Ctrl+C, Ctrl+Break or the console's closing on Windows. The loop ends between two events, so
// that nothing the program writes is left half-done.

namespace veskar::platform {

// Makes QCoreApplication::quit() the answer to the requests above; call once, after the
// application object exists.
void quit_on_termination_request();

}  // namespace veskar::platform
