#include "cli/commands.h"

#include "app/services/content_extraction.h"
#include "app/utils/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace veskar::cli {
namespace {

constexpr int EXIT_USAGE = 2;

const char* const USAGE = R"(usage: veskar-cli [--db FILE] COMMAND [ARGS]

Drives the catalogue's services. FILE defaults to the program's own database (runtime/quarvane.db
beside the executable); every command first initialises it as the application does at start.

Commands:
  init                          create or upgrade the database and exit
  add-dir PATH                  register a library folder without scanning; prints its id
  index PATH [--clear]          scan a folder (registering it); prints the number of files indexed;
                                --clear first drops the folder's catalogue rows
  reindex ID                    clear and rescan a registered folder; prints the count
  index-file PATH               catalogue one file (its folder becomes a library folder)
  remove-dir ID                 remove a library folder and its catalogue rows (not the files)
  remove-files PATH...          remove files from the catalogue; prints the number removed
  dirs [--json]                 list library folders
  search [KEYWORD] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--json]
                                search names, content and paths; hits in rank order
  history [--dir ID] [--status S] [--limit N] [--json]
                                scan history, newest first
  extract FILE... [--json]      print the text entries indexing would store for each file
  --help                        this text

A refusal prints its message on stderr and exits 1; a usage error exits 2.
)";

void print_line(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

void print_json(const QJsonObject& object) {
    print_line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

int usage_error(const QString& message) {
    std::fprintf(stderr, "veskar-cli: %s\n(see veskar-cli --help)\n", message.toUtf8().constData());
    return EXIT_USAGE;
}

int extract(const QStringList& args) {
    bool json = false;
    QStringList files;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--json")) json = true;
        else files.append(arg);
    }
    if (files.isEmpty()) return usage_error(QStringLiteral("extract needs at least one file"));
    for (const QString& file : files) {
        QJsonArray entries;
        QStringList lines;
        for (const ContentEntry& entry : extraction::extract_content_entries(file)) {
            // Exactly what the catalogue would store: compacted, capped, empty entries dropped.
            const QString text = stored_content_text(entry.text);
            if (text.isEmpty()) continue;
            entries.append(QJsonArray{entry.label, text});
            lines.append(QStringLiteral("[%1] %2").arg(entry.label, text));
        }
        if (json) {
            print_json(QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("entries"), entries}});
        } else {
            print_line(QStringLiteral("== %1").arg(file));
            for (const QString& line : lines) print_line(line);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int run(const QStringList& all_args) {
    QStringList args = all_args;
    if (args.isEmpty() || args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(USAGE, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? EXIT_USAGE : 0;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("extract")) return extract(args);
    return usage_error(QStringLiteral("unknown command: %1").arg(command));
}

}  // namespace veskar::cli
