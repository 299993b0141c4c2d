#pragma once

#include <QStringList>

namespace veskar::cli {

// Exit codes: 0 success, 1 a refusal or failure (message on stderr), 2 a usage error.
int run(const QStringList& args);

}  // namespace veskar::cli
