#include "app/ui/command_line.h"

#include "app/config/settings.h"

#include <cstdio>
#include <cstring>

namespace veskar::ui {
namespace {

// The manual page is written from this text by the build: a heading is a paragraph's first line,
// unindented, ending with a colon; an item's name is indented two spaces, its text six (or after two
// spaces on the same line).
const char* help_text() {
    return R"(usage: veskar [--help | --version]

Veskar资料管家 keeps a local, searchable catalogue of a person's working files: library
folders are indexed, the text of Word, Excel, OpenDocument, RTF, EPUB and plain-text files is
extracted, and files are found by name, content and path as you type. Files stay where they are.
The interface is in Simplified Chinese.

Started without options, the program opens its window. The first start asks for the
administrator's new password (首次使用设置软件登录密码); later starts ask for the password in
the sign-in window (Veskar资料管家 - 登录). Qt's own options (such as -platform) apply; other
arguments are ignored.

Options:
  --help, -h
      Print this text and exit.
  --version
      Print the program's name and version and exit.

Files:
  ~/.local/share/Veskar/VeskarDataManager/runtime/
      The installed program's catalogue (quarvane.db), log (logs/quarvane.log) and exports; only
      the owner may read them. Run from a build tree or as a portable copy, the program keeps
      runtime/ beside its executable instead.

Exit codes:
  0  the window was closed, or the password step was cancelled
  1  start-up failed; the reason is shown (启动失败) and written to the log

See also:
  veskar-cli(1)
)";
}

}  // namespace

std::optional<int> answer_command_line(int argc, char* argv[]) {
    if (argc < 2) return std::nullopt;
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::fputs(help_text(), stdout);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("veskar %s\n", settings::APP_VERSION.toUtf8().constData());
        return 0;
    }
    return std::nullopt;
}

}  // namespace veskar::ui
