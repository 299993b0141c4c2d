// veskar-cli: the catalogue's services for scripts and for measuring.

#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return veskar::cli::run(args);
}
