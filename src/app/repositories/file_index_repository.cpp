/*
 * Runs the SQL for library folders, their files and the files' extracted text, and keeps the
 * in-memory search index in step with those tables. A write to the file tables opens a
 * SearchIndex::ReportedWrites scope, runs its statements and then tells the index what changed.
 * The folder methods and the plain deletes commit by themselves, while upsert_file,
 * replace_content_index, write_scanned_file and move_file leave the commit to their caller.
 * Searches either go through SQL, sharing the LIKE and date helpers below, or through match_files,
 * which asks the index.
 */
#include "app/repositories/file_index_repository.h"

#include "app/search/like_match.h"
#include "app/search/ranks.h"
#include "app/search/search_index.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QDir>
#include <QSet>

#include <sqlite3.h>

#include <string>

namespace veskar {
namespace {

// The LEFT JOIN keeps a folder without files: COUNT(f.id) skips the NULL id and gives 0, and MAX
// gives NULL. The trailing space matters, because callers append WHERE or GROUP_BY directly.
constexpr const char* DIRECTORY_QUERY =
    "SELECT d.id, d.path, d.created_at, d.last_scan_at, d.last_scan_status, d.last_scan_duration_ms, "
    "d.last_scan_message, COUNT(f.id) AS file_count, MAX(f.indexed_at) AS last_indexed_at "
    "FROM indexed_directories d LEFT JOIN indexed_files f ON f.directory_id = d.id ";

// Holds each column of DIRECTORY_QUERY that is not an aggregate. It comes after any WHERE and
// before ORDER BY, and its leading space separates it from a "?1" in front.
constexpr const char* GROUP_BY =
    " GROUP BY d.id, d.path, d.created_at, d.last_scan_at, d.last_scan_status, d.last_scan_duration_ms, "
    "d.last_scan_message";

// Dates are compared as text, so "2024-05-01" becomes "2024-05-01 00:00:00" and takes in the day
// from its first second. A missing or empty date gives no bound; the queries then see NULL and
// their "IS NULL OR" lets every row through.
std::optional<QString> start_bound(const std::optional<QString>& date) {
    if (!date || date->isEmpty()) return std::nullopt;
    return *date + QStringLiteral(" 00:00:00");
}

// The counterpart for <=: with "2024-05-01 23:59:59" a file changed at 18:30 on the last day still
// counts, which the bare date would shut out, being a shorter text that sorts before it.
std::optional<QString> end_bound(const std::optional<QString>& date) {
    if (!date || date->isEmpty()) return std::nullopt;
    return *date + QStringLiteral(" 23:59:59");
}

// The keyword is deliberately not escaped: % and _ act as LIKE wildcards.
QString like_pattern(const QString& keyword) { return QLatin1Char('%') + keyword + QLatin1Char('%'); }

// like_unlimited(pattern, text): text LIKE pattern, for patterns longer than SQLite's LIKE accepts
// ("LIKE or GLOB pattern too complex" past 50,000 bytes).
void like_unlimited(sqlite3_context* context, int, sqlite3_value** argv) {
    // LIKE answers NULL when either side is NULL, and so does this function; a WHERE clause treats
    // that as no match.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // sqlite3_value_text() has to run before sqlite3_value_bytes(): it may convert the value to
    // UTF-8, and the byte count must be that of the converted text. The view points into SQLite's
    // own buffer and copies nothing.
    const auto bytes = [](sqlite3_value* value) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string_view(text ? text : "", std::size_t(sqlite3_value_bytes(value)));
    };
    // The pattern is the same for every row: compiled once per statement.
    auto* pattern = static_cast<like::Pattern*>(sqlite3_get_auxdata(context, 0));
    // Declared outside the branch so that a pattern compiled as a fallback lives until matches()
    // has run.
    std::optional<like::Pattern> local;
    if (!pattern) {
        // SQLite owns the pattern from here and frees it through the callback. It may do so at
        // once, for instance when memory is short, so the pointer is fetched again instead of
        // being kept, and the pattern is compiled into local if nothing was retained.
        sqlite3_set_auxdata(context, 0, new like::Pattern(like::Pattern::compile(bytes(argv[0]))),
                            [](void* p) { delete static_cast<like::Pattern*>(p); });
        pattern = static_cast<like::Pattern*>(sqlite3_get_auxdata(context, 0));
        if (!pattern) pattern = &local.emplace(like::Pattern::compile(bytes(argv[0])));
    }
    sqlite3_result_int(context, pattern->matches(like::folded(bytes(argv[1]))) ? 1 : 0);
}

// The match condition of a column: SQLite's LIKE, or like_unlimited() when the pattern is longer
// than LIKE takes. Both answer the same.
std::string like_condition(const char* column, bool unlimited) {
    // Both forms name the pattern as ?1, so a query may use several of these conditions and still
    // bind the pattern once, but ?1 can then hold nothing else.
    return unlimited ? std::string("like_unlimited(?1, ") + column + ")" : std::string(column) + " LIKE ?1";
}

// Decides between LIKE and like_unlimited() by the limit in force on this connection, not by a
// fixed number.
bool pattern_too_long(db::Connection& conn, const QString& pattern) {
    // A new limit of -1 changes nothing and just returns the current one.
    const int limit = sqlite3_limit(conn.native_handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    // The limit counts UTF-8 bytes, and one UTF-16 unit needs at most three. With a limit of
    // 50,000, a pattern of up to 16,666 units takes at most 49,998 bytes and cannot be too long,
    // so the conversion is spared for all but very long keywords.
    return pattern.size() > limit / 3 && pattern.toUtf8().size() > limit;
}

}  // namespace

FileIndexRepository::FileIndexRepository(db::Connection& conn)
    : conn(conn), search_index_(std::make_unique<SearchIndex>(conn)) {
    // SQL functions belong to a connection, so like_unlimited has to be registered on this one
    // before a search with an overlong pattern is prepared. SQLITE_DETERMINISTIC promises the same
    // answer for the same arguments.
    const int rc = sqlite3_create_function_v2(conn.native_handle(), "like_unlimited", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &like_unlimited, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) conn.raise(rc);
}

// Defaulted here and not in the header, where SearchIndex is only declared: unique_ptr needs the
// complete type to delete it.
FileIndexRepository::~FileIndexRepository() = default;

// Returns the id of the folder's row, adding one marked 'never_scanned' if the path is new. Paths
// are compared as given, so two spellings of one folder get two rows. The inner braces end each
// statement before the next step or the commit.
std::int64_t FileIndexRepository::ensure_directory(const QString& path) {
    db::RollbackOnFailure guard(conn);
    {
        auto select = conn.query("SELECT id FROM indexed_directories WHERE path = ?1");
        select->bind(1, path);
        if (select->step()) return select->int64(0);
    }
    {
        auto insert = conn.query(
            "INSERT INTO indexed_directories (path, created_at, last_scan_status) VALUES (?1, ?2, 'never_scanned')");
        insert->bind_all(path, utc_now_text());
        insert->run();
    }
    // Valid only while no other insert runs on this connection between the one above and this
    // call.
    const std::int64_t id = conn.last_insert_rowid();
    conn.commit();
    return id;
}

// Takes the file counts from the search index if it can supply them, otherwise from the join. Both
// ways give the folders in path order and must fill the same fields.
QList<ManagedDirectory> FileIndexRepository::list_directories() {
    QList<ManagedDirectory> directories;
    // The search index counts a large catalogue's files far faster than the join does.
    QHash<std::int64_t, SearchIndex::DirectoryTotal> totals;
    if (search_index_->directory_totals(totals)) {
        // The constants 0 and NULL stand in for the two aggregates, because _to_managed_directory
        // reads those columns by name. A folder that totals does not mention keeps them: no files,
        // never indexed.
        auto select = conn.query(
            "SELECT d.id, d.path, d.created_at, d.last_scan_at, d.last_scan_status, d.last_scan_duration_ms, "
            "d.last_scan_message, 0 AS file_count, NULL AS last_indexed_at FROM indexed_directories d ORDER BY d.path");
        while (select->step()) {
            ManagedDirectory directory = _to_managed_directory(*select);
            const auto found = totals.constFind(directory.id);
            if (found != totals.constEnd()) {
                directory.file_count = found->files;
                directory.last_indexed_at = found->last_indexed_at;
            }
            directories.append(directory);
        }
        return directories;
    }
    // Built on the first call and reused afterwards.
    static const std::string sql = std::string(DIRECTORY_QUERY) + GROUP_BY + " ORDER BY d.path";
    auto select = conn.query(sql);
    while (select->step()) directories.append(_to_managed_directory(*select));
    return directories;
}

// The WHERE goes in before the grouping, so only this folder's files are counted. An unknown id
// yields no group and therefore nullopt, whereas a folder without files still yields a row.
std::optional<ManagedDirectory> FileIndexRepository::get_directory_by_id(std::int64_t id) {
    static const std::string sql = std::string(DIRECTORY_QUERY) + "WHERE d.id = ?1" + GROUP_BY;
    auto select = conn.query(sql);
    select->bind(1, id);
    if (!select->step()) return std::nullopt;
    return _to_managed_directory(*select);
}

// Overwrites all four scan columns together, so a message from an earlier scan does not outlive
// the next result. An unknown id changes no row and raises nothing here.
void FileIndexRepository::update_scan_result(std::int64_t directory_id, const QString& status,
                                             std::int64_t duration_ms, const std::optional<QString>& message) {
    db::RollbackOnFailure guard(conn);
    {
        auto update = conn.query(
            "UPDATE indexed_directories SET last_scan_at = ?1, last_scan_status = ?2, last_scan_duration_ms = ?3, "
            "last_scan_message = ?4 WHERE id = ?5");
        update->bind_all(utc_now_text(), status, duration_ms, message, directory_id);
        update->run();
    }
    conn.commit();
}

// The SQL names only the folder's own row, while the index is told that all its files are gone.
// The two agree because the file rows are expected to go with their folder through the schema.
void FileIndexRepository::delete_directory(std::int64_t id) {
    db::RollbackOnFailure guard(conn);
    {
        SearchIndex::ReportedWrites reported(*search_index_);
        auto remove = conn.query("DELETE FROM indexed_directories WHERE id = ?1");
        remove->bind(1, id);
        remove->run();
        search_index_->directory_files_deleted(id);
    }
    conn.commit();
}

// Empties a folder but keeps its row and its last scan result, unlike delete_directory.
void FileIndexRepository::delete_files_for_directory(std::int64_t id) {
    db::RollbackOnFailure guard(conn);
    {
        SearchIndex::ReportedWrites reported(*search_index_);
        auto remove = conn.query("DELETE FROM indexed_files WHERE directory_id = ?1");
        remove->bind(1, id);
        remove->run();
        search_index_->directory_files_deleted(id);
    }
    conn.commit();
}

void FileIndexRepository::delete_file_by_path(const QString& path) {
    db::RollbackOnFailure guard(conn);
    {
        SearchIndex::ReportedWrites reported(*search_index_);
        auto remove = conn.query("DELETE FROM indexed_files WHERE file_path = ?1");
        remove->bind(1, path);
        remove->run();
        // A path that was not catalogued deletes nothing, and the index hears nothing about it.
        if (conn.changes() > 0) search_index_->file_deleted(path);
    }
    conn.commit();
}

// Deletes in one transaction and returns the number of file rows removed, which can be lower than
// the number of paths. An empty list returns before a transaction is involved.
std::int64_t FileIndexRepository::delete_files_by_paths(const QStringList& paths) {
    if (paths.isEmpty()) return 0;
    db::RollbackOnFailure guard(conn);
    QSet<QString> seen;
    std::int64_t deleted = 0;
    {
        SearchIndex::ReportedWrites reported(*search_index_);
        auto remove = conn.query("DELETE FROM indexed_files WHERE file_path = ?1");
        for (const QString& path : paths) {
            // A repeated path is skipped: for a, b, a the statement runs twice, and the index gets
            // at most one report for each path.
            if (seen.contains(path)) continue;
            seen.insert(path);
            remove->bind(1, path);
            remove->run();
            // Read straight after run(), since the next write on the connection replaces the
            // count.
            const int changes = conn.changes();
            deleted += changes;
            if (changes > 0) search_index_->file_deleted(path);
            // SQLite refuses new bindings on a statement that has run and was not reset, so the
            // next path depends on this.
            remove->reset();
        }
    }
    conn.commit();
    return deleted;
}

std::optional<IndexedFile> FileIndexRepository::get_file_by_path(const QString& path) {
    auto select = conn.query("SELECT * FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return std::nullopt;
    return _to_indexed_file(*select);
}

// Compares size and modification time with the stored row; the content is not looked at. With 100
// bytes stored, 120 bytes on disk is "updated", and so is an equal size with another time. Times
// are compared as text, so the caller must format them exactly as they were stored.
QString FileIndexRepository::classify_file_change(const QString& path, std::int64_t size_bytes,
                                                  const QString& modified_at) {
    // From memory when the search index holds the catalogue: a scan asks once per file.
    std::optional<StoredFile> stored;
    // The return value says whether the index could answer at all; an empty stored then means that
    // the path is not catalogued. If it could not, the query below has to decide by the same
    // rules.
    if (search_index_->lookup(path, stored)) {
        if (!stored) return QStringLiteral("added");
        if (stored->size_bytes != size_bytes || stored->modified_at != modified_at) return QStringLiteral("updated");
        return QStringLiteral("unchanged");
    }
    auto select = conn.query("SELECT size_bytes, modified_at FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return QStringLiteral("added");
    if (select->int64(0) != size_bytes || select->text(1) != modified_at) return QStringLiteral("updated");
    return QStringLiteral("unchanged");
}

// Adds the file or overwrites the row that already has its path, and returns the id. No commit,
// and the content rows are left to replace_content_index.
std::int64_t FileIndexRepository::upsert_file(std::int64_t directory_id, const QString& path, std::int64_t size_bytes,
                                              const QString& modified_at) {
    SearchIndex::ReportedWrites reported(*search_index_);
    const QString name = file_name_of(path);
    const QString ext = file_extension(path);
    const QString indexed_at = utc_now_text();
    {
        // On a conflict the row is updated in place, so its id survives and the content rows that
        // refer to it by file_id still belong to it.
        auto upsert = conn.query(
            "INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
            "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT(file_path) DO UPDATE SET directory_id = excluded.directory_id, "
            "file_name = excluded.file_name, file_ext = excluded.file_ext, size_bytes = excluded.size_bytes, "
            "modified_at = excluded.modified_at, indexed_at = excluded.indexed_at");
        upsert->bind_all(directory_id, name, path, ext, size_bytes, modified_at, indexed_at);
        upsert->run();
    }
    // The id is read back because last_insert_rowid() does not change when the conflict branch
    // updates an existing row.
    auto select = conn.query("SELECT id FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) throw Failure(QStringLiteral("文件索引写入失败：%1").arg(path));
    const std::int64_t id = select->int64(0);
    search_index_->file_written(id, directory_id, path, name, ext, size_bytes, modified_at, indexed_at);
    return id;
}

// Swaps all content rows of a file for the given entries. An empty list just clears them. There is
// no commit or savepoint here, so a caller that needs the delete and the inserts to stand or fall
// together must provide one.
void FileIndexRepository::replace_content_index(std::int64_t file_id, const QString& path,
                                                const ContentEntries& entries) {
    SearchIndex::ReportedWrites reported(*search_index_);
    ContentEntries stored;
    {
        auto remove = conn.query("DELETE FROM file_content_index WHERE file_id = ?1");
        remove->bind(1, file_id);
        remove->run();
    }
    const QString now = utc_now_text();
    auto insert = conn.query(
        "INSERT INTO file_content_index (file_id, file_path, source_label, content_text, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const ContentEntry& entry : entries) {
        // The text is put into its stored form first, and an entry that comes out empty gets no
        // row.
        const QString text = stored_content_text(entry.text);
        if (text.isEmpty()) continue;
        insert->bind_all(file_id, path, entry.label, text, now);
        insert->run();
        insert->reset();
        stored.append(ContentEntry{entry.label, text});
    }
    // The index receives the texts as they were written, without the skipped entries, so that it
    // searches the same content as the SQL does.
    search_index_->content_replaced(file_id, stored);
}

// Matches names and paths only, newest first. A keyword of nothing but white space binds NULL to
// ?1, which switches the keyword condition off and leaves just the dates.
QList<IndexedFile> FileIndexRepository::search_files(const QString& keyword, const std::optional<QString>& start_date,
                                                     const std::optional<QString>& end_date) {
    const QString trimmed = trim_white_space(keyword);
    const QString pattern = like_pattern(trimmed);
    const bool unlimited = !trimmed.isEmpty() && pattern_too_long(conn, pattern);
    auto select = conn.query(
        "SELECT * FROM indexed_files "
        "WHERE (?1 IS NULL OR " + like_condition("file_name", unlimited) + " OR " + like_condition("file_path", unlimited) + ") "
        "AND (?2 IS NULL OR modified_at >= ?2) AND (?3 IS NULL OR modified_at <= ?3) "
        "ORDER BY modified_at DESC, file_name ASC");
    select->bind(1, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(pattern));
    select->bind(2, start_bound(start_date));
    select->bind(3, end_bound(end_date));
    QList<IndexedFile> files;
    while (select->step()) files.append(_to_indexed_file(*select));
    return files;
}

// Like search_files, but searches the content too and gives each file a rank and a summary.
// Without a keyword there is nothing to rank, so every file in the date range comes back as
// RANK_RECENT in search_files' order.
QList<FileSearchResult> FileIndexRepository::search_file_matches(const QString& keyword,
                                                                 const std::optional<QString>& start_date,
                                                                 const std::optional<QString>& end_date) {
    const QString trimmed = trim_white_space(keyword);
    QList<FileSearchResult> results;
    if (trimmed.isEmpty()) {
        const QList<IndexedFile> files = search_files(QString(), start_date, end_date);
        results.reserve(files.size());
        for (const IndexedFile& file : files)
            results.append(FileSearchResult{file, match_summary(RANK_RECENT, trimmed), RANK_RECENT});
        return results;
    }
    const QString pattern = like_pattern(trimmed);
    const bool unlimited = pattern_too_long(conn, pattern);
    const std::string name = like_condition("f.file_name", unlimited);
    const std::string path = like_condition("f.file_path", unlimited);
    const std::string content = like_condition("c.content_text", unlimited);
    // The CASE takes the first match in the order name, content, path. For "report", report.txt
    // gets the name's rank whatever it contains; notes.txt in a folder named report gets the
    // content's rank if its text has the word, otherwise the path's. ELSE can mean the path
    // because the WHERE lets in only rows with one of the three matches. content_source is the
    // label of the matching content row with the lowest id.
    auto select = conn.query(
        "SELECT f.*, "
        "CASE WHEN " + name + " THEN " + std::to_string(RANK_NAME) + " "
        "WHEN EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id AND " + content + ") "
        "THEN " + std::to_string(RANK_CONTENT) + " "
        "ELSE " + std::to_string(RANK_PATH) + " END AS match_rank, "
        "(SELECT c.source_label FROM file_content_index c WHERE c.file_id = f.id AND " + content + " "
        "ORDER BY c.id LIMIT 1) AS content_source "
        "FROM indexed_files f "
        "WHERE (" + name + " OR " + path + " "
        "OR EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id AND " + content + ")) "
        "AND (?2 IS NULL OR f.modified_at >= ?2) AND (?3 IS NULL OR f.modified_at <= ?3) "
        "ORDER BY match_rank ASC, f.modified_at DESC, f.file_name ASC");
    select->bind(1, pattern);
    select->bind(2, start_bound(start_date));
    select->bind(3, end_bound(end_date));
    while (select->step()) results.append(_to_search_result(*select, trimmed));
    return results;
}

QHash<QString, FileIndexRepository::StoredFile> FileIndexRepository::stored_files_under(const QString& folder) {
    // Paths below the folder are the texts between "folder/" and "folder0" ('0' follows '/'),
    // which the unique index on file_path reads as one range.
    QString low = folder;
    // The closing separator keeps siblings out: "/docs" reads from "/docs/" up to but not
    // including "/docs0", which holds "/docs/a.txt" but neither "/docs2/a.txt" nor "/docs" itself.
    // A root that already ends in one is left as it is.
    if (!low.endsWith(QDir::separator())) low += QDir::separator();
    QString high = low;
    high.back() = QChar(high.back().unicode() + 1);
    auto select = conn.query(
        "SELECT f.file_path, f.id, f.size_bytes, f.modified_at, f.file_name, f.file_ext, "
        "EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id) "
        "FROM indexed_files f WHERE f.file_path >= ?1 AND f.file_path < ?2");
    select->bind_all(low, high);
    QHash<QString, StoredFile> stored;
    // StoredFile is filled by position: id, size, time, name, extension, has content. stored_file
    // fills it the same way with each column one place earlier, so a change to one select list
    // belongs in both.
    while (select->step())
        stored.insert(select->text(0), StoredFile{select->int64(1), select->int64(2), select->text(3), select->text(4),
                                                  select->text(5), select->int64(6) != 0});
    return stored;
}

std::int64_t FileIndexRepository::write_scanned_file(std::int64_t directory_id, const QString& path,
                                                     std::int64_t size_bytes, const QString& modified_at,
                                                     const std::optional<StoredFile>& stored,
                                                     const ContentEntries& entries) {
    // A file is stored whole or not at all: several statements go inside a savepoint.
    const bool content = !entries.isEmpty() || (stored && stored->has_content);
    // A savepoint is needed when there is content to write and also when there are only old
    // content rows to remove. Otherwise a single statement writes the file, which is atomic by
    // itself.
    std::optional<db::Savepoint> piece;
    if (content) piece.emplace(conn);
    const QString name = file_name_of(path);
    const QString ext = file_extension(path);
    const QString indexed_at = utc_now_text();
    std::int64_t id = 0;
    if (stored) {
        // One UPDATE by id sets what the upsert's conflict branch sets; when only the folder and
        // the time of indexing can differ, only those (no index of the table holds them).
        SearchIndex::ReportedWrites reported(*search_index_);
        if (stored->file_name == name && stored->file_ext == ext && stored->size_bytes == size_bytes &&
            stored->modified_at == modified_at) {
            auto update = conn.query("UPDATE indexed_files SET directory_id = ?1, indexed_at = ?2 WHERE id = ?3");
            update->bind_all(directory_id, indexed_at, stored->id);
            update->run();
        } else {
            auto update = conn.query(
                "UPDATE indexed_files SET directory_id = ?1, file_name = ?2, file_ext = ?3, size_bytes = ?4, "
                "modified_at = ?5, indexed_at = ?6 WHERE id = ?7");
            update->bind_all(directory_id, name, ext, size_bytes, modified_at, indexed_at, stored->id);
            update->run();
        }
        // SQLite counts a matched row as changed even if its values stay the same, so 0 means that
        // the row with this id is gone and stored was out of date. Throwing here keeps the index
        // from being told of a file the table lacks.
        if (conn.changes() == 0) throw Failure(QStringLiteral("文件索引写入失败：%1").arg(path));
        id = stored->id;
    } else {
        SearchIndex::ReportedWrites reported(*search_index_);
        auto insert = conn.query(
            "INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
            "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        insert->bind_all(directory_id, name, path, ext, size_bytes, modified_at, indexed_at);
        try {
            insert->run();
        } catch (const db::DatabaseError& error) {
            // Only a constraint error can mean that the path is already taken; every other failure
            // goes to the caller.
            if (error.code() != SQLITE_CONSTRAINT) throw;
            // Written by someone else since the scan looked: the general way.
            piece.reset();
            // The first savepoint is given up before this one opens, otherwise the two would nest.
            // Both calls below report to the index themselves, so this branch returns without
            // reaching the report at the end.
            db::Savepoint whole(conn);
            const std::int64_t existing = upsert_file(directory_id, path, size_bytes, modified_at);
            replace_content_index(existing, path, entries);
            whole.release();
            return existing;
        }
        id = conn.last_insert_rowid();
    }
    // The file is reported before its content, the same order as upsert_file followed by
    // replace_content_index, so the id is announced before content_replaced refers to it.
    search_index_->file_written(id, directory_id, path, name, ext, size_bytes, modified_at, indexed_at);
    if (content) {
        replace_content_index(id, path, entries);
        // Released only once the content rows are in as well; an exception before this point
        // leaves the savepoint unreleased.
        piece->release();
    }
    return id;
}

// Reads the table and not the index; nullopt means that the path has no row.
std::optional<FileIndexRepository::StoredFile> FileIndexRepository::stored_file(const QString& path) {
    auto select = conn.query(
        "SELECT f.id, f.size_bytes, f.modified_at, f.file_name, f.file_ext, "
        "EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id) "
        "FROM indexed_files f WHERE f.file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return std::nullopt;
    return StoredFile{select->int64(0), select->int64(1), select->text(2), select->text(3), select->text(4),
                      select->int64(5) != 0};
}

// Size and modification time are carried over unchanged, so a later classify_file_change at the
// new path still compares against what was last indexed.
std::int64_t FileIndexRepository::move_file(const QString& old_path, const QString& new_path,
                                            std::int64_t directory_id) {
    const std::optional<StoredFile> stored = stored_file(old_path);
    // Equal paths have to stop here: the DELETE below clears the new path and would remove the
    // very row that is being moved.
    if (!stored || old_path == new_path) return stored ? stored->id : 0;
    db::Savepoint piece(conn);
    const QString name = file_name_of(new_path);
    const QString ext = file_extension(new_path);
    const QString indexed_at = utc_now_text();
    {
        SearchIndex::ReportedWrites reported(*search_index_);
        // file_path is unique, so a row already at the new path must go before the UPDATE can take
        // its place.
        auto remove = conn.query("DELETE FROM indexed_files WHERE file_path = ?1");
        remove->bind(1, new_path);
        remove->run();
        if (conn.changes() > 0) search_index_->file_deleted(new_path);
        auto update = conn.query(
            "UPDATE indexed_files SET directory_id = ?1, file_name = ?2, file_path = ?3, file_ext = ?4, "
            "indexed_at = ?5 WHERE id = ?6");
        update->bind_all(directory_id, name, new_path, ext, indexed_at, stored->id);
        update->run();
        // Content rows hold their own copy of the path. They are found by file_id, which the move
        // does not change.
        auto content = conn.query("UPDATE file_content_index SET file_path = ?1 WHERE file_id = ?2");
        content->bind_all(new_path, stored->id);
        content->run();
    }
    // The openings of the file are its history: they follow it unless the new path has its own.
    auto opened = conn.query(
        "UPDATE recent_opened_files SET file_path = ?1, file_name = ?2 WHERE file_path = ?3 "
        "AND NOT EXISTS (SELECT 1 FROM recent_opened_files WHERE file_path = ?1)");
    // If the new path already has openings, this updates nothing and the old ones stay under the
    // old path.
    opened->bind_all(new_path, name, old_path);
    opened->run();
    search_index_->file_written(stored->id, directory_id, new_path, name, ext, stored->size_bytes, stored->modified_at,
                                indexed_at);
    piece.release();
    return stored->id;
}

SearchResultList FileIndexRepository::match_files(const QString& keyword, const std::optional<QString>& start_date,
                                                 const std::optional<QString>& end_date) {
    // Loads the catalogue first if need be, so the first search can take much longer than later
    // ones. Keyword and dates are prepared just as for the SQL search, which the equal results
    // depend on.
    search_index_->prepare();
    return search_index_->search(trim_white_space(keyword), start_bound(start_date), end_bound(end_date));
}

bool FileIndexRepository::search_ready() { return search_index_->ready(); }

void FileIndexRepository::prepare_search(const std::function<void(std::int64_t, std::int64_t)>& progress) {
    search_index_->prepare(progress);
}

// Takes the first row without any ordering, relying on the table to keep one row for a path. A
// file that was never opened gives nullopt.
std::optional<QString> FileIndexRepository::latest_opened_at(const QString& path) {
    auto select = conn.query("SELECT opened_at FROM recent_opened_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return std::nullopt;
    return select->text(0);
}

// Columns are read by name, so "SELECT *" and "SELECT f.*" with extra columns both work. The
// values follow the field order of IndexedFile.
IndexedFile FileIndexRepository::_to_indexed_file(const db::Statement& row) {
    return IndexedFile{row.int64("id"),          row.int64("directory_id"), row.text("file_name"),
                       row.text("file_path"),     row.text("file_ext"),      row.int64("size_bytes"),
                       row.text("modified_at"),   row.text("indexed_at")};
}

// The query must supply file_count and last_indexed_at under exactly these names. The optional
// columns are NULL for a folder without files or without a finished scan.
ManagedDirectory FileIndexRepository::_to_managed_directory(const db::Statement& row) {
    return ManagedDirectory{row.int64("id"),
                            row.text("path"),
                            row.text("created_at"),
                            row.int64("file_count"),
                            row.optional_text("last_indexed_at"),
                            row.optional_text("last_scan_at"),
                            row.optional_text("last_scan_status"),
                            row.optional_int64("last_scan_duration_ms"),
                            row.optional_text("last_scan_message")};
}

FileSearchResult FileIndexRepository::_to_search_result(const db::Statement& row, const QString& keyword) {
    // The query gives the name's, the content's or the path's rank, nothing else.
    const std::int64_t rank = row.int64("match_rank");
    // The query looks up content_source whatever the rank, so a file matched by name may carry a
    // label as well; it is dropped here unless the content decided the rank.
    const QString source = rank == RANK_CONTENT ? row.optional_text("content_source").value_or(QString()) : QString();
    return FileSearchResult{_to_indexed_file(row), match_summary(rank, keyword, source), rank};
}

}  // namespace veskar
