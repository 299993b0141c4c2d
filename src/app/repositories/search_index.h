#pragma once

// The catalogue held in memory for the keyword search: every file's name, path and metadata, every
// content row's text in LIKE's folded form, and posting lists of the characters and character
// pairs of names and contents. A search finds its candidates in the lists and checks each one with
// the same rules as SQLite's LIKE, so it answers exactly as the SQL query of the match search does:
// the same files, ranks, content labels and order.
//
// The index is read from the database on first use (and again whenever it may have missed a
// change); from then on FileIndexRepository reports each of its writes. Changes that bypass the
// repository are noticed and make the index read the catalogue again before the next search: a
// write to the file tables outside a reported write, a rolled-back transaction, and a commit by
// another connection (PRAGMA data_version).

#include "app/db/sqlite.h"
#include "app/models/search_results.h"
#include "app/repositories/gram_index.h"
#include "app/repositories/like_match.h"
#include "app/utils/background.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace veskar {

class SearchIndex {
public:
    // (rows read so far, rows to read)
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    explicit SearchIndex(db::Connection& conn);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // True when a search can answer at once, without reading the catalogue first (or listing
    // much text that writes left for the next search).
    bool ready();
    // True while the index holds the catalogue and follows its writes.
    bool following_writes();
    // Reads the catalogue if the index does not hold it (or may have missed a change), and tidies
    // the index after heavy changes.
    void prepare(const Progress& progress = {});

    // The match search of the keyword (trimmed, not empty) with optional bounds on modified_at
    // ("YYYY-MM-DD 00:00:00" and "... 23:59:59" texts), in the match query's order. An empty
    // keyword lists every file with rank 50, newest first.
    SearchResultList search(const QString& keyword, const std::optional<QString>& start_bound,
                            const std::optional<QString>& end_bound);

    // Writes to the file tables inside a scope are the repository's, which reports them; any other
    // write makes the index read the catalogue again.
    class ReportedWrites {
    public:
        explicit ReportedWrites(SearchIndex& index) : index_(index) { ++index_.reported_depth_; }
        ~ReportedWrites() { --index_.reported_depth_; }
        ReportedWrites(const ReportedWrites&) = delete;
        ReportedWrites& operator=(const ReportedWrites&) = delete;

    private:
        SearchIndex& index_;
    };

    // Writes reported inside a batch (a folder scan) are applied on a thread of their own while the
    // writer goes on; whatever reads the index first waits until that thread has caught up.
    class Batch {
    public:
        explicit Batch(SearchIndex& index) : index_(index) { ++index_.batch_depth_; }
        ~Batch() { index_.end_batch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SearchIndex& index_;
    };

    // What the repository reports after a write succeeded (ignored while the index is not loaded).
    void file_written(std::int64_t id, std::int64_t directory_id, const QString& path, const QString& name,
                      const QString& ext, std::int64_t size_bytes, const QString& modified_at,
                      const QString& indexed_at);
    // The rows now stored for the file, in row id order: (label, stored text).
    void content_replaced(std::int64_t file_id, const QList<ContentEntry>& stored_rows);
    void file_deleted(const QString& path);
    void directory_files_deleted(std::int64_t directory_id);

    // The stored size and modification time of a catalogued path, from memory. Absent when the
    // path is not catalogued; std::nullopt in `known` when the index cannot tell (not loaded).
    struct StoredFile {
        std::int64_t id = 0;
        std::int64_t size_bytes = 0;
        QString modified_at;
        bool has_content = false;
    };
    bool lookup(const QString& path, std::optional<StoredFile>& found);

    // Per folder id, how many files the catalogue holds and the latest time one was indexed.
    // False (and nothing filled in) when the index does not hold the catalogue as it stands.
    struct DirectoryTotal {
        std::int64_t files = 0;
        QString last_indexed_at;
    };
    bool directory_totals(QHash<std::int64_t, DirectoryTotal>& totals);

    // Memory held for the search, in bytes (text, lists, tables), for the benchmarks.
    struct Footprint {
        std::size_t text = 0, content_lists = 0, name_lists = 0, files = 0;
        std::size_t total() const { return text + content_lists + name_lists + files; }
    };
    Footprint footprint() const;

private:
    enum class State { Unloaded, Ready, Stale };

    struct Row {
        std::uint32_t chunk = 0, offset = 0, bytes = 0, chars = 0;
        std::uint32_t label = 0;
        std::uint32_t content = 0;  // its content slot
    };
    struct Content {
        std::uint32_t file = search::NONE;  // file slot
        std::uint32_t first_row = 0, row_count = 0;
        bool alive = false;
    };
    // Matching data of a file slot (the metadata is in the catalogue table).
    struct FileText {
        std::uint32_t name_offset = 0, name_bytes = 0, name_chars = 0;
        std::uint32_t tail_offset = 0, tail_bytes = 0;  // the path's tail, when it differs from the name
        std::uint32_t content = search::NONE;
        bool tail_is_name = true;
    };
    struct Prefix {
        std::string folded;
        std::uint32_t chars = 0;
        std::vector<std::uint32_t> files;  // slots, dead or moved ones included until tidied
        std::uint32_t live = 0;
    };

    // A reported write, as the following thread receives it.
    struct PendingWrite {
        enum Kind { File, Content, Deleted, DirectoryDeleted } kind = File;
        std::int64_t id = 0, directory_id = 0, size_bytes = 0;
        QString path, name, ext, modified_at, indexed_at;
        QList<ContentEntry> rows;
    };
    void report(PendingWrite&& write);
    // False when the index cannot follow the write (it must read the catalogue again).
    bool apply(const PendingWrite& write);
    void apply_file_written(const PendingWrite& write);
    void hand_over();
    void finish_following();  // the closing listing of the lists, after the handed-over writes
    void end_batch();
    void join_follower();
    // Waits for the following thread and applies what it left: every reader of the index calls it.
    void settle();

    void load(const Progress& progress);
    void reset();
    // Empties everything kept per file slot (not the table, which the caller replaces first).
    void clear_files();
    void invalidate() { if (state_ == State::Ready) state_ = State::Stale; }
    // False (and the index stale) once a savepoint has undone writes the index followed.
    bool following() {
        if (state_ == State::Ready && conn_.savepoint_rollbacks() != savepoint_rollbacks_) state_ = State::Stale;
        return state_ == State::Ready;
    }
    bool current();  // no commit by another connection since the index was read
    void compact_files();
    // Adds the names and content rows stored since the last call to the lists.
    void list_pending(const Progress& progress);
    // The same; `complete` also sorts the lists' last entries in (what a search needs).
    void list_new(bool complete, const Progress& progress = {});
    // Roughly the text stored but not yet in the lists, in bytes.
    std::size_t unlisted_bytes() const;
    static constexpr std::size_t UNLISTED_AT_ONCE = std::size_t(4) << 20;
    void compact_content();
    CatalogueTable& writable_table(bool order_changes);

    std::uint32_t add_file(const CatalogueFile& file, const QString& path);
    void kill_file(std::uint32_t slot);
    void set_content(std::uint32_t slot, const QList<ContentEntry>& stored_rows);
    void append_row(std::uint32_t content_slot, const QString& label, std::string_view folded);
    // The row's text and record without its lists (the reading of the catalogue adds those apart).
    void store_row(std::uint32_t content_slot, const QString& label, std::string_view folded);
    // The id of `text` in one of the table's interned lists, appended when new (`added` says so).
    std::uint32_t intern(std::vector<QString> CatalogueTable::*texts, QHash<QString, std::uint32_t> CatalogueTable::*ids,
                         const QString& text, bool& added);
    std::uint32_t intern_prefix(const QString& prefix);
    std::uint32_t intern_ext(const QString& ext);
    std::uint32_t intern_label(const QString& label);
    std::string_view row_text(const Row& row) const;
    std::string_view name_text(std::uint32_t slot) const;
    std::string_view tail_text(std::uint32_t slot) const;
    std::uint32_t slot_of_path(const QString& path) const;

    // Candidates of a gram index for required runs of characters (ascending slots); false when
    // the runs give no gram to look up (every slot is a candidate).
    bool candidates(const search::GramIndex& grams, const std::vector<std::string>& runs,
                    std::vector<std::uint32_t>& out) const;
    void match_names(const like::Pattern& pattern, std::vector<std::uint8_t>& rank);
    void match_contents(const like::Pattern& pattern, std::vector<std::uint8_t>& rank,
                        std::vector<std::uint32_t>& label);
    void match_paths(const like::Pattern& pattern, std::vector<std::uint8_t>& rank);
    like::Pattern compile(const QString& keyword) const;

    static void on_update(void* self, int op, const char* database, const char* table, long long rowid);
    static void on_rollback(void* self);
    static int on_commit(void* self);

    db::Connection& conn_;
    State state_ = State::Unloaded;
    int reported_depth_ = 0;
    std::int64_t data_version_ = 0;
    std::uint64_t transaction_epoch_ = 0;   // commits and rollbacks seen
    std::uint64_t verified_epoch_ = UINT64_MAX;
    std::uint64_t savepoint_rollbacks_ = 0;

    std::shared_ptr<CatalogueTable> table_;
    std::shared_ptr<CatalogueOrders> orders_;
    std::vector<FileText> file_text_;
    std::string names_;  // folded names (and irregular tails)
    std::vector<Prefix> prefixes_;
    std::vector<std::uint32_t> irregular_;  // slots whose path tail differs from the name
    QHash<std::int64_t, std::uint32_t> slot_by_id_;
    QMultiHash<std::size_t, std::uint32_t> slots_by_path_hash_;
    std::uint32_t live_files_ = 0;
    // Per slot, the rank a search starts from: 0 for a live file, DEAD_SLOT for a dead one.
    static constexpr std::uint8_t DEAD_SLOT = 0xFF;
    std::vector<std::uint8_t> unranked_;
    std::vector<std::uint32_t> label_scratch_;  // content labels of a search's rank-20 hits
    search::GramIndex name_grams_;
    std::uint32_t listed_files_ = 0;  // file slots below are in name_grams_

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::uint32_t chunk_used_ = 0;
    std::vector<Row> rows_;
    std::vector<Content> contents_;
    search::GramIndex content_grams_;  // over rows
    std::uint32_t listed_rows_ = 0;    // rows below are in content_grams_
    like::CharMap map_;
    std::size_t live_text_ = 0, dead_text_ = 0;
    std::size_t listed_text_ = 0;  // live_text_ + dead_text_ when the lists last caught up
    QString last_indexed_at_;

    // Following a batch of writes on a thread: this thread's reports wait in outbox_ and are handed
    // over in runs to the follower. follow_failed_ belongs to the follower's jobs until it is
    // waited for.
    static constexpr std::size_t HAND_OVER_AT = 256;
    int batch_depth_ = 0;
    std::vector<PendingWrite> outbox_;
    bool following_open_ = false;  // writes handed over since the last closing listing
    bool follow_failed_ = false;
    background::Serial follower_;  // last: its end waits for its jobs before the rest goes
};

}  // namespace veskar
