/*
 * Passes the process arguments to run_main, whose result becomes the exit code.
 */
#include "app/ui/startup.h"

int main(int argc, char* argv[]) { return veskar::ui::run_main(argc, argv); }
