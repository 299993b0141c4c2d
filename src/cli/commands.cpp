/*
 * Runs the command line: it turns the arguments into one call on the catalogue's services and
 * prints the result as tab-separated text or as one JSON object per line. The entry point settles
 * help, version and the database path, and sends text extraction off before any database is
 * opened. Other commands have their options parsed and counted first; then the application is
 * built and the indexing service does the work. A malformed argument travels up as an exception
 * that becomes exit code 2, while other exceptions become exit code 1. Results go to standard
 * output; errors and progress go to standard error.
 */
#include "cli/commands.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/platform/termination.h"
#include "app/services/content_extraction.h"
#include "app/services/disk_follower.h"
#include "app/utils/errors.h"
#include "app/utils/terminal_text.h"
#include "app/utils/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace veskar::cli {
namespace {

// Has to stay in step with the exit code table in USAGE, which scripts and the manual page rely
// on.
constexpr int EXIT_USAGE = 2;

// The one source of the help text and of the manual page, which the build writes from the output of
// --help: a heading is a paragraph's first line, unindented, ending with a colon; an item's name is
// indented two spaces (its text six on the next lines, or after two spaces on the same line), an
// example eight.
const char* const USAGE = R"(usage: veskar-cli [--db FILE] COMMAND [ARGS]

Drives the catalogue's services, for scripts and for measuring. Every command first creates or
upgrades the database as the program does at start. Without --db the program's own database is used:
runtime/quarvane.db beside the executable for a build tree or a portable copy, and
~/.local/share/Veskar/VeskarDataManager/runtime/quarvane.db for the installed program. With --db,
FILE is used instead; missing folders on its path are created, and no runtime folder is. Searches
keep their index beside the database (FILE.search-index), used only while it matches the database
and built again otherwise; deleting it loses nothing.

Commands (each with an example):
  init
      Create or upgrade the database and exit.
        veskar-cli --db ~/catalogue/c.db init
  add-dir PATH
      Register a library folder without scanning it; prints its id.
        veskar-cli add-dir ~/Documents
  index PATH [--clear]
      Scan a folder, registering it first when needed; prints the number of files indexed.
      --clear first drops the folder's catalogue rows.
        veskar-cli index ~/Documents --clear
  reindex ID
      Clear and rescan a registered folder (ID as listed by dirs); prints the count.
        veskar-cli reindex 1
  index-file PATH
      Catalogue one file (its folder becomes a library folder); prints the count.
        veskar-cli index-file ~/Documents/report.docx
  remove-dir ID
      Remove a library folder and its catalogue rows (never the files themselves).
        veskar-cli remove-dir 1
  remove-files PATH...
      Remove files from the catalogue (not from disk); prints the number removed.
        veskar-cli remove-files ~/Documents/old.txt ~/Documents/draft.txt
  dirs [--json]
      List library folders: id, path, file count, last scan status.
        veskar-cli dirs --json
  search [KEYWORD] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--json]
      Search names, content and paths; hits in rank order (rank, path, why it matched).
        veskar-cli search 季度报告 --from 2024-01-01
  search --keywords FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--json]
      Search each line of FILE (UTF-8, the line break not part of the keyword) in one run. With
      --json: a first line {"load_ms": T} for reading the catalogue into memory, then one line per
      keyword {"keyword": K, "ms": T, "hits": [...]}, T in milliseconds.
        veskar-cli search --keywords words.txt --json
  history [--dir ID] [--status S] [--limit N] [--json]
      Scan history, newest first (at most 50 rows unless --limit says otherwise).
        veskar-cli history --dir 1 --status failure --limit 5
  watch
      Bring every library folder up to date (only files whose size or time changed are read
      again; vanished files leave the catalogue), then follow changes on disk until interrupted.
      One line per step: "caught up", "applied" or "offline" with what changed. SIGINT or
      SIGTERM ends it between two steps with exit code 0.
        veskar-cli --db ~/catalogue/c.db watch
  extract FILE... [--json]
      Print the text entries indexing would store for each file; needs no database.
        veskar-cli extract report.docx budget.xlsx
  --help, -h
      Print this text.
  --version
      Print the program's name and version.

Output:
  One line per item; with --json one JSON object per line. In the text output, control characters
  in names and text are written as escapes (\t, \n, \r, \xHH, \uHHHH) so that a file name cannot
  drive the terminal; --json gives the exact values.

Exit codes:
  0  success
  1  the command was refused or failed; the message is on standard error
  2  usage error (unknown command or option, missing or malformed argument); see standard error

See also:
  veskar(1)
)";

// Writes by length, not up to a terminator, and adds no line break, so a long JSON line can be put
// together from several calls.
void print_raw(const QByteArray& utf8) { std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout); }

// Escapes nothing itself: a caller holding file names or extracted text has to apply
// terminal_safe_text first, as print_text_line does. JSON comes through here unescaped because it
// must give the exact values.
void print_line(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

// One line of the text output; file names and extracted text may hold control characters.
void print_text_line(const QString& text) { print_line(terminal_safe_text(text)); }

// The compact form holds no line breaks, and the promise of one object per line depends on that;
// the indented form would spread an object over several lines.
void print_json(const QJsonObject& object) {
    print_line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Returns the exit code, so a caller can report and leave in one statement. The message often
// quotes what the user typed, hence the escaping before it reaches the terminal.
int usage_error(const QString& message) {
    std::fprintf(stderr, "veskar-cli: %s\n(see veskar-cli --help)\n", terminal_safe_text(message).toUtf8().constData());
    return EXIT_USAGE;
}

// Works on the files alone, without the indexing service. Only --json is an option here, accepted
// at any position; every other argument is taken as a file name, so parse and its unknown-option
// error play no part.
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
            // The test comes after stored_content_text, so an entry of nothing but white space,
            // say three blanks and a tab, is compacted to empty text and dropped too. A file whose
            // entries are all dropped still prints its heading, or an object with an empty entries
            // array.
            if (text.isEmpty()) continue;
            entries.append(QJsonArray{entry.label, text});
            // Both values go into one arg call, which replaces the markers in a single pass. With
            // two chained calls, a "%1" or "%2" inside the label could be taken for a marker and
            // filled with the text.
            lines.append(QStringLiteral("[%1] %2").arg(entry.label, text));
        }
        if (json) {
            print_json(QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("entries"), entries}});
        } else {
            print_text_line(QStringLiteral("== %1").arg(file));
            for (const QString& line : lines) print_text_line(line);
        }
        // Output to a pipe is normally held back until a buffer fills; flushing after each file
        // lets a reader have its result before the next file is opened.
        std::fflush(stdout);
    }
    return 0;
}

// Options of one command: flags without values, options with one value, and the rest.
struct Parsed {
    QStringList positional;
    // Keyed by the option's full name with its dashes, such as "--from". An option given twice
    // keeps its last value.
    QHash<QString, QString> values;
    QSet<QString> flags;
};

// Marks errors in how the command was typed. It derives from std::runtime_error, so run must catch
// it ahead of std::exception, or these errors would end with code 1 instead of 2. The message is
// kept as UTF-8 and decoded again there.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Sorts the arguments in one pass, with options and positional arguments in any order. For search,
// the arguments "report --from 2024-01-01 --json" give one positional "report", the value
// "2024-01-01" under "--from", and the flag "--json". Each command passes its own lists, so an
// option of one command is an unknown option for another.
Parsed parse(const QStringList& args, const QStringList& flag_names, const QStringList& value_names) {
    Parsed parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (flag_names.contains(arg)) {
            parsed.flags.insert(arg);
        } else if (value_names.contains(arg)) {
            if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 needs a value").arg(arg));
            // The increment skips the value, so the loop doesn't read it again as an argument. It
            // is taken as it stands, even if it begins with dashes.
            parsed.values.insert(arg, args.at(++i));
        } else if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            // Only names that start with two dashes and go on are refused. A bare "--" and
            // arguments with a single dash, such as "-x", count as positional.
            throw UsageError(QStringLiteral("unknown option: %1").arg(arg));
        } else {
            parsed.positional.append(arg);
        }
    }
    return parsed;
}

// Also reads the number of --limit; `what` names the argument in the message. "12" gives 12, while
// "1.5", empty text and numbers beyond 64 bits throw. The sign isn't checked here, so a negative
// number is passed on.
std::int64_t parse_id(const QString& text, const char* what) {
    bool ok = false;
    const std::int64_t value = text.toLongLong(&ok);
    if (!ok) throw UsageError(QStringLiteral("%1 must be a whole number: %2").arg(QLatin1String(what), text));
    return value;
}

// Checks the shape only, four, two and two digits with hyphens between, and returns the text
// unchanged. Whether the calendar has such a day isn't decided here. The pattern is static so that
// it is built once.
QString parse_date(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text).hasMatch()) throw UsageError(QStringLiteral("dates are YYYY-MM-DD: %1").arg(text));
    return text;
}

// Counts positional arguments only, after parse has taken out the options: "index PATH --clear"
// counts as 1.
void expect_count(const Parsed& parsed, qsizetype count, const char* command) {
    if (parsed.positional.size() != count)
        throw UsageError(QStringLiteral("%1 takes %2 argument(s)").arg(QLatin1String(command)).arg(count));
}

// A missing value becomes an explicit null, so the key stays in the object and every record of one
// kind has the same set of keys.
QJsonValue optional_json(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optional_json(const std::optional<std::int64_t>& value) {
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

// The casts to qint64 pick one QJsonValue constructor: where std::int64_t is long, as on 64-bit
// Linux, the plain value would fit several equally well and not compile. QJsonObject sorts its
// keys, so the order written here isn't the order printed.
QJsonObject directory_json(const ManagedDirectory& d) {
    return QJsonObject{{QStringLiteral("id"), qint64(d.id)},
                       {QStringLiteral("path"), d.path},
                       {QStringLiteral("created_at"), d.created_at},
                       {QStringLiteral("file_count"), qint64(d.file_count)},
                       {QStringLiteral("last_indexed_at"), optional_json(d.last_indexed_at)},
                       {QStringLiteral("last_scan_at"), optional_json(d.last_scan_at)},
                       {QStringLiteral("last_scan_status"), optional_json(d.last_scan_status)},
                       {QStringLiteral("last_scan_duration_ms"), optional_json(d.last_scan_duration_ms)},
                       {QStringLiteral("last_scan_message"), optional_json(d.last_scan_message)}};
}

QJsonObject history_json(const ScanHistoryRecord& h) {
    return QJsonObject{{QStringLiteral("id"), qint64(h.id)},
                       {QStringLiteral("directory_id"), qint64(h.directory_id)},
                       {QStringLiteral("directory_path"), h.directory_path},
                       {QStringLiteral("started_at"), h.started_at},
                       {QStringLiteral("finished_at"), h.finished_at},
                       {QStringLiteral("duration_ms"), qint64(h.duration_ms)},
                       {QStringLiteral("status"), h.status},
                       {QStringLiteral("added_count"), qint64(h.added_count)},
                       {QStringLiteral("updated_count"), qint64(h.updated_count)},
                       {QStringLiteral("failure_summary"), optional_json(h.failure_summary)},
                       {QStringLiteral("error_excerpt"), optional_json(h.error_excerpt)}};
}

// Shared by the single search and the keyword file search, so a hit has the same keys in both; a
// change here reaches both outputs.
QJsonObject hit_json(const FileSearchResult& r) {
    return QJsonObject{{QStringLiteral("rank"), qint64(r.match_rank)},
                       {QStringLiteral("summary"), r.match_summary},
                       {QStringLiteral("path"), r.file.file_path},
                       {QStringLiteral("name"), r.file.file_name},
                       {QStringLiteral("ext"), r.file.file_ext},
                       {QStringLiteral("size"), qint64(r.file.size_bytes)},
                       {QStringLiteral("modified_at"), r.file.modified_at},
                       {QStringLiteral("directory_id"), qint64(r.file.directory_id)}};
}

// The lines of a keyword file: UTF-8, one keyword a line, the line break ("\n" or "\r\n") not part
// of it; a last line without a break counts, an empty end after the last break does not.
QStringList read_keyword_lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UsageError(QStringLiteral("cannot read %1").arg(path));
    QByteArray bytes = file.readAll();
    QStringList lines;
    // Splitting an empty array would still give one empty piece, and an empty file would then
    // count as one empty keyword.
    if (bytes.isEmpty()) return lines;
    // Takes off just the final break: "a\nb\n" gives a and b, while "a\n\n" gives a and an empty
    // keyword, because a blank line is a line of its own.
    if (bytes.endsWith('\n')) bytes.chop(1);
    // Splitting the raw bytes before decoding can't cut a character in two, as UTF-8 uses the line
    // feed byte for nothing else. The loop variable is a copy, so the carriage return can be
    // chopped from it.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

// Every keyword searched in one process, the catalogue read into memory once before the first.
int search_keywords(IndexingService& indexing, const QStringList& keywords, const std::optional<QString>& from,
                    const std::optional<QString>& to, bool json) {
    QElapsedTimer timer;
    timer.start();
    // Called and timed on its own, so that the loading time appears in load_ms and isn't charged
    // to the first keyword.
    indexing.prepare_search();
    const double load_ms = double(timer.nsecsElapsed()) / 1e6;
    if (json) print_json(QJsonObject{{QStringLiteral("load_ms"), load_ms}});
    else print_line(QStringLiteral("# catalogue read in %1 ms").arg(load_ms, 0, 'f', 1));
    for (const QString& keyword : keywords) {
        timer.restart();
        const SearchResultList hits = indexing.match_files(keyword, from, to);
        // Read as soon as match_files returns, so fetching the hits one by one and printing them
        // below don't count towards the keyword's time.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (json) {
            // Written piece by piece, hit after hit, so that memory stays bounded whatever the hit
            // count; by hand so that the keyword comes first and the long list last (a JSON object
            // would order its keys alphabetically).
            const auto compact = [](const QJsonArray& value) {
                return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
            };
            // Borrows Qt's JSON escaping for a single value: the keyword a"b becomes the array
            // ["a\"b"], and cutting off the first and last characters leaves "a\"b", quotes
            // included. The time is written the same way, which gives a plain JSON number.
            const QString quoted = compact(QJsonArray{keyword}).chopped(1).mid(1);
            const QString time = compact(QJsonArray{ms}).chopped(1).mid(1);
            print_raw(QStringLiteral("{\"keyword\":%1,\"ms\":%2,\"hits\":[").arg(quoted, time).toUtf8());
            for (qsizetype i = 0; i < hits.size(); ++i) {
                QByteArray hit = QJsonDocument(hit_json(hits.at(i))).toJson(QJsonDocument::Compact);
                // The comma goes before every hit but the first, so no count is needed for the
                // last one, and a search without hits closes as an empty array.
                if (i > 0) hit.prepend(',');
                print_raw(hit);
            }
            print_line(QStringLiteral("]}"));
        } else {
            print_line(QStringLiteral("== %1\t%2 hits\t%3 ms").arg(terminal_safe_text(keyword)).arg(hits.size()).arg(ms, 0, 'f', 2));
            for (qsizetype i = 0; i < hits.size(); ++i) {
                const FileSearchResult r = hits.at(i);
                // The rank, a number, is filled in first, and the two texts follow in one call, so
                // a percent sign in a path can't be mistaken for a marker.
                print_line(QStringLiteral("%1\t%2\t%3").arg(r.match_rank)
                               .arg(terminal_safe_text(r.file.file_path), terminal_safe_text(r.match_summary)));
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

// A progress line on stderr, only when it is a terminal.
IndexingService::ProgressCallback progress_printer() {
    // An empty callback means no progress output, which keeps control sequences out of a
    // redirected error stream.
    if (!isatty(fileno(stderr))) return {};
    return [](std::int64_t indexed, const QString& path) {
        // The carriage return and the erase sequence overwrite the previous progress line in
        // place. No line break follows, so the last line stays on screen until engine_command
        // wipes it.
        std::fprintf(stderr, "\r\033[K%lld  %s", static_cast<long long>(indexed),
                     terminal_safe_text(file_name_of(path)).toUtf8().constData());
        std::fflush(stderr);
    };
}

// A catalogue named with --db may lie in a folder that does not exist yet.
void ensure_parent_folder(const QString& file) {
    // A relative file name is resolved against the current folder, so a bare "c.db" yields that
    // folder and nothing is created.
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir()) return;
    if (!QDir().mkpath(folder)) throw Failure(QStringLiteral("无法创建目录：%1").arg(QDir::toNativeSeparators(folder)));
}

// Follows the library folders until asked to end; every step is one committed transaction, so an
// end between two steps leaves nothing half-written.
int watch(IndexingService& indexing) {
    // Comes before the follower starts, so that a request to end during the catch-up is already
    // handled as a quit.
    platform::quit_on_termination_request();
    // The callback has to ask the follower which folders are offline, yet it is passed to the
    // follower's own constructor. It therefore captures this pointer by reference; until the
    // pointer is set below, the offline part is skipped. Declared ahead of the follower, it also
    // outlives it.
    DiskFollower* following = nullptr;
    DiskFollower follower(indexing, [&](const DiskFollower::Step& step) {
        for (const QString& root : step.rescanned) print_text_line(QStringLiteral("rescanned\t%1").arg(root));
        // The catch-up is reported even when nothing changed, so a script can wait for that line;
        // later steps are printed only if they changed something.
        if (step.caught_up) print_line(QStringLiteral("caught up\t%1").arg(step.sync.text()));
        else if (step.sync.any()) print_line(QStringLiteral("applied\t%1").arg(step.sync.text()));
        if (step.offline_changed && following) {
            QStringList offline;
            // Lists every folder that is offline now, not just the one that changed. When the last
            // one comes back, the line is printed with no paths.
            for (const ManagedDirectory& d : indexing.list_directories())
                if (following->offline().contains(d.id)) offline.append(d.path);
            print_text_line(QStringLiteral("offline\t%1").arg(offline.join(QLatin1Char('\t'))));
        }
        // This process runs until interrupted, so without the flush a reader on a pipe could wait
        // a long time for a step that is already done.
        std::fflush(stdout);
    });
    following = &follower;
    follower.start();
    QCoreApplication::exec();
    // What arrived before the request to end is still applied, in whole transactions.
    follower.flush();
    return 0;
}

// The order matters: options are parsed, paths made absolute, arguments counted and the keyword
// file read before the database is opened. An unknown command or a wrong number of arguments
// therefore creates no database file. A new command needs its parse call, its count check and its
// branch below.
int engine_command(const QString& db_path, const QString& command, const QStringList& args) {
    Parsed parsed;
    if (command == QLatin1String("init") || command == QLatin1String("watch")) parsed = parse(args, {}, {});
    else if (command == QLatin1String("index")) parsed = parse(args, {QStringLiteral("--clear")}, {});
    else if (command == QLatin1String("dirs")) parsed = parse(args, {QStringLiteral("--json")}, {});
    else if (command == QLatin1String("search"))
        parsed = parse(args, {QStringLiteral("--json")},
                       {QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--keywords")});
    else if (command == QLatin1String("history"))
        parsed = parse(args, {QStringLiteral("--json")},
                       {QStringLiteral("--dir"), QStringLiteral("--status"), QStringLiteral("--limit")});
    else if (command == QLatin1String("add-dir") || command == QLatin1String("reindex") ||
             command == QLatin1String("index-file") || command == QLatin1String("remove-dir") ||
             command == QLatin1String("remove-files"))
        parsed = parse(args, {}, {});
    else throw UsageError(QStringLiteral("unknown command: %1").arg(command));

    const bool json = parsed.flags.contains(QStringLiteral("--json"));
    // The window hands the services absolute paths in the platform's form (the form the catalogue
    // stores); so does the tool, whatever folder it runs in.
    if (command != QLatin1String("search") && command != QLatin1String("reindex") && command != QLatin1String("remove-dir"))
        for (QString& path : parsed.positional) path = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Check the arguments before touching the database.
    if (command == QLatin1String("init") || command == QLatin1String("dirs") || command == QLatin1String("history") ||
        command == QLatin1String("watch"))
        expect_count(parsed, 0, command.toUtf8().constData());
    if (command == QLatin1String("add-dir") || command == QLatin1String("index") || command == QLatin1String("reindex") ||
        command == QLatin1String("index-file") || command == QLatin1String("remove-dir"))
        expect_count(parsed, 1, command.toUtf8().constData());
    if (command == QLatin1String("remove-files") && parsed.positional.isEmpty())
        throw UsageError(QStringLiteral("remove-files needs at least one path"));
    if (command == QLatin1String("search") && parsed.positional.size() > 1)
        throw UsageError(QStringLiteral("search takes at most one keyword (quote it)"));
    // Read ahead of build_application, so an unreadable keyword file ends as a usage error with no
    // database created or upgraded.
    QStringList keyword_lines;
    if (command == QLatin1String("search") && parsed.values.contains(QStringLiteral("--keywords"))) {
        if (!parsed.positional.isEmpty()) throw UsageError(QStringLiteral("search takes a keyword or --keywords, not both"));
        keyword_lines = read_keyword_lines(parsed.values.value(QStringLiteral("--keywords")));
    }

    // An empty path stands for the program's own database; folders are made here only for a file
    // named with --db.
    if (!db_path.isEmpty()) ensure_parent_folder(db_path);
    // Owns the services; the reference taken below is valid only as long as this pointer lives,
    // which is why it is held to the end of the function, through watch as well.
    const std::unique_ptr<Application> app = build_application(db_path, false);
    IndexingService& indexing = *app->indexing_service;

    // Nothing is left to do: building the application has already created or upgraded the
    // database.
    if (command == QLatin1String("init")) return 0;
    if (command == QLatin1String("watch")) return watch(indexing);
    if (command == QLatin1String("add-dir")) {
        print_line(QString::number(indexing.add_directory(parsed.positional.at(0))));
    } else if (command == QLatin1String("index")) {
        const std::int64_t count = indexing.index_directory(parsed.positional.at(0), parsed.flags.contains(QStringLiteral("--clear")),
                                                            std::nullopt, progress_printer());
        // Wipes the last progress line, under the same condition that progress_printer uses, so
        // that the count starts on a clean line.
        if (isatty(fileno(stderr))) std::fputs("\r\033[K", stderr);
        print_line(QString::number(count));
    } else if (command == QLatin1String("reindex")) {
        print_line(QString::number(indexing.reindex_directory(parse_id(parsed.positional.at(0), "ID"))));
    } else if (command == QLatin1String("index-file")) {
        print_line(QString::number(indexing.index_file(parsed.positional.at(0))));
    } else if (command == QLatin1String("remove-dir")) {
        indexing.remove_directory(parse_id(parsed.positional.at(0), "ID"));
    } else if (command == QLatin1String("remove-files")) {
        print_line(QString::number(indexing.remove_files(parsed.positional)));
    } else if (command == QLatin1String("dirs")) {
        for (const ManagedDirectory& d : indexing.list_directories()) {
            if (json) print_json(directory_json(d));
            else
                print_line(QStringLiteral("%1\t%2\t%3 files\t%4").arg(d.id).arg(terminal_safe_text(d.path)).arg(d.file_count)
                               .arg(terminal_safe_text(d.last_scan_status.value_or(QString()))));
        }
    } else if (command == QLatin1String("search")) {
        // Left empty when the option is absent, so match_files can tell "no limit on this side"
        // from a date.
        std::optional<QString> from, to;
        if (parsed.values.contains(QStringLiteral("--from"))) from = parse_date(parsed.values.value(QStringLiteral("--from")));
        if (parsed.values.contains(QStringLiteral("--to"))) to = parse_date(parsed.values.value(QStringLiteral("--to")));
        if (parsed.values.contains(QStringLiteral("--keywords"))) return search_keywords(indexing, keyword_lines, from, to, json);
        // Without a keyword, value(0) gives empty text where at(0) would be out of range, so a
        // search by dates alone gets through.
        const QString keyword = parsed.positional.value(0);
        const SearchResultList hits = indexing.match_files(keyword, from, to);
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const FileSearchResult r = hits.at(i);
            if (json) print_json(hit_json(r));
            else
                print_line(QStringLiteral("%1\t%2\t%3").arg(r.match_rank)
                               .arg(terminal_safe_text(r.file.file_path), terminal_safe_text(r.match_summary)));
        }
    } else if (command == QLatin1String("history")) {
        std::optional<std::int64_t> dir;
        std::optional<QString> status;
        // The default that the help text states; --limit replaces it with the number given.
        std::int64_t limit = 50;
        if (parsed.values.contains(QStringLiteral("--dir"))) dir = parse_id(parsed.values.value(QStringLiteral("--dir")), "--dir");
        if (parsed.values.contains(QStringLiteral("--status"))) status = parsed.values.value(QStringLiteral("--status"));
        if (parsed.values.contains(QStringLiteral("--limit"))) limit = parse_id(parsed.values.value(QStringLiteral("--limit")), "--limit");
        for (const ScanHistoryRecord& h : indexing.list_scan_history(dir, status, limit)) {
            if (json) print_json(history_json(h));
            else
                print_line(QStringLiteral("%1\t%2\t%3\t%4\t+%5 ~%6\t%7ms\t%8")
                               .arg(h.id).arg(h.started_at, h.status, terminal_safe_text(h.directory_path))
                               .arg(h.added_count).arg(h.updated_count).arg(h.duration_ms)
                               .arg(terminal_safe_text(h.failure_summary.value_or(QString()))));
        }
    }
    return 0;
}

}  // namespace

// Expects the arguments without the program's name, since the first one is compared with the
// options directly. The return value is the process's exit code.
int run(const QStringList& all_args) {
    QStringList args = all_args;
    // Help is recognised at any position, even after a command, and wins over everything else.
    // With no arguments the same text goes to standard error with code 2, because nothing was
    // asked for.
    if (args.isEmpty() || args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(USAGE, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? EXIT_USAGE : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        print_line(QStringLiteral("veskar-cli %1").arg(settings::APP_VERSION));
        return 0;
    }
    QString db_path;
    // Accepted only ahead of the command; what follows it is taken as the file, and the next
    // argument is then the command.
    if (args.first() == QLatin1String("--db")) {
        if (args.size() < 2) return usage_error(QStringLiteral("--db needs a file"));
        args.removeFirst();
        db_path = args.takeFirst();
        // Has to be set before engine_command builds the application, so that it is in force when
        // the database is opened.
        settings::set_catalogue_file_only(true);
        if (args.isEmpty()) return usage_error(QStringLiteral("no command given"));
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("extract")) return extract(args);
    // The handlers are tried in order, so the usage error comes first and gets the hint about
    // --help. Other failures print only their message, escaped because it may quote a file name.
    try {
        return engine_command(db_path, command, args);
    } catch (const UsageError& error) {
        return usage_error(QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", terminal_safe_text(QString::fromUtf8(error.what())).toUtf8().constData());
        return 1;
    }
}

}  // namespace veskar::cli
