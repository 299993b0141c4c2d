#pragma once

namespace veskar::ui {

// The whole start-up sequence of the window program; returns the process exit code.
int run_main(int argc, char* argv[]);

}  // namespace veskar::ui
