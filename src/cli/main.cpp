// veskar-cli: the catalogue's services for scripts and for measuring.

#include "app/config/settings.h"
#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The installed tool shares the installed program's per-user data folder.
    QCoreApplication::setOrganizationName(veskar::settings::SETTINGS_ORGANIZATION);
    QCoreApplication::setApplicationName(veskar::settings::SETTINGS_APPLICATION);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return veskar::cli::run(args);
}
