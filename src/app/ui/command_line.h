#pragma once

// What the window program answers on its command line before any window exists: --help and
// --version, as a desktop program on Linux does. Other arguments are left to Qt and otherwise ignored.

#include <optional>

namespace veskar::ui {

// Prints the help (the build writes the manual page veskar(1) from it) or the version when the
// first argument asks for it and returns the exit code; nothing otherwise. Needs no application
// object and no display.
std::optional<int> answer_command_line(int argc, char* argv[]);

}  // namespace veskar::ui
