#pragma once

// The catalogue held in memory for the keyword search: every file's name, path and metadata, every
// content row's text in LIKE's folded form, and posting lists of the characters and character
// pairs of names and contents. A search finds its candidates in the lists and checks each one with
// the same rules as SQLite's LIKE, so it answers exactly as the SQL query of the match search does:
// the same files, ranks, content labels and order.
//
// The index is read from the database on first use (and again whenever it may have missed a
// change); from then on FileIndexRepository reports each of its writes. A catalogue in a file
// keeps a copy of the index beside it (see index_file.h): a start reads that copy instead when it
// matches the catalogue as it stands, and the copy is written again after the index was read
// from the catalogue, and when the index goes with writes it followed. Changes that bypass the
// repository are noticed and make the index read the catalogue again before the next search: a
// write to the file tables outside a reported write, a rolled-back transaction, and a commit by
// another connection (PRAGMA data_version).
//
// The parts, one job each: ChangeWatch (whether the catalogue held is current), CatalogueReader
// (reading it), FileSlots and ContentStore (the files and the text, with their lists),
// WriteFollower (applying reported writes, on a thread of its own during a scan) and Matcher (one
// search's matching).

#include "app/db/sqlite.h"
#include "app/models/entities.h"
#include "app/search/change_watch.h"
#include "app/search/content_store.h"
#include "app/search/file_slots.h"
#include "app/search/index_file.h"
#include "app/search/like_match.h"
#include "app/search/result_list.h"
#include "app/search/write_follower.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // keyword lists every file with RANK_RECENT, newest first.
    SearchResultList search(const QString& keyword, const std::optional<QString>& start_bound,
                            const std::optional<QString>& end_bound);

    // Writes to the file tables inside a scope are the repository's, which reports them; any other
    // write makes the index read the catalogue again.
    class ReportedWrites {
    public:
        explicit ReportedWrites(SearchIndex& index) : index_(index) { index_.watch_.enter_reported(); }
        ~ReportedWrites() { index_.watch_.leave_reported(); }
        ReportedWrites(const ReportedWrites&) = delete;
        ReportedWrites& operator=(const ReportedWrites&) = delete;

    private:
        SearchIndex& index_;
    };

    // Writes reported inside a batch (a folder scan) are applied on a thread of their own while the
    // writer goes on; whatever reads the index first waits until that thread has caught up.
    class Batch {
    public:
        explicit Batch(SearchIndex& index) : index_(index) { index_.follower_.begin_batch(); }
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

    // What the catalogue holds for a path, from memory: absent when the path is not catalogued.
    // False (and `found` untouched) when the index cannot tell (not loaded).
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

    // The index file kept beside the catalogue (empty for a catalogue in memory).
    QString file_path() const;
    // Where the index held now came from, and why the file was not used the last time it was
    // looked at ("missing", "stale", "damaged body", ...; empty when it was used).
    enum class Source { None, File, Catalogue };
    Source source() const { return source_; }
    const QString& file_refusal() const { return file_refusal_; }
    // Writes the index file now when the index holds writes the file lacks and matches the
    // catalogue as committed. True when the file is current afterwards.
    bool persist();

private:
    void report(search::PendingWrite&& write);
    // False when the index cannot follow the write (it must read the catalogue again).
    bool apply(const search::PendingWrite& write);
    void apply_file_written(const search::PendingWrite& write);
    void end_batch() { follower_.end_batch(); }
    // Waits for the following thread and applies what it left: every reader of the index calls it.
    void settle();

    void load(const Progress& progress);
    // Reads the index from its file when that matches the catalogue; false (the file removed
    // when it was there but unusable) otherwise.
    bool restore_from_file();
    // Writes the index file; false when the catalogue state the index holds cannot be named (a
    // transaction open, a commit by another connection) or the file cannot be written.
    bool save_file();
    std::optional<search::IndexFileKey> catalogue_key();
    void reset();
    // Adds the names and content rows stored since the last call to the lists; `complete` also
    // sorts the lists' last entries in (what a search needs).
    void list_new(bool complete, const Progress& progress = {});
    // Roughly the text stored but not yet in the lists, in bytes.
    std::size_t unlisted_bytes() const;
    static constexpr std::size_t UNLISTED_AT_ONCE = std::size_t(4) << 20;

    void kill_file(std::uint32_t slot);
    void set_content(std::uint32_t slot, const QList<ContentEntry>& stored_rows);

    db::Connection& conn_;
    // The file the stores read in place, when they came from it: before them, so that it goes last.
    std::unique_ptr<search::IndexFileReader> mapped_;
    Source source_ = Source::None;
    QString file_refusal_;
    bool unsaved_ = false;  // the index holds what its file lacks
    search::ChangeWatch watch_;
    search::FileSlots files_;
    search::ContentStore contents_;
    like::CharMap map_;
    QString last_indexed_at_;
    std::vector<std::uint32_t> label_scratch_;  // content labels of a search's content hits
    // Last: its end waits for the following thread's jobs before the rest goes.
    search::WriteFollower follower_;
};

}  // namespace veskar
