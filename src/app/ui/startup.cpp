#include "app/ui/startup.h"

#include <QApplication>

namespace veskar::ui {

int run_main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return 0;
}

}  // namespace veskar::ui
