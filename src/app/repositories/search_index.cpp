/*
 * Answers file searches from memory instead of through SQL. load reads files and content rows from
 * SQLite, folds their texts and lists the characters and pairs in them; search narrows a keyword
 * down to candidates with those lists and ranks matches in names, contents and paths. Writers
 * report their changes, which are applied at once or, inside a batch, by a follower thread, so
 * readers settle before they use the tables. Hooks and data_version reveal other changes, after
 * which prepare loads again. prepare has to run before search.
 */
#include "app/repositories/search_index.h"

#include "app/utils/text.h"

#include <QDir>
#include <QThread>

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <map>

namespace veskar {
namespace {

using search::NONE;

// Row texts are packed into blocks of this size; a longer text gets a block of its own.
constexpr std::uint32_t CHUNK_BYTES = 16u << 20;

// A statement of our own on the connection's handle: the loader reads raw text bytes, which the
// wrapper turns into QString.
class RawStatement {
public:
    // When this throws, the destructor does not run, but SQLite leaves the statement null on a
    // failed prepare, so nothing has to be released.
    RawStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~RawStatement() { sqlite3_finalize(stmt_); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    // The view points into SQLite's memory and ends with the next step, so callers fold or copy it
    // first. The text is requested before its length because that call may convert the value, and
    // the length must be that of the UTF-8 form. NULL gives an empty view.
    std::string_view bytes(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string_view(data, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
    }
    QString text(int column) const {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

private:
    [[noreturn]] void fail() const {
        throw db::DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)), sqlite3_errcode(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::int64_t single_value(sqlite3* db, const char* sql) {
    RawStatement statement(db, sql);
    return statement.step() ? statement.int64(0) : 0;
}

// The fixed seed gives a path the same hash on insertion, removal and lookup. Different paths may
// share a hash, so slot_of_path compares the path itself.
std::size_t path_hash(QStringView path) { return qHash(path, 0); }

inline std::size_t previous_char(const std::string_view text, std::size_t p) {
    do --p;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80);
    return p;
}

// The part of a run from its character c on, as bytes.
std::string run_from(const like::Pattern::Run& run, std::uint32_t c) {
    // b moves over c whole characters. For the run abc and c = 1 the result is bc.
    std::size_t b = 0;
    for (std::uint32_t k = 0; k < c; ++k) b += std::size_t(like::char_size(static_cast<unsigned char>(run.bytes[b])));
    return run.bytes.substr(b);
}

// True when the first `chars` characters of segment i match text from pos to its very end.
bool segment_start_matches(const like::Pattern& pattern, std::size_t i, std::uint32_t chars, std::string_view text,
                           std::size_t pos) {
    // For the segment ab_c with chars = 3, the text xaby matches from 1: ab is compared, the
    // underscore takes y, and the end of the text is reached. The run c starts at character 3 and
    // is left out.
    const like::Pattern::Segment& segment = pattern.segments()[i];
    std::size_t q = pos;
    std::uint32_t done = 0;
    for (const like::Pattern::Run& run : segment.runs) {
        if (run.first_char >= chars) break;
        for (; done < run.first_char; ++done) {
            if (q >= text.size()) return false;
            q += std::size_t(like::char_size(static_cast<unsigned char>(text[q])));
        }
        // Only the run's characters below `chars` count.
        const std::uint32_t take = std::min(run.chars, chars - run.first_char);
        std::size_t bytes = 0;
        for (std::uint32_t k = 0; k < take; ++k)
            bytes += std::size_t(like::char_size(static_cast<unsigned char>(run.bytes[bytes])));
        if (q + bytes > text.size() || std::memcmp(text.data() + q, run.bytes.data(), bytes) != 0) return false;
        q += bytes;
        done += take;
    }
    for (; done < chars; ++done) {
        if (q >= text.size()) return false;
        q += std::size_t(like::char_size(static_cast<unsigned char>(text[q])));
    }
    return q == text.size();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

SearchIndex::SearchIndex(db::Connection& conn) : conn_(conn) {
    // SQLite holds one hook of each kind per connection, so these replace earlier ones. They keep
    // this object's address, so the index must stay where it is until the destructor removes them.
    sqlite3* db = conn_.native_handle();
    sqlite3_update_hook(db, &SearchIndex::on_update, this);
    sqlite3_rollback_hook(db, &SearchIndex::on_rollback, this);
    sqlite3_commit_hook(db, &SearchIndex::on_commit, this);
}

SearchIndex::~SearchIndex() {
    // The follower thread works on the members, so it has to be finished before they go. The hooks
    // are removed next because the connection may live longer than the index.
    settle();
    if (sqlite3* db = conn_.native_handle()) {
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_rollback_hook(db, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
    }
}

void SearchIndex::on_update(void* self, int, const char*, const char* table, long long) {
    auto* index = static_cast<SearchIndex*>(self);
    // Changes made while reported_depth_ is raised reach the index as reports, and must not make
    // it stale as well. The hook runs inside SQLite's own write, where the connection may not be
    // used.
    if (index->reported_depth_ > 0) return;
    if (std::strcmp(table, "indexed_files") == 0 || std::strcmp(table, "file_content_index") == 0) index->invalidate();
}

void SearchIndex::on_rollback(void* self) {
    auto* index = static_cast<SearchIndex*>(self);
    // Reported writes may already be in the tables although the database has just undone them, so
    // the copy can no longer be trusted to agree.
    ++index->transaction_epoch_;
    index->invalidate();
}

int SearchIndex::on_commit(void* self) {
    ++static_cast<SearchIndex*>(self)->transaction_epoch_;
    // Zero lets the commit go on; any other value would turn it into a rollback.
    return 0;
}

bool SearchIndex::current() {
    if (!following()) return false;
    // SQLite changes this number when another connection commits, not for this connection's own
    // writes. Those are covered by the reports and the update hook, so both checks are needed.
    const std::int64_t version = single_value(conn_.native_handle(), "PRAGMA data_version");
    if (version != data_version_) {
        state_ = State::Stale;
        return false;
    }
    // Remembers that the check held in this transaction epoch, which lets lookup skip the query
    // until the next commit or rollback.
    verified_epoch_ = transaction_epoch_;
    return true;
}

// Besides being current, the index must have little text left to list, so that a search would not
// begin with a long wait.
bool SearchIndex::ready() { return following_writes() && unlisted_bytes() < UNLISTED_AT_ONCE; }

bool SearchIndex::following_writes() {
    // Settling comes first because a failed reported write makes the index stale, which the state
    // check must see.
    settle();
    return state_ == State::Ready && current();
}

bool SearchIndex::directory_totals(QHash<std::int64_t, DirectoryTotal>& totals) {
    if (!conn_.is_open() || !following_writes()) return false;  // (settled by following_writes)
    // Files of one folder mostly sit in consecutive slots: look the folder up once per run.
    std::int64_t last_id = 0;
    // The pointer leads into the hash, where an insertion may move it. Insertions happen only
    // where it is fetched again, so it stays valid between them. Null also marks the start, as 0
    // could be a real directory id.
    DirectoryTotal* last = nullptr;
    for (const CatalogueFile& file : table_->files) {
        if (!file.alive) continue;
        if (!last || file.directory_id != last_id) {
            last_id = file.directory_id;
            last = &totals[last_id];
        }
        ++last->files;
        // Texts compared as the query's MAX compares them (the stamps are ASCII).
        if (last->last_indexed_at < file.indexed_at) last->last_indexed_at = file.indexed_at;
    }
    return true;
}

std::size_t SearchIndex::unlisted_bytes() const {
    // An estimate: 32 bytes stand for each unlisted name, so 100 new names count as 3200. Row text
    // is counted since the last complete listing, even if some of it was listed meanwhile.
    std::size_t bytes = (file_text_.size() - listed_files_) * 32;
    if (listed_rows_ < rows_.size()) bytes += live_text_ + dead_text_ - listed_text_;
    return bytes;
}

void SearchIndex::prepare(const Progress& progress) {
    settle();
    if (!conn_.is_open()) throw db::DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE);
    // The order matters: loading replaces all tables, and compacting empties the lists and their
    // counters, so listing has to come last to fill them again.
    if (!following_writes()) load(progress);
    // Dead slots are dropped once they are both numerous and a large share: 5000 dead beside 9000
    // live files are compacted, beside 11000 they stay.
    const std::size_t dead_files = table_->files.size() - live_files_;
    if (dead_files > 4096 && dead_files > live_files_ / 2) compact_files();
    if (dead_text_ > (std::size_t(64) << 20) && dead_text_ > live_text_) compact_content();
    list_pending(progress);
}

void SearchIndex::list_pending(const Progress& progress) {
    // A scan only stores its names and texts; their characters go into the lists here, once,
    // before the next search (or on the thread that follows a scan's writes): a scan then pays for
    // little more than the copy of its text.
    list_new(true, progress);
}

// Lists names and rows in slot order from where the last call ended. A counter moves on only after
// its text was added. Without complete, the newest entries may remain pending in the lists and
// listed_text_ keeps its old value.
void SearchIndex::list_new(bool complete, const Progress& progress) {
    const std::int64_t total = std::int64_t(file_text_.size() - listed_files_) + std::int64_t(rows_.size() - listed_rows_);
    std::int64_t done = 0;
    for (; listed_files_ < file_text_.size(); ++listed_files_, ++done) {
        name_grams_.add(listed_files_, name_text(listed_files_));
        if (progress && done % 4096 == 0) progress(done, total);
    }
    for (; listed_rows_ < rows_.size(); ++listed_rows_, ++done) {
        content_grams_.add(listed_rows_, row_text(rows_[listed_rows_]));
        if (progress && done % 256 == 0) progress(done, total);
    }
    if (!complete) return;
    name_grams_.flush();
    content_grams_.flush();
    listed_text_ = live_text_ + dead_text_;
    if (progress && total > 0) progress(total, total);
}

// Empties what belongs to file slots but leaves table_ and the contents alone. Both callers
// install a new table first, and slot numbers begin again at 0.
void SearchIndex::clear_files() {
    orders_.reset();
    file_text_.clear();
    unranked_.clear();
    names_.clear();
    prefixes_.clear();
    irregular_.clear();
    slot_by_id_.clear();
    slots_by_path_hash_.clear();
    live_files_ = 0;
    name_grams_ = search::GramIndex();
    listed_files_ = 0;
}

void SearchIndex::reset() {
    state_ = State::Unloaded;
    // A new table is installed instead of clearing the old one, because result lists may still
    // hold that one and must go on reading it.
    table_ = std::make_shared<CatalogueTable>();
    clear_files();
    listed_rows_ = 0;
    chunks_.clear();
    chunk_used_ = 0;
    rows_.clear();
    contents_.clear();
    content_grams_ = search::GramIndex();
    live_text_ = dead_text_ = listed_text_ = 0;
    map_ = like::CharMap();
}

void SearchIndex::load(const Progress& progress) {
    reset();
    try {
        sqlite3* db = conn_.native_handle();
        // Read before the rows: if another connection commits while they are being read, the
        // number differs at the next check and the index loads again, instead of taking a mixed
        // state for current.
        data_version_ = single_value(db, "PRAGMA data_version");
        {
            // The characters the catalogue uses most, from a sample, decide the compact codes.
            like::CharMap counts;
            RawStatement sample(db, "SELECT content_text FROM file_content_index LIMIT 3000");
            std::size_t sampled = 0;
            // The size is tested before stepping, so sampling ends after 16 MiB or 3000 rows,
            // whichever comes first.
            while (sampled < (std::size_t(16) << 20) && sample.step()) {
                counts.count(sample.bytes(0));
                sampled += sample.bytes(0).size();
            }
            RawStatement names(db, "SELECT file_name FROM indexed_files LIMIT 20000");
            while (names.step()) counts.count(names.bytes(0));
            // Must be settled before the first text is folded. Names, paths, rows and keywords all
            // use this map, and bytes folded with another one could not be compared with them.
            map_ = counts.build();
        }
        const std::int64_t total = single_value(db, "SELECT COUNT(*) FROM indexed_files") +
                                   single_value(db, "SELECT COUNT(*) FROM file_content_index");
        std::int64_t done = 0;
        const auto report = [&] {
            if (progress && ++done % 2000 == 0) progress(done, total);
        };
        {
            RawStatement files(db,
                               "SELECT id, directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
                               "indexed_at FROM indexed_files ORDER BY id");
            while (files.step()) {
                CatalogueFile file;
                file.id = files.int64(0);
                file.directory_id = files.int64(1);
                file.file_name = files.text(2);
                file.size_bytes = files.int64(5);
                file.modified_at = files.text(6);
                const QString indexed_at = files.text(7);
                // Files scanned together often carry the same stamp; assigning the previous string
                // lets them share one buffer instead of holding a copy each.
                file.indexed_at = indexed_at == last_indexed_at_ ? last_indexed_at_ : (last_indexed_at_ = indexed_at);
                file.ext = intern_ext(files.text(4));
                add_file(file, files.text(3));
                report();
            }
        }
        {
            // This thread reads and folds the rows; a second one adds their characters to the
            // lists as they come. It reads rows only below the published count, which this thread
            // raises after a row is complete; the row and chunk tables are reserved so that no
            // append moves them while it reads.
            const std::int64_t expected_rows = single_value(db, "SELECT COUNT(*) FROM file_content_index");
            rows_.reserve(std::size_t(std::max<std::int64_t>(expected_rows, 0)) + 16);
            chunks_.reserve(1 << 16);
            std::mutex mutex;
            std::condition_variable more;
            std::uint32_t published = 0;
            bool finished = false;
            // The worker alone uses content_grams_ until stop_worker has collected it. It copies
            // the count under the lock and lists the rows outside it, so reading rows is held up
            // for a moment at most. It ends when finished is set and it has caught up.
            background::Task<void> worker = background::Pool::shared().run([&] {
                std::uint32_t next = 0;
                for (;;) {
                    std::uint32_t upto = 0;
                    bool last = false;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        // finished belongs to the condition, or the worker would wait forever when
                        // the last count brings no new row.
                        more.wait(lock, [&] { return published > next || finished; });
                        upto = published;
                        last = finished;
                    }
                    for (; next < upto; ++next) content_grams_.add(next, row_text(rows_[next]));
                    if (last && next >= upto) break;
                }
            });
            bool handed_over = true;
            const auto publish = [&](bool end) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    published = std::uint32_t(rows_.size());
                    finished = end;
                }
                more.notify_one();
            };
            const auto stop_worker = [&] {
                if (!handed_over) return;
                publish(true);
                // Cleared before get, so that if the worker's own failure is thrown here, the
                // handler below does not wait for the same task again.
                handed_over = false;
                worker.get();  // its failure, if any
            };
            try {
                // This order puts the rows of a file next to each other, as Content needs with its
                // first_row and row_count, and keeps them by id, so the first matching row
                // supplies the label.
                RawStatement rows(db, "SELECT file_id, source_label, content_text FROM file_content_index ORDER BY file_id, id");
                std::int64_t current_file = 0;
                std::uint32_t content_slot = NONE;
                std::string folded;
                // Closes the file in progress: its row count is known only when the next file
                // begins or the rows end, which is why it also runs after the loop.
                const auto finish = [&] {
                    if (content_slot == NONE) return;
                    Content& content = contents_[content_slot];
                    content.row_count = std::uint32_t(rows_.size()) - content.first_row;
                    file_text_[content.file].content = content_slot;
                    content_slot = NONE;
                };
                // Needed because 0, the starting value of current_file, might itself be the first
                // file_id.
                bool first = true;
                while (rows.step()) {
                    const std::int64_t file_id = rows.int64(0);
                    if (first || file_id != current_file) {
                        finish();
                        first = false;
                        current_file = file_id;
                        const std::uint32_t slot = slot_by_id_.value(file_id, NONE);
                        if (slot != NONE) {
                            content_slot = std::uint32_t(contents_.size());
                            contents_.push_back(Content{slot, std::uint32_t(rows_.size()), 0, true});
                        }
                    }
                    report();
                    if (content_slot == NONE) continue;  // rows of a missing file (foreign keys off)
                    folded.clear();
                    // Rows straight from the store are folded from their own bytes.
                    like::append_folded(folded, rows.bytes(2), map_);
                    // More rows than counted (another writer): the lists are finished here.
                    if (handed_over && rows_.size() == rows_.capacity()) stop_worker();
                    // The row table has room here as long as the worker runs. Publishing once per
                    // 256 rows keeps locking rare; the rows left over are published by
                    // stop_worker.
                    if (handed_over) {
                        store_row(content_slot, rows.text(1), folded);
                        if ((rows_.size() & 255) == 0) publish(false);
                    } else {
                        append_row(content_slot, rows.text(1), folded);
                    }
                }
                finish();
                stop_worker();
                // The worker does not touch this counter; without the line, list_pending would
                // list every row a second time.
                listed_rows_ = std::uint32_t(rows_.size());
            } catch (...) {
                if (handed_over) {
                    // The worker uses this block's local variables, so it must be told to end and
                    // waited for before the exception leaves them behind.
                    publish(true);
                    worker.wait();
                }
                throw;
            }
        }
        // The names have not been listed yet, and both lists still need their flush before they
        // are shrunk.
        list_pending({});
        content_grams_.shrink();
        name_grams_.shrink();
#ifdef __GLIBC__
        // Growing the lists on two threads leaves freed pages behind in both heaps; give them back.
        malloc_trim(0);
#endif
        if (progress) progress(total, total);
        state_ = State::Ready;
        savepoint_rollbacks_ = conn_.savepoint_rollbacks();
        verified_epoch_ = transaction_epoch_;
    } catch (...) {
        // A failed load leaves an empty, unloaded index rather than half a catalogue, and the next
        // prepare starts over.
        reset();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Tables

CatalogueTable& SearchIndex::writable_table(bool order_changes) {
    if (order_changes) orders_.reset();
    // Two owners are normal, the index and orders_ built on the same table. One more is a result
    // list, and then a copy is made. Orders still built on an older table do not count.
    const long held_by_orders = orders_ && orders_->table() == table_.get() ? 1 : 0;
    if (table_.use_count() > 1 + held_by_orders) {
        // A result list reads this table: change a copy. Orders built on the old one stay valid
        // while no order key changes.
        table_ = std::make_shared<CatalogueTable>(*table_);
    }
    return *table_;
}

// Returns the position of text in the chosen list, appending it if it is new. Ids stay valid as
// long as the table's lists do, and a text already known leaves the table untouched, even if it is
// shared.
std::uint32_t SearchIndex::intern(std::vector<QString> CatalogueTable::*texts,
                                  QHash<QString, std::uint32_t> CatalogueTable::*ids, const QString& text,
                                  bool& added) {
    const auto found = ((*table_).*ids).constFind(text);
    added = found == ((*table_).*ids).constEnd();
    if (!added) return found.value();
    // Made writable first: the table may be replaced by a copy of its own.
    CatalogueTable& table = writable_table(false);
    const std::uint32_t id = std::uint32_t((table.*texts).size());
    (table.*texts).push_back(text);
    (table.*ids).insert(text, id);
    return id;
}

std::uint32_t SearchIndex::intern_prefix(const QString& prefix) {
    bool added = false;
    const std::uint32_t id = intern(&CatalogueTable::prefixes, &CatalogueTable::prefix_ids, prefix, added);
    // prefixes_ runs parallel to the table's prefixes: an entry is added exactly when a new id is
    // given, so the same id leads into both.
    if (added) {
        Prefix entry;
        entry.folded = like::folded(prefix, map_);
        entry.chars = std::uint32_t(like::char_count(entry.folded));
        prefixes_.push_back(std::move(entry));
    }
    return id;
}

std::uint32_t SearchIndex::intern_ext(const QString& ext) {
    bool added = false;
    return intern(&CatalogueTable::exts, &CatalogueTable::ext_ids, ext, added);
}

std::uint32_t SearchIndex::intern_label(const QString& label) {
    bool added = false;
    return intern(&CatalogueTable::labels, &CatalogueTable::label_ids, label, added);
}

// Appends a slot to all the parallel arrays, which must stay equally long. It writes to the table
// directly, so the caller must have made it writable or be its only owner.
std::uint32_t SearchIndex::add_file(const CatalogueFile& source, const QString& path) {
    CatalogueFile file = source;
    const qsizetype cut = path_prefix_length(path);
    // Interning may give the index a new copy of the table: take it only afterwards.
    file.prefix = intern_prefix(path.left(cut));
    CatalogueTable& table = *table_;
    const std::uint32_t slot = std::uint32_t(table.files.size());
    const QStringView tail = QStringView(path).mid(cut);
    // Usually the part after the folder prefix is the file name, and then both fields share one
    // string.
    file.tail = tail == file.file_name ? file.file_name : tail.toString();
    file.alive = true;

    FileText text;
    const std::string name = like::folded(file.file_name, map_);
    // Offsets and not pointers, because names_ moves in memory as it grows.
    text.name_offset = std::uint32_t(names_.size());
    text.name_bytes = std::uint32_t(name.size());
    text.name_chars = std::uint32_t(like::char_count(name));
    names_ += name;
    text.tail_is_name = tail == file.file_name && !tail.isEmpty();
    // A file part that differs from the name gets its own bytes and is noted in irregular_; the
    // name lists say nothing about it, so match_paths checks such slots separately.
    if (!text.tail_is_name) {
        const std::string folded_tail = like::folded(file.tail, map_);
        text.tail_offset = std::uint32_t(names_.size());
        text.tail_bytes = std::uint32_t(folded_tail.size());
        names_ += folded_tail;
        irregular_.push_back(slot);
    }
    table.prefix_of.push_back(file.prefix);
    table.ext_of.push_back(file.ext);
    table.tail_hash_of.push_back(CatalogueTable::tail_hash(file.tail));
    table.files.push_back(std::move(file));
    file_text_.push_back(text);
    unranked_.push_back(0);

    Prefix& prefix = prefixes_[table.files[slot].prefix];
    prefix.files.push_back(slot);
    ++prefix.live;
    slot_by_id_.insert(table.files[slot].id, slot);
    slots_by_path_hash_.insert(path_hash(path), slot);
    ++live_files_;
    return slot;
}

// Marks the slot dead and leaves it in place, so other slot numbers stay valid. The folder's list
// and the name lists still contain it until compact_files; searches skip it through DEAD_SLOT. The
// table must be writable.
void SearchIndex::kill_file(std::uint32_t slot) {
    CatalogueFile& file = table_->files[slot];
    if (!file.alive) return;
    file.alive = false;
    unranked_[slot] = DEAD_SLOT;
    const QString path = table_->path(slot);
    slots_by_path_hash_.remove(path_hash(path), slot);
    // The id is removed only if it still leads to this slot, so that a newer slot of the same row
    // would remain reachable.
    if (slot_by_id_.value(file.id, NONE) == slot) slot_by_id_.remove(file.id);
    --prefixes_[file.prefix].live;
    --live_files_;
    FileText& text = file_text_[slot];
    if (text.content != NONE) {
        Content& content = contents_[text.content];
        content.alive = false;
        // The bytes stay in their chunks and merely change from the live to the dead sum, which
        // tells prepare when compact_content pays.
        for (std::uint32_t r = 0; r < content.row_count; ++r) {
            live_text_ -= rows_[content.first_row + r].bytes;
            dead_text_ += rows_[content.first_row + r].bytes;
        }
        text.content = NONE;
    }
}

// The view stays valid while rows are added, since a chunk's memory does not move when the chunk
// table grows; compacting or resetting ends it.
std::string_view SearchIndex::row_text(const Row& row) const {
    return std::string_view(chunks_[row.chunk].get() + row.offset, row.bytes);
}

// Points into names_, so the next add_file may invalidate it.
std::string_view SearchIndex::name_text(std::uint32_t slot) const {
    const FileText& text = file_text_[slot];
    return std::string_view(names_.data() + text.name_offset, text.name_bytes);
}

std::string_view SearchIndex::tail_text(std::uint32_t slot) const {
    const FileText& text = file_text_[slot];
    if (text.tail_is_name) return name_text(slot);
    return std::string_view(names_.data() + text.tail_offset, text.tail_bytes);
}

// Compares length, prefix and tail in place instead of building the path of each slot with this
// hash. Returns NONE for unknown and for deleted paths.
std::uint32_t SearchIndex::slot_of_path(const QString& path) const {
    const auto range = slots_by_path_hash_.equal_range(path_hash(path));
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t slot = it.value();
        const CatalogueFile& file = table_->files[slot];
        const QString& prefix = table_->prefixes[file.prefix];
        if (file.alive && path.size() == prefix.size() + file.tail.size() && path.startsWith(prefix) &&
            QStringView(path).mid(prefix.size()) == file.tail)
            return slot;
    }
    return NONE;
}

// Replaces the whole content of a file. The comparison uses folded text, so a change from Note to
// note counts as the same and adds nothing, while a changed label does not. Changed content gets
// new rows at the end, one after another, and the old ones are counted as dead. An empty list just
// removes the content.
void SearchIndex::set_content(std::uint32_t slot, const QList<ContentEntry>& stored_rows) {
    FileText& text = file_text_[slot];
    std::vector<std::string> folded;
    folded.reserve(std::size_t(stored_rows.size()));
    for (const ContentEntry& row : stored_rows) folded.push_back(like::folded(row.text, map_));
    // A rescan stores the same text again: keep what is there.
    if (text.content != NONE) {
        const Content& old = contents_[text.content];
        bool same = old.row_count == std::uint32_t(stored_rows.size());
        for (std::uint32_t r = 0; same && r < old.row_count; ++r) {
            const Row& row = rows_[old.first_row + r];
            same = row_text(row) == folded[r] && table_->labels[row.label] == stored_rows.at(qsizetype(r)).label;
        }
        if (same) return;
        Content& dead = contents_[text.content];
        dead.alive = false;
        for (std::uint32_t r = 0; r < dead.row_count; ++r) {
            live_text_ -= rows_[dead.first_row + r].bytes;
            dead_text_ += rows_[dead.first_row + r].bytes;
        }
        text.content = NONE;
    }
    if (stored_rows.isEmpty()) return;
    const std::uint32_t content_slot = std::uint32_t(contents_.size());
    const Content content{slot, std::uint32_t(rows_.size()), std::uint32_t(stored_rows.size()), true};
    contents_.push_back(content);
    for (qsizetype r = 0; r < stored_rows.size(); ++r)
        store_row(content_slot, stored_rows.at(r).label, folded[std::size_t(r)]);
    text.content = content_slot;
}

// Use this only when all earlier rows have been listed: it sets the counter to the end, and a row
// left out before would never be found through the lists.
void SearchIndex::append_row(std::uint32_t content_slot, const QString& label, std::string_view folded) {
    store_row(content_slot, label, folded);
    content_grams_.add(std::uint32_t(rows_.size() - 1), folded);
    listed_rows_ = std::uint32_t(rows_.size());
}

void SearchIndex::store_row(std::uint32_t content_slot, const QString& label, std::string_view folded) {
    // A text is not split between chunks. If it does not fit, the rest of the chunk stays unused
    // and a new one begins, larger than usual for a text of, say, 20 MiB.
    if (chunks_.empty() || chunk_used_ + folded.size() > CHUNK_BYTES) {
        chunks_.push_back(std::make_unique<char[]>(std::max<std::size_t>(CHUNK_BYTES, folded.size())));
        chunk_used_ = 0;
    }
    std::memcpy(chunks_.back().get() + chunk_used_, folded.data(), folded.size());
    Row row;
    row.chunk = std::uint32_t(chunks_.size() - 1);
    row.offset = chunk_used_;
    row.bytes = std::uint32_t(folded.size());
    row.chars = std::uint32_t(like::char_count(folded));
    row.label = intern_label(label);
    row.content = content_slot;
    // After an oversized text the chunk is declared full, so the next text with any bytes opens a
    // new one.
    chunk_used_ = folded.size() > CHUNK_BYTES ? CHUNK_BYTES : chunk_used_ + row.bytes;
    rows_.push_back(row);
    live_text_ += row.bytes;
}


// ---------------------------------------------------------------------------------------------
// Reported writes

void SearchIndex::file_written(std::int64_t id, std::int64_t directory_id, const QString& path, const QString& name,
                               const QString& ext, std::int64_t size_bytes, const QString& modified_at,
                               const QString& indexed_at) {
    PendingWrite write;
    write.kind = PendingWrite::File;
    write.id = id;
    write.directory_id = directory_id;
    write.size_bytes = size_bytes;
    write.path = path;
    write.name = name;
    write.ext = ext;
    write.modified_at = modified_at;
    write.indexed_at = indexed_at;
    report(std::move(write));
}

void SearchIndex::content_replaced(std::int64_t file_id, const QList<ContentEntry>& stored_rows) {
    PendingWrite write;
    write.kind = PendingWrite::Content;
    write.id = file_id;
    // These are all the rows the file now has, not additions; an empty list means it has none.
    write.rows = stored_rows;
    report(std::move(write));
}

void SearchIndex::file_deleted(const QString& path) {
    PendingWrite write;
    write.kind = PendingWrite::Deleted;
    write.path = path;
    report(std::move(write));
}

void SearchIndex::directory_files_deleted(std::int64_t directory_id) {
    PendingWrite write;
    write.kind = PendingWrite::DirectoryDeleted;
    write.directory_id = directory_id;
    report(std::move(write));
}

void SearchIndex::report(PendingWrite&& write) {
    // While the index does not follow, reports are dropped, since the next load reads their result
    // from the database. Outside a batch, earlier writes are settled first so that changes apply
    // in the order they were made.
    if (!following()) return;
    if (batch_depth_ == 0) {
        settle();
        if (!apply(write)) invalidate();
        return;
    }
    outbox_.push_back(std::move(write));
    if (outbox_.size() >= HAND_OVER_AT) hand_over();
}

void SearchIndex::hand_over() {
    if (outbox_.empty()) return;
    // The writes move into shared ownership because the posted task runs after this call has
    // returned and outbox_ is already filling again.
    auto writes = std::make_shared<std::vector<PendingWrite>>(std::move(outbox_));
    outbox_.clear();
    following_open_ = true;
    // From here until join_follower the tables belong to the follower thread; a method that reads
    // or changes them has to settle first.
    follower_.post([this, writes] {
        if (follow_failed_) return;  // the index reads the catalogue again anyway
        try {
            bool failed = false;
            // apply stands first in the condition so that the later writes still run after one has
            // failed.
            for (const PendingWrite& write : *writes) failed = !apply(write) || failed;
            // The new names and rows go into the lists here too, sorted in every quarter million
            // or so entries, so that little of it is left for the end of the batch.
            list_new(false);
            constexpr std::size_t SORT_IN_AT = std::size_t(1) << 18;
            if (name_grams_.pending() >= SORT_IN_AT) name_grams_.flush();
            if (content_grams_.pending() >= SORT_IN_AT) content_grams_.flush();
            follow_failed_ = failed;
        } catch (...) {
            follow_failed_ = true;  // out of memory: the index reads the catalogue again
        }
    });
}

void SearchIndex::finish_following() {
    if (!following_open_) return;
    // Cleared at once, so the closing pass is posted one time for a run of hand-overs, after the
    // batches it completes.
    following_open_ = false;
    follower_.post([this] {
        if (follow_failed_) return;
        try {
            list_new(true);
        } catch (...) {
            follow_failed_ = true;
        }
    });
}

void SearchIndex::end_batch() {
    if (--batch_depth_ > 0) return;
    // The following thread finishes what it has while the writer goes on; the next reader waits
    // for it.
    hand_over();
    finish_following();
}

void SearchIndex::join_follower() {
    // Posting the closing pass before waiting means the wait covers it too. The failure flag is
    // read and cleared only after the wait, because the follower writes it.
    finish_following();
    follower_.wait();
    // A thread that gave up skipped the writes after its failure: the index reads the catalogue again.
    if (follow_failed_) invalidate();
    follow_failed_ = false;
}

void SearchIndex::settle() {
    // What was handed over first, then what was reported since (fewer than a hand-over's worth).
    join_follower();
    if (outbox_.empty()) return;
    bool failed = false;
    for (const PendingWrite& write : outbox_) failed = !apply(write) || failed;
    outbox_.clear();
    if (failed) invalidate();
}

// Returns false instead of throwing when the tables may no longer mirror the database; callers
// answer that by making the index stale.
bool SearchIndex::apply(const PendingWrite& write) {
    try {
        switch (write.kind) {
        case PendingWrite::File: apply_file_written(write); break;
        case PendingWrite::Content: {
            const std::uint32_t slot = slot_by_id_.value(write.id, NONE);
            // Content of a file the index does not know: only another writer can explain it.
            if (slot == NONE) return write.rows.isEmpty();
            set_content(slot, write.rows);
            break;
        }
        case PendingWrite::Deleted: {
            const std::uint32_t slot = slot_of_path(write.path);
            if (slot == NONE) break;
            // kill_file edits the table in place, so result lists must have been given their own
            // copy beforehand. Deleting a file takes it out of the orders, hence true.
            writable_table(true);
            kill_file(slot);
            break;
        }
        case PendingWrite::DirectoryDeleted: {
            // The slots are collected first, so a folder without live files costs neither a copy
            // of the table nor the orders.
            std::vector<std::uint32_t> doomed;
            for (std::uint32_t slot = 0; slot < table_->files.size(); ++slot)
                if (table_->files[slot].alive && table_->files[slot].directory_id == write.directory_id)
                    doomed.push_back(slot);
            if (doomed.empty()) break;
            writable_table(true);
            for (const std::uint32_t slot : doomed) kill_file(slot);
            break;
        }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// A row with the same id, path and name is updated in its slot, which a repeated scan does most.
// Anything else needs a new slot, because name and path are built into the lists and the folder
// entry.
void SearchIndex::apply_file_written(const PendingWrite& write) {
    const QString& path = write.path;
    const QString& name = write.name;
    const QString& ext = write.ext;
    const QString& indexed = write.indexed_at == last_indexed_at_ ? last_indexed_at_ : (last_indexed_at_ = write.indexed_at);
    const std::uint32_t slot = slot_by_id_.value(write.id, NONE);
    if (slot != NONE && slot_of_path(path) == slot && table_->files[slot].file_name == name) {
        const CatalogueFile& now = table_->files[slot];
        // Only size, time and extension count here. A new indexed_at or directory_id alone leaves
        // the orders usable, so they need not be built again.
        const bool order_changes = now.size_bytes != write.size_bytes || now.modified_at != write.modified_at ||
                                   table_->exts[now.ext] != ext;
        CatalogueTable& table = writable_table(order_changes);
        CatalogueFile& file = table.files[slot];
        file.directory_id = write.directory_id;
        file.size_bytes = write.size_bytes;
        if (file.modified_at != write.modified_at) file.modified_at = write.modified_at;
        file.indexed_at = indexed;
        // The table was made writable above, so interning a new extension adds to this same table
        // and the reference file stays valid.
        file.ext = intern_ext(ext);
        table_->ext_of[slot] = file.ext;
        return;
    }
    writable_table(true);
    CatalogueFile file;
    file.id = write.id;
    file.directory_id = write.directory_id;
    file.file_name = name;
    file.size_bytes = write.size_bytes;
    file.modified_at = write.modified_at;
    file.indexed_at = indexed;
    file.ext = intern_ext(ext);
    if (slot != NONE) {
        // Same row, new name or path: a new slot that keeps the content.
        const std::uint32_t content = file_text_[slot].content;
        // The content is detached before the slot is killed, or kill_file would count its rows as
        // dead; then it is tied to the new slot in both directions.
        file_text_[slot].content = NONE;
        kill_file(slot);
        const std::uint32_t moved = add_file(file, path);
        if (content != NONE) {
            file_text_[moved].content = content;
            contents_[content].file = moved;
        }
        return;
    }
    const std::uint32_t other = slot_of_path(path);
    if (other != NONE) kill_file(other);  // the path's old row is gone; not expected
    add_file(file, path);
}

// False means the index cannot tell and the caller has to ask the database. True with an empty
// found means the path is not in the catalogue.
bool SearchIndex::lookup(const QString& path, std::optional<StoredFile>& found) {
    settle();
    if (!following()) return false;
    // Many lookups in one transaction cost a single data_version query, because current records
    // the epoch it checked.
    if (verified_epoch_ != transaction_epoch_ && !current()) return false;
    const std::uint32_t slot = slot_of_path(path);
    if (slot == NONE) {
        found.reset();
        return true;
    }
    const CatalogueFile& file = table_->files[slot];
    found = StoredFile{file.id, file.size_bytes, file.modified_at, file_text_[slot].content != NONE};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tidying

void SearchIndex::compact_files() {
    // Keeps the old table alive during the copying, as the loop reads its files while add_file
    // fills the new one.
    const std::shared_ptr<CatalogueTable> old_table = table_;
    const std::vector<FileText> old_text = std::move(file_text_);
    // No other owner of the new table, or each new folder would copy it away from the files.
    table_ = std::make_shared<CatalogueTable>();
    // Extension and label ids are stored in files and rows, so these lists move over unchanged.
    // Prefixes are interned anew, which drops folders without live files.
    table_->exts = old_table->exts;
    table_->ext_ids = old_table->ext_ids;
    table_->labels = old_table->labels;
    table_->label_ids = old_table->label_ids;
    clear_files();
    for (std::uint32_t slot = 0; slot < old_table->files.size(); ++slot) {
        const CatalogueFile& file = old_table->files[slot];
        if (!file.alive) continue;
        const std::uint32_t moved = add_file(file, old_table->path(slot));
        const std::uint32_t content = old_text[slot].content;
        // Content and slot refer to each other, and both sides change here. Dead contents keep old
        // slot numbers, which is why searches test alive before using them.
        file_text_[moved].content = content;
        if (content != NONE) contents_[content].file = moved;
    }
}

// Copies the live rows into new chunks and frees the old ones at the end, so both exist for a
// while. Row numbers change, so the content lists start empty and the next listing fills them.
void SearchIndex::compact_content() {
    std::vector<std::unique_ptr<char[]>> old_chunks = std::move(chunks_);
    const std::vector<Row> old_rows = std::move(rows_);
    const std::vector<Content> old_contents = std::move(contents_);
    chunks_.clear();
    chunk_used_ = 0;
    rows_.clear();
    contents_.clear();
    content_grams_ = search::GramIndex();
    listed_rows_ = 0;
    live_text_ = dead_text_ = listed_text_ = 0;
    for (const Content& old : old_contents) {
        if (!old.alive) continue;
        const std::uint32_t content_slot = std::uint32_t(contents_.size());
        // The copied entry keeps its file slot and row count; its first row and the rows' back
        // references are set to the new positions.
        Content content = old;
        content.first_row = std::uint32_t(rows_.size());
        for (std::uint32_t r = 0; r < old.row_count; ++r) {
            Row row = old_rows[old.first_row + r];
            const std::string_view text(old_chunks[row.chunk].get() + row.offset, row.bytes);
            if (chunks_.empty() || chunk_used_ + text.size() > CHUNK_BYTES) {
                chunks_.push_back(std::make_unique<char[]>(std::max<std::size_t>(CHUNK_BYTES, text.size())));
                chunk_used_ = 0;
            }
            std::memcpy(chunks_.back().get() + chunk_used_, text.data(), text.size());
            row.chunk = std::uint32_t(chunks_.size() - 1);
            row.offset = chunk_used_;
            row.content = content_slot;
            chunk_used_ = text.size() > CHUNK_BYTES ? CHUNK_BYTES : chunk_used_ + row.bytes;
            rows_.push_back(row);
            live_text_ += row.bytes;
        }
        contents_.push_back(content);
        file_text_[content.file].content = content_slot;
    }
}

SearchIndex::Footprint SearchIndex::footprint() const {
    // The capacities must not be read while the follower is changing the tables. The sums are
    // estimates, with flat allowances for strings and folders.
    const_cast<SearchIndex*>(this)->settle();
    Footprint f;
    f.text = chunks_.size() * std::size_t(CHUNK_BYTES) + rows_.capacity() * sizeof(Row) +
             contents_.capacity() * sizeof(Content);
    f.content_lists = content_grams_.memory();
    f.name_lists = name_grams_.memory() + names_.capacity();
    f.files = table_->files.capacity() * sizeof(CatalogueFile) +
              (table_->prefix_of.capacity() + table_->ext_of.capacity() + table_->tail_hash_of.capacity()) * 4 +
              file_text_.capacity() * sizeof(FileText) + unranked_.capacity() + label_scratch_.capacity() * 4;
    for (const CatalogueFile& file : table_->files)
        f.files += std::size_t(file.file_name.capacity() + file.modified_at.capacity()) * 2 + 64;
    for (const Prefix& prefix : prefixes_) f.files += prefix.folded.capacity() + prefix.files.capacity() * 4 + 64;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Search

bool SearchIndex::candidates(const search::GramIndex& grams, const std::vector<std::string>& runs,
                             std::vector<std::uint32_t>& out) const {
    // Fills out with ids that may match and returns true, or returns false if the runs yield no
    // list and the caller must look at everything. Being in the lists is necessary but not enough:
    // the run abc asks for the pairs ab and bc, which bcab contains as well, so callers still
    // check longer runs.
    std::vector<const search::PostingList*> lists;
    for (const std::string& run : runs) {
        const auto* p = reinterpret_cast<const unsigned char*>(run.data());
        const auto* end = p + run.size();
        std::uint32_t previous = NONE;
        std::size_t chars = 0;
        const search::PostingList* only = nullptr;
        while (p < end) {
            const int size = like::char_size(*p);
            const std::uint32_t c = like::char_value(p);
            p += size;
            if (chars == 0) only = grams.single(c);
            if (previous != NONE) {
                const search::PostingList* list = grams.pair(previous, c);
                // A pair that occurs nowhere rules out every text, so the answer is complete with
                // no candidates.
                if (!list) {
                    out.clear();
                    return true;
                }
                lists.push_back(list);
            }
            previous = c;
            ++chars;
        }
        // A run of one character has no pair, so the list of that single character stands in for
        // it.
        if (chars == 1) {
            if (!only) {
                out.clear();
                return true;
            }
            lists.push_back(only);
        }
    }
    if (lists.empty()) return false;
    // The shortest list is decoded first, which keeps the candidate set small from the start.
    // Equal counts are ordered by address, so a list that was collected twice ends up beside
    // itself and unique removes it.
    std::sort(lists.begin(), lists.end(), [](const search::PostingList* a, const search::PostingList* b) {
        return a->count() != b->count() ? a->count() < b->count() : a < b;
    });
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    lists.front()->decode(out);
    for (std::size_t i = 1; i < lists.size() && !out.empty(); ++i) {
        // A long list costs more to walk than checking the few candidates left.
        if (out.size() < 64 && lists[i]->count() > 256 * out.size()) break;
        // Skipping lists is allowed because it only leaves more candidates. With 10 left, a list
        // of more than 2560 entries ends the loop, and the lists after it are at least as long.
        lists[i]->intersect(out);
    }
    return true;
}

namespace {

std::vector<std::string> all_runs(const like::Pattern& pattern) {
    std::vector<std::string> runs;
    for (const like::Pattern::Segment& segment : pattern.segments())
        for (const like::Pattern::Run& run : segment.runs) runs.push_back(run.bytes);
    return runs;
}

// A keyword of one or two literal characters: a posting list answers it exactly.
bool answered_by_lists(const like::Pattern& pattern) {
    // For example ab qualifies, since its pair list holds precisely the texts with ab. a_ does
    // not, because its second character is no literal, and abc needs a check of the order.
    const auto& segments = pattern.segments();
    return !pattern.anchored_start() && !pattern.anchored_end() && segments.size() == 1 &&
           segments[0].runs.size() == 1 && segments[0].runs[0].chars == segments[0].chars && segments[0].chars <= 2;
}

}  // namespace

// Gives rank 10 to slots whose name matches. Only slots still at 0 are written, so dead ones keep
// DEAD_SLOT.
void SearchIndex::match_names(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) {
    const std::vector<CatalogueFile>& files = table_->files;
    if (pattern.matches_everything()) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0) rank[s] = 10;
        return;
    }
    // Without literals only the length matters: the keyword __ matches each name of at least two
    // characters.
    if (pattern.wildcards_only() && !pattern.anchored_start()) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0 && file_text_[s].name_chars >= pattern.min_chars()) rank[s] = 10;
        return;
    }
    std::vector<std::uint32_t> found;
    const bool exact = answered_by_lists(pattern);
    if (!candidates(name_grams_, all_runs(pattern), found)) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0 && pattern.matches(name_text(s))) rank[s] = 10;
        return;
    }
    if (exact) {
        for (const std::uint32_t s : found)
            if (rank[s] == 0) rank[s] = 10;
        return;
    }
    // Reads shared data and writes the ranks of its own candidates, which are distinct slots, so
    // two threads can run it on separate halves.
    const auto check = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (rank[found[i]] == 0 && pattern.matches(name_text(found[i]))) rank[found[i]] = 10;
    };
    // Many names to check: two threads, each writing the ranks of its own slots only.
    if (found.size() >= 4096 && QThread::idealThreadCount() >= 2) {
        const std::size_t middle = found.size() / 2;
        background::Task<void> other = background::Pool::shared().run([&] { check(middle, found.size()); });
        check(0, middle);
        // The task refers to local variables, so the method must not return before it ends.
        other.wait();
        return;
    }
    check(0, found.size());
}

void SearchIndex::match_contents(const like::Pattern& pattern, std::vector<std::uint8_t>& rank,
                                 std::vector<std::uint32_t>& label) {
    if (pattern.matches_everything()) return;  // every name matched already
    if (pattern.wildcards_only() && !pattern.anchored_start()) {
        // Rows are tried in stored order and the first one long enough gives the label, in line
        // with the search through candidates below.
        for (const Content& content : contents_) {
            if (!content.alive || rank[content.file] != 0) continue;
            for (std::uint32_t r = 0; r < content.row_count; ++r) {
                const Row& row = rows_[content.first_row + r];
                if (row.chars >= pattern.min_chars()) {
                    rank[content.file] = 20;
                    label[content.file] = row.label;
                    break;
                }
            }
        }
        return;
    }
    // Candidate rows come in id order, so the first row of a file that matches is the one the
    // query names; later rows of a file already found are skipped.
    const bool exact = answered_by_lists(pattern);
    const auto check = [&](std::uint32_t r) {
        const Row& row = rows_[r];
        const Content& content = contents_[row.content];
        // alive has to be tested before the rank: a dead content may name a slot that now belongs
        // to another content or, after compact_files, to no slot at all.
        if (!content.alive || rank[content.file] != 0) return;
        if (exact || pattern.matches(row_text(row))) {
            rank[content.file] = 20;
            label[content.file] = row.label;
        }
    };
    std::vector<std::uint32_t> found;
    if (!candidates(content_grams_, all_runs(pattern), found)) {
        for (std::uint32_t r = 0; r < rows_.size(); ++r) check(r);
        return;
    }
    // Checking many candidates is split between two threads at a file boundary: each file's rows
    // are checked by one thread, which alone writes that file's rank and label.
    std::size_t middle = exact || found.size() < 2048 || QThread::idealThreadCount() < 2 ? found.size() : found.size() / 2;
    while (middle > 0 && middle < found.size() && rows_[found[middle]].content == rows_[found[middle - 1]].content) ++middle;
    // middle equal to the size means one thread does it all. If half of the candidates ends at
    // 1500 and the candidates up to 1503 belong to the same file as the one before, the split
    // moves to 1504.
    if (middle < found.size()) {
        background::Task<void> other = background::Pool::shared().run([&] {
            for (std::size_t i = middle; i < found.size(); ++i) check(found[i]);
        });
        for (std::size_t i = 0; i < middle; ++i) check(found[i]);
        other.wait();
        return;
    }
    for (const std::uint32_t r : found) check(r);
}

// Gives rank 30 to files whose full path matches but whose name and content did not. A folder's
// prefix is searched once for all its files, and only what the prefix leaves open is checked per
// file.
void SearchIndex::match_paths(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) {
    if (pattern.matches_everything()) return;
    const std::vector<CatalogueFile>& files = table_->files;
    const auto& segments = pattern.segments();
    const std::size_t count = segments.size();
    const std::size_t free_end = pattern.anchored_end() && count > 0 ? count - 1 : count;
    std::string buffer;

    if (pattern.anchored_start()) {
        // Never for a keyword; kept whole for any other pattern.
        for (std::uint32_t s = 0; s < files.size(); ++s) {
            if (rank[s] != 0) continue;
            buffer = prefixes_[files[s].prefix].folded;
            buffer += tail_text(s);
            if (pattern.matches(buffer)) rank[s] = 30;
        }
        return;
    }

    // Each folder prefix once: how far the pattern gets inside it, and from where the rest may
    // continue into the file's own part of the path.
    struct Group {
        std::size_t next;       // first segment not matched inside the prefix
        std::uint32_t carry;    // characters of that segment that may lie in the prefix
        std::vector<std::uint32_t> prefixes;
    };
    std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> group_of;
    std::vector<Group> groups;
    // NONE marks folders that need no look at their files: those without live files and those
    // whose prefix matches the pattern by itself.
    std::vector<std::uint32_t> prefix_group(prefixes_.size(), NONE);
    std::vector<std::uint32_t> tail_from(prefixes_.size(), 0);
    for (std::uint32_t p = 0; p < prefixes_.size(); ++p) {
        const Prefix& prefix = prefixes_[p];
        if (prefix.live == 0) continue;
        const std::string_view x = prefix.folded;
        std::size_t pos = 0, i = 0;
        // Takes free segments greedily, as matches_from does, so i and pos are where that search
        // would stand at the end of the prefix.
        while (i < free_end) {
            const std::size_t end = pattern.find_segment(i, x, pos);
            if (end == std::string_view::npos) break;
            pos = end;
            ++i;
        }
        // Reached only without an anchored end. All segments lie in the prefix, so whatever
        // follows it matches as well.
        if (i == count) {
            for (const std::uint32_t s : prefix.files)
                if (rank[s] == 0) rank[s] = 30;  // a live slot of a folder's list has that folder
            continue;
        }
        // The next segment can begin at most its length minus one characters before the prefix
        // ends (or anywhere in it for an anchored last segment).
        const std::uint32_t length = segments[i].chars;
        // Steps back at most length characters and not past pos, which belongs to the segments
        // already matched. check later joins the prefix from here with the file's part.
        std::size_t t = x.size();
        std::uint32_t available = 0;
        for (; available < length && t > pos; ++available) t = previous_char(x, t);
        tail_from[p] = std::uint32_t(t);
        std::uint32_t carry = 0;
        // Looks for the longest start of the segment that ends the prefix. With keyword d/re and
        // prefix /old/, three characters fail (ld/ against d/r) and two fit (d/), so carry is 2
        // and the file's part must hold re. The longest is taken because any shorter overlap needs
        // that same rest too.
        for (std::uint32_t c = std::min(available, length > 0 ? length - 1 : 0); c > 0; --c) {
            std::size_t at = x.size();
            for (std::uint32_t k = 0; k < c; ++k) at = previous_char(x, at);
            if (segment_start_matches(pattern, i, c, x, at)) {
                carry = c;
                break;
            }
        }
        if (i == free_end) carry = length;  // anchored last segment: wholly checked per file
        // Folders that agree in both numbers demand the same text of their files, so they form one
        // group.
        const auto key = std::make_pair(i, carry);
        auto found = group_of.find(key);
        if (found == group_of.end()) {
            found = group_of.emplace(key, groups.size()).first;
            groups.push_back(Group{i, carry, {}});
        }
        groups[found->second].prefixes.push_back(p);
        prefix_group[p] = std::uint32_t(found->second);
    }

    const auto check = [&](std::uint32_t s, std::size_t next) {
        const std::uint32_t p = table_->prefix_of[s];
        // The end of the prefix is included so that a segment reaching across the border is found.
        // Segments before next are already matched and are not tried again.
        buffer.assign(prefixes_[p].folded, tail_from[p], std::string::npos);
        buffer += tail_text(s);
        if (pattern.matches_from(next, buffer, 0)) rank[s] = 30;
    };
    const auto check_folders = [&](std::size_t g) {
        // Dead slots in these lists are passed over by their rank, and irregular ones are left to
        // the last loop.
        for (const std::uint32_t p : groups[g].prefixes)
            for (const std::uint32_t s : prefixes_[p].files)
                if (rank[s] == 0 && file_text_[s].tail_is_name) check(s, groups[g].next);
    };
    // Groups whose file parts need the same runs share one candidate list, read once.
    std::map<std::vector<std::string>, std::vector<std::size_t>> groups_by_runs;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        // Nothing of the pattern can lie in these folders' text: the whole pattern would have to
        // lie in the file's own part, which is its name, and the name search has answered that.
        if (group.next == 0 && group.carry == 0 && !pattern.anchored_end()) continue;
        // What must lie in the file's own part: every later segment, and the rest of this one
        // beyond what the prefix may hold.
        std::vector<std::string> runs;
        for (std::size_t j = group.next + 1; j < count; ++j)
            for (const like::Pattern::Run& run : segments[j].runs) runs.push_back(run.bytes);
        for (const like::Pattern::Run& run : segments[group.next].runs) {
            // Carried characters may lie in the prefix, so a run is required whole, in part or not
            // at all. With carry 2, the run d/re contributes re.
            if (run.first_char >= group.carry) runs.push_back(run.bytes);
            else if (run.first_char + run.chars > group.carry) runs.push_back(run_from(run, group.carry - run.first_char));
        }
        // Only wildcards are left to the file's part, so no list can narrow the search and the
        // folders' files are read directly.
        if (runs.empty()) check_folders(g);
        else groups_by_runs[runs].push_back(g);
    }
    // One candidate list serves several groups, and a candidate may lie in a folder of quite
    // another group; this mark tells which groups the current list is valid for.
    std::vector<std::uint8_t> wanted(groups.size(), 0);
    for (const auto& [runs, members] : groups_by_runs) {
        std::vector<std::uint32_t> found;
        std::size_t in_folders = 0;
        // The number of files to read directly, dead slots included, to be weighed against the
        // number of candidates.
        for (const std::size_t g : members)
            for (const std::uint32_t p : groups[g].prefixes) in_folders += prefixes_[p].files.size();
        // Few files in these folders: reading them is cheaper than the candidates.
        if (in_folders == 0 || !candidates(name_grams_, runs, found) || in_folders <= found.size()) {
            for (const std::size_t g : members) check_folders(g);
            continue;
        }
        for (const std::size_t g : members) wanted[g] = 1;
        for (const std::uint32_t s : found) {
            // Packed arrays first: most candidates lie in other folders.
            if (rank[s] != 0) continue;
            const std::uint32_t g = prefix_group[table_->prefix_of[s]];
            if (g == NONE || !wanted[g] || !file_text_[s].tail_is_name) continue;
            check(s, groups[g].next);
        }
        for (const std::size_t g : members) wanted[g] = 0;
    }
    // Paths whose file part is not the file's name: checked whole.
    for (const std::uint32_t s : irregular_) {
        // These were left out above because the name lists do not describe their file part.
        if (rank[s] != 0) continue;
        buffer = prefixes_[files[s].prefix].folded;
        buffer += tail_text(s);
        if (pattern.matches(buffer)) rank[s] = 30;
    }
}

like::Pattern SearchIndex::compile(const QString& keyword) const {
    like::Pattern pattern = like::Pattern::for_keyword(keyword, map_);
    // Searches look first for the run that the fewest rows hold.
    pattern.choose_anchors([this](const std::string& run) -> std::uint64_t {
        const auto* p = reinterpret_cast<const unsigned char*>(run.data());
        const auto* end = p + run.size();
        // A run cannot occur in more rows than its rarest pair does: with 500 rows for ab and 20
        // for bc, abc is estimated at 20. A missing list counts as 0. The content lists decide for
        // names and paths too.
        std::uint64_t estimate = UINT64_MAX;
        std::uint32_t previous = NONE;
        std::size_t chars = 0;
        while (p < end) {
            const std::uint32_t c = like::char_value(p);
            p += like::char_size(*p);
            if (previous != NONE) {
                const search::PostingList* list = content_grams_.pair(previous, c);
                estimate = std::min<std::uint64_t>(estimate, list ? list->count() : 0);
            }
            previous = c;
            ++chars;
        }
        if (chars == 1) {
            const search::PostingList* list = content_grams_.single(previous);
            estimate = list ? list->count() : 0;
        }
        return estimate;
    });
    return pattern;
}

SearchResultList SearchIndex::search(const QString& keyword, const std::optional<QString>& start_bound,
                                     const std::optional<QString>& end_bound) {
    // Takes in reported writes but does not load or check for other writers; prepare is
    // responsible for that.
    settle();
    // Built on first use and shared with the result lists, until a change of an order key drops
    // it.
    if (!orders_) orders_ = std::make_shared<CatalogueOrders>(table_);
    const std::vector<CatalogueFile>& files = table_->files;
    // Both bounds are inclusive. Code point order equals the byte order of UTF-8, which QString's
    // own comparison of UTF-16 units does not give for characters beyond U+FFFF.
    const auto in_bounds = [&](std::uint32_t s) {
        const QString& modified = files[s].modified_at;
        if (start_bound && compare_code_points(modified, *start_bound) < 0) return false;
        if (end_bound && compare_code_points(modified, *end_bound) > 0) return false;
        return true;
    };
    std::vector<SearchHit> hits;
    // Without a keyword nothing has to be matched: files within the bounds come in query order
    // with rank 50.
    if (keyword.isEmpty()) {
        const std::vector<std::uint32_t>& order = orders_->order(CatalogueOrder::Query);
        hits.reserve(order.size());
        for (const std::uint32_t s : order)
            if (in_bounds(s)) hits.push_back(SearchHit{s, 50, 0});
        return SearchResultList(table_, orders_, keyword, std::move(hits)).mark_in_query_order();
    }

    const like::Pattern pattern = compile(keyword);
    // Every live slot starts at 0 and every dead one at DEAD_SLOT, so the matching reads one byte
    // per slot rather than the file's record. A label is written with rank 20 and read only then:
    // its buffer needs no clearing.
    std::vector<std::uint8_t> rank = unranked_;
    std::vector<std::uint32_t>& label = label_scratch_;
    if (label.size() < files.size()) label.resize(files.size());
    // The order of these calls sets the precedence. Each writes only slots still at 0, so a file
    // found by name keeps 10 even if its content (20) or path (30) matches too.
    match_names(pattern, rank);
    match_contents(pattern, rank, label);
    match_paths(pattern, rank);

    std::size_t total = 0;
    for (std::uint32_t s = 0; s < files.size(); ++s) {
        if (rank[s] == 0) continue;
        // Dead slots and files outside the bounds go back to 0, so from here on any other value is
        // a hit.
        if (rank[s] == DEAD_SLOT || ((start_bound || end_bound) && !in_bounds(s))) rank[s] = 0;
        else ++total;
    }
    hits.reserve(total);
    // With 1600 live files, 101 hits take the walk through the whole order and 100 are sorted
    // instead. Both ways must give the same sequence.
    if (total * 16 > live_files_) {
        // Many hits: walk the query order once, names' hits in place, the others set aside.
        const std::vector<std::uint32_t>& order = orders_->order(CatalogueOrder::Query);
        std::vector<SearchHit> later[2];
        for (const std::uint32_t s : order) {
            const std::uint8_t r = rank[s];
            if (r == 10) hits.push_back(SearchHit{s, r, 0});
            else if (r == 20) later[0].push_back(SearchHit{s, r, label[s]});
            else if (r == 30) later[1].push_back(SearchHit{s, r, 0});
        }
        for (const std::vector<SearchHit>& part : later) hits.insert(hits.end(), part.begin(), part.end());
    } else {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] != 0) hits.push_back(SearchHit{s, rank[s], rank[s] == 20 ? label[s] : 0});
        CatalogueOrders& orders = *orders_;
        // Rank decides first and the query position second, which is the sequence that the walk
        // above produces by setting ranks 20 and 30 aside.
        std::sort(hits.begin(), hits.end(), [&](const SearchHit& a, const SearchHit& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            return orders.query_position(a.slot) < orders.query_position(b.slot);
        });
    }
    return SearchResultList(table_, orders_, keyword, std::move(hits)).mark_in_query_order();
}

}  // namespace veskar
