/*
 * Holds the catalogue in memory, keeps it in step with the database and answers keyword searches
 * from it. prepare fills the stores from the index file or, failing that, from the catalogue, and
 * has to run before search, which checks nothing itself. Reported writes become PendingWrite
 * records that pass through report to apply, at once or by way of the follower's queue during a
 * batch. Since the queue changes the same stores the readers use, public entry points that read
 * them settle first. A write that cannot be applied invalidates watch_, and the next prepare then
 * reads everything again. File slots and content entries refer to each other by number, so
 * whatever moves one must update the other.
 */
#include "app/search/search_index.h"

#include "app/search/catalogue_reader.h"
#include "app/search/matcher.h"
#include "app/search/ranks.h"
#include "app/search/raw_statement.h"
#include "app/utils/logging_config.h"
#include "app/utils/text.h"

#include <QFile>

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>

namespace veskar {

using search::NONE;
using search::PendingWrite;

// ---------------------------------------------------------------------------------------------
// Life cycle

SearchIndex::SearchIndex(db::Connection& conn)
    : conn_(conn),
      watch_(conn),
      follower_([this](const PendingWrite& write) { return apply(write); },
                [this](bool complete) {
                    // A call with complete false comes while more writes may follow: the new text
                    // is listed, but the lists are sorted in only where they have grown past the
                    // limit below. With true, list_new has already flushed both stores and nothing
                    // is left to do.
                    list_new(complete);
                    if (complete) return;
                    // Sorted in every quarter million or so entries, so that little of it is
                    // left for the end of the batch.
                    constexpr std::size_t SORT_IN_AT = std::size_t(1) << 18;
                    files_.flush_lists_over(SORT_IN_AT);
                    contents_.flush_lists_over(SORT_IN_AT);
                }) {}

SearchIndex::~SearchIndex() {
    // Writes followed since the file was written go into it, so that the next start reads it.
    try {
        // Writes nothing when unsaved_ is false, so an index that only answered searches leaves
        // its file alone. It must run while the connection is still usable, as the file's key is
        // read from the catalogue.
        persist();
    } catch (...) {
        // The file stays as it was, and is refused and built again when it no longer matches.
    }
    // persist may have thrown, so the queue is settled once more before the members it writes to
    // are destroyed.
    settle();
}

// following_writes comes first because it settles the queue, which makes the counts behind
// unlisted_bytes steady. At 32 bytes a name, 131072 unlisted names alone reach the limit of
// 4194304 bytes and make this false.
bool SearchIndex::ready() { return following_writes() && unlisted_bytes() < UNLISTED_AT_ONCE; }

bool SearchIndex::following_writes() {
    // Settling can itself invalidate the watch, so its state is worth reading only afterwards.
    settle();
    return watch_.state() == search::ChangeWatch::State::Ready && watch_.current();
}

void SearchIndex::prepare(const Progress& progress) {
    settle();
    if (!conn_.is_open()) throw db::DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE);
    bool built = false;
    // The cheapest source wins: an index that is still current is kept, then the file is tried,
    // and only when both fail is the catalogue read.
    if (!following_writes() && !restore_from_file()) {
        load(progress);
        built = true;
    }
    // Compacting gives files new slot numbers. The callback passes each new number to the content
    // entry of that file, so that a content hit still leads to the right file.
    if (files_.worth_compacting())
        files_.compact(map_, [this](std::uint32_t content, std::uint32_t slot) { contents_.move_to(content, slot); });
    // The same in the other direction: contents get new numbers here, so each file is told its new
    // one. This comes after the files were compacted, because the loop uses the slot stored in
    // each content entry, which must already be the new one.
    if (contents_.worth_compacting()) {
        contents_.compact();
        for (std::uint32_t c = 0; c < contents_.contents().size(); ++c) files_.set_content(contents_.contents()[c].file, c);
    }
    // A scan only stores its names and texts; their characters go into the lists here, once,
    // before the next search (or on the thread that follows a scan's writes): a scan then pays for
    // little more than the copy of its text.
    list_new(true, progress);
    // Saved only after a read of the catalogue, and after list_new, so that the file holds
    // finished lists. Writes followed later stay marked by unsaved_ until persist is called.
    if (built) save_file();
}

std::size_t SearchIndex::unlisted_bytes() const {
    return std::size_t(files_.unlisted_names()) * 32 + contents_.unlisted_bytes();
}

// Both stores advance the same done count towards a total taken before either starts, so the
// progress runs once from 0 to the end. Without complete, the newest entries may remain unsorted
// at the lists' ends, which a search must not meet.
void SearchIndex::list_new(bool complete, const Progress& progress) {
    const std::int64_t total = files_.unlisted_names() + contents_.unlisted_rows();
    std::int64_t done = 0;
    files_.list_new(done, total, progress);
    contents_.list_new(done, total, progress);
    if (!complete) return;
    files_.flush_lists();
    contents_.flush_lists();
    // Reports the end explicitly, whatever steps the stores reported in. With nothing to list
    // there is no call at all, so the caller never sees 0 of 0.
    if (progress && total > 0) progress(total, total);
}

// The stores are replaced before mapped_ is released, because after a restore they read from that
// file in place. Unloading the watch first means that writes reported from now on are ignored
// until the next load.
void SearchIndex::reset() {
    watch_.unload();
    files_ = search::FileSlots();
    contents_ = search::ContentStore();
    map_ = like::CharMap();
    mapped_.reset();
    source_ = Source::None;
}

void SearchIndex::load(const Progress& progress) {
    reset();
    try {
        sqlite3* db = conn_.native_handle();
        // Taken before the first row is read. A commit by another connection during the read then
        // differs from this number and is noticed later; a number taken afterwards would hide it.
        const std::int64_t data_version = watch_.data_version();
        const std::int64_t total = search::CatalogueReader(db, files_, contents_, map_, last_indexed_at_).read(progress);
        list_new(true);
        contents_.shrink_lists();
        files_.shrink_lists();
#ifdef __GLIBC__
        // Growing the lists on two threads leaves freed pages behind in both heaps; give them back.
        malloc_trim(0);
#endif
        if (progress) progress(total, total);
        watch_.loaded(data_version);
        source_ = Source::Catalogue;
        unsaved_ = true;
    } catch (...) {
        // A half-filled index must not be searched or saved, so it is emptied before the error
        // goes on to the caller.
        reset();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// The index file

QString SearchIndex::file_path() const {
    // A catalogue at "data/cat.db" gets "data/cat.db.search-index". SQLite gives an empty name for
    // a database in memory or a temporary one, and the empty path returned then turns off both
    // restoring and saving.
    sqlite3* db = conn_.native_handle();
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!name || !*name) return QString();
    return QString::fromUtf8(name) + QStringLiteral(".search-index");
}

std::optional<search::IndexFileKey> SearchIndex::catalogue_key() {
    try {
        search::RawStatement row(conn_.native_handle(),
                                 "SELECT generation, catalogue_id FROM catalogue_generation WHERE id = 1");
        if (!row.step()) return std::nullopt;
        return search::IndexFileKey{row.int64(0), row.text(1)};
    } catch (const db::DatabaseError&) {
        return std::nullopt;  // a catalogue without the generation: no file for it
    }
}

// The values are read in the order save_file writes them: character map, last index time, files,
// contents. The two functions have to change together. The early returns before the file is opened
// leave it untouched, since they say nothing about its quality.
bool SearchIndex::restore_from_file() {
    const QString path = file_path();
    sqlite3* db = conn_.native_handle();
    // Inside a transaction the catalogue may hold writes of this connection that are not committed.
    if (path.isEmpty() || !sqlite3_get_autocommit(db)) return false;
    // Read before the key, so that a commit by another connection between the two, or while the
    // file is being read, shows up as a change.
    const std::int64_t data_version = watch_.data_version();
    const std::optional<search::IndexFileKey> key = catalogue_key();
    if (!key) return false;
    const auto refuse = [&](const QString& why) {
        file_refusal_ = why;
        // A missing file is the normal case for a new catalogue: it is remembered in
        // file_refusal_, but there is nothing to log or remove.
        if (why != QLatin1String("missing")) {
            logging::log(logging::Level::Info, QStringLiteral("search"),
                         QStringLiteral("The search index file is built again (%1).").arg(why));
            QFile::remove(path);
        }
        return false;
    };
    QString why;
    std::unique_ptr<search::IndexFileReader> file = search::IndexFileReader::open(path, *key, &why);
    if (!file) return refuse(why);
    reset();
    try {
        search::IndexFileReader& in = *file;
        std::vector<std::uint16_t> table = in.array<std::uint16_t>();
        // The table is either empty or has 65536 entries, one for each 16-bit value. Any other
        // size is refused before the map is built from it.
        if (!table.empty() && table.size() != 0x10000) throw search::DamagedIndexFile("character map");
        map_ = like::CharMap::from_table(std::move(table));
        last_indexed_at_ = in.text();
        files_.restore(in);
        contents_.restore(in, files_.size());
        const std::vector<search::ContentStore::Content>& contents = contents_.contents();
        // Both sides of each link must agree: if slot 7 names content 3, content 3 must exist and
        // name slot 7. A later move or drop follows these numbers without checking them.
        for (std::uint32_t slot = 0; slot < files_.size(); ++slot) {
            const std::uint32_t content = files_.text(slot).content;
            if (content != search::NONE && (content >= contents.size() || contents[content].file != slot))
                throw search::DamagedIndexFile("content of another file");
        }
        if (!in.at_end()) throw search::DamagedIndexFile("trailing bytes");
    } catch (const std::exception& error) {
        // Empties the stores while the file is still open, as they may already point into it; the
        // reader goes only when this function returns.
        reset();
        return refuse(QString::fromUtf8(error.what()));
    }
    // The restored stores keep reading from the mapped file, so its reader has to live as long as
    // they do.
    mapped_ = std::move(file);
    watch_.loaded(data_version);
    source_ = Source::File;
    file_refusal_.clear();
    unsaved_ = false;
    return true;
}

bool SearchIndex::save_file() {
    const QString path = file_path();
    sqlite3* db = conn_.native_handle();
    // Inside a transaction the generation could count writes that are rolled back later, and the
    // file would then claim a state the catalogue never had.
    if (path.isEmpty() || !db || !sqlite3_get_autocommit(db)) return false;
    // The generation read between two looks that see no other connection's commit since the index
    // was read is the generation of what the index holds.
    if (!following_writes()) return false;
    const std::optional<search::IndexFileKey> key = catalogue_key();
    if (!key || !watch_.current()) return false;
    list_new(true);
    search::IndexFileWriter out(path);
    out.array(map_.table());
    out.text(last_indexed_at_);
    files_.save(out);
    contents_.save(out);
    // The key is handed over only here, after all the data. On failure unsaved_ stays true, so the
    // next persist tries again.
    if (!out.commit(*key)) {
        logging::log(logging::Level::Warning, QStringLiteral("search"),
                     QStringLiteral("The search index file could not be written: %1").arg(path));
        return false;
    }
    unsaved_ = false;
    return true;
}

bool SearchIndex::persist() {
    settle();
    // With nothing unsaved, the file is current if the index was restored from it or saved since;
    // without a source there is no index a file could match.
    if (!unsaved_) return source_ != Source::None;
    return save_file();
}

// ---------------------------------------------------------------------------------------------
// What the index holds

bool SearchIndex::lookup(const QString& path, std::optional<StoredFile>& found) {
    settle();
    if (!watch_.following()) return false;
    // current() is asked only when the watch does not already count as verified, which spares a
    // check per path when many are looked up in a row.
    if (!watch_.verified() && !watch_.current()) return false;
    const std::uint32_t slot = files_.slot_of_path(path);
    // An unknown path is a definite answer, so the result is true with found emptied. False is
    // kept for an index that cannot tell, and found is then left as it was.
    if (slot == NONE) {
        found.reset();
        return true;
    }
    const CatalogueTable& table = files_.table();
    const CatalogueFile& file = table.files[slot];
    found = StoredFile{file.id, file.size_bytes, file.modified_at, file.file_name, table.exts[file.ext],
                       files_.text(slot).content != NONE};
    return true;
}

bool SearchIndex::directory_totals(QHash<std::int64_t, DirectoryTotal>& totals) {
    if (!conn_.is_open() || !following_writes()) return false;  // (settled by following_writes)
    // Files of one folder mostly sit in consecutive slots: look the folder up once per run.
    std::int64_t last_id = 0;
    // The pointer into the hash is used only until the next lookup, which may insert and move the
    // entries; it is replaced at that very moment. Dead slots are skipped without ending a run.
    // The counts are added to what totals already holds, so the caller passes it empty.
    DirectoryTotal* last = nullptr;
    for (const CatalogueFile& file : files_.table().files) {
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

SearchIndex::Footprint SearchIndex::footprint() const {
    // The sizes must not be read while the following thread is still growing the lists. Settling
    // changes members, hence the cast in this const method.
    const_cast<SearchIndex*>(this)->settle();
    Footprint f;
    f.text = contents_.text_memory();
    f.content_lists = contents_.list_memory();
    f.name_lists = files_.list_memory();
    f.files = files_.file_memory() + label_scratch_.capacity() * 4;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Reported writes

void SearchIndex::file_written(std::int64_t id, std::int64_t directory_id, const QString& path, const QString& name,
                               const QString& ext, std::int64_t size_bytes, const QString& modified_at,
                               const QString& indexed_at) {
    // The record carries its own values, because in a batch it is applied later on another thread,
    // after the caller's arguments may be gone.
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
    // Without a loaded index the write can be dropped: the next prepare reads it from the
    // catalogue with the rest.
    if (!watch_.following()) return;
    if (follower_.in_batch()) {
        follower_.queue(std::move(write));
        return;
    }
    // Writes left from an earlier batch go in before this one, so that changes to the same file
    // are applied in the order they were made.
    settle();
    if (!apply(write)) watch_.invalidate();
}

void SearchIndex::settle() {
    if (!follower_.settle()) watch_.invalidate();
}

// Also runs on the following thread as the follower's callback, so it reports failure by its
// result and leaves the watch to report and settle. An exception may leave a change half applied;
// that is acceptable because false makes the index get read again.
bool SearchIndex::apply(const PendingWrite& write) {
    unsaved_ = true;
    try {
        switch (write.kind) {
        case PendingWrite::File: apply_file_written(write); break;
        case PendingWrite::Content: {
            const std::uint32_t slot = files_.slot_of_id(write.id);
            // Content of a file the index does not know: only another writer can explain it.
            if (slot == NONE) return write.rows.isEmpty();
            set_content(slot, write.rows);
            break;
        }
        case PendingWrite::Deleted: {
            const std::uint32_t slot = files_.slot_of_path(write.path);
            if (slot == NONE) break;
            // The true says that the sort orders change, as order_changes does in
            // apply_file_written.
            files_.writable_table(true);
            kill_file(slot);
            break;
        }
        case PendingWrite::DirectoryDeleted: {
            // The slots are collected first, because writable_table may replace the table that
            // files refers to; the reference is not used after that call.
            std::vector<std::uint32_t> doomed;
            const std::vector<CatalogueFile>& files = files_.table().files;
            for (std::uint32_t slot = 0; slot < files.size(); ++slot)
                if (files[slot].alive && files[slot].directory_id == write.directory_id) doomed.push_back(slot);
            if (doomed.empty()) break;
            files_.writable_table(true);
            for (const std::uint32_t slot : doomed) kill_file(slot);
            break;
        }
        }
        return true;
    } catch (...) {
        return false;
    }
}

void SearchIndex::apply_file_written(const PendingWrite& write) {
    const QString& path = write.path;
    const QString& name = write.name;
    const QString& ext = write.ext;
    // Files stamped with the same time share one string instead of holding a copy each: when a
    // scan writes 10000 files with one stamp, the text is stored once.
    const QString& indexed = write.indexed_at == last_indexed_at_ ? last_indexed_at_ : (last_indexed_at_ = write.indexed_at);
    const std::uint32_t slot = files_.slot_of_id(write.id);
    // Updated in place only if id, path and name all still belong to this slot. Names and paths
    // are what the slot's lists were built from, so a change to either needs a new slot.
    if (slot != NONE && files_.slot_of_path(path) == slot && files_.table().files[slot].file_name == name) {
        const CatalogueFile& now = files_.table().files[slot];
        // Size, time and extension are compared because they can change a sort order. A rescan
        // that only brings a new indexed_at passes false below and the orders already built can
        // stay.
        const bool order_changes = now.size_bytes != write.size_bytes || now.modified_at != write.modified_at ||
                                   files_.table().exts[now.ext] != ext;
        files_.writable_table(order_changes);
        // Interned before the record is taken: interning may replace the table by a copy.
        const std::uint32_t ext_id = files_.intern_ext(ext);
        CatalogueTable& table = files_.writable_table(false);
        CatalogueFile& file = table.files[slot];
        file.directory_id = write.directory_id;
        file.size_bytes = write.size_bytes;
        if (file.modified_at != write.modified_at) file.modified_at = write.modified_at;
        file.indexed_at = indexed;
        file.ext = ext_id;
        // ext_of repeats the record's extension by slot and must change together with it.
        table.ext_of[slot] = ext_id;
        return;
    }
    files_.writable_table(true);
    CatalogueFile file;
    file.id = write.id;
    file.directory_id = write.directory_id;
    file.file_name = name;
    file.size_bytes = write.size_bytes;
    file.modified_at = write.modified_at;
    file.indexed_at = indexed;
    file.ext = files_.intern_ext(ext);
    if (slot != NONE) {
        // Same row, new name or path: a new slot that keeps the content.
        const std::uint32_t content = files_.text(slot).content;
        // The content is detached before the kill; otherwise kill_file would find it on the slot
        // and drop the text. If slot 5 holds content 2 and the file moves to slot 9, content 2
        // survives and both links are then set to 9 and 2.
        files_.set_content(slot, NONE);
        kill_file(slot);
        const std::uint32_t moved = files_.add(file, path, map_);
        if (content != NONE) {
            files_.set_content(moved, content);
            contents_.move_to(content, moved);
        }
        return;
    }
    const std::uint32_t other = files_.slot_of_path(path);
    if (other != NONE) kill_file(other);  // the path's old row is gone; not expected
    files_.add(file, path, map_);
}

void SearchIndex::kill_file(std::uint32_t slot) {
    const std::uint32_t content = files_.kill(slot);
    if (content != NONE) contents_.drop(content);
}

// Text is compared and stored in folded form only, so a change that folding removes counts as no
// change, which suits the search because it sees nothing else. Labels are compared as they are.
void SearchIndex::set_content(std::uint32_t slot, const QList<ContentEntry>& stored_rows) {
    std::vector<std::string> folded;
    folded.reserve(std::size_t(stored_rows.size()));
    for (const ContentEntry& row : stored_rows) folded.push_back(like::folded(row.text, map_));
    const std::uint32_t held = files_.text(slot).content;
    // A rescan stores the same text again: keep what is there.
    if (held != NONE) {
        const search::ContentStore::Content& old = contents_.contents()[held];
        // Equal row counts are required first, which also keeps r within folded and stored_rows in
        // the loop.
        bool same = old.row_count == std::uint32_t(stored_rows.size());
        for (std::uint32_t r = 0; same && r < old.row_count; ++r) {
            const search::ContentStore::Row& row = contents_.rows()[old.first_row + r];
            same = contents_.row_text(row) == folded[r] &&
                   files_.table().labels[row.label] == stored_rows.at(qsizetype(r)).label;
        }
        if (same) return;
        contents_.drop(held);
        // The link is cleared here and not only overwritten below, because a file whose new
        // content is empty returns before a new number is set.
        files_.set_content(slot, NONE);
    }
    if (stored_rows.isEmpty()) return;
    // The rows of one content lie next to each other from first_row on, so they are all stored
    // between open and close, and the file is linked only once the entry is complete.
    const std::uint32_t content = contents_.open_content(slot);
    for (qsizetype r = 0; r < stored_rows.size(); ++r)
        contents_.store_row(content, files_.intern_label(stored_rows.at(r).label), folded[std::size_t(r)]);
    contents_.close_content(content);
    files_.set_content(slot, content);
}

// ---------------------------------------------------------------------------------------------
// Search

SearchResultList SearchIndex::search(const QString& keyword, const std::optional<QString>& start_bound,
                                     const std::optional<QString>& end_bound) {
    settle();
    const std::shared_ptr<CatalogueOrders> orders = files_.orders();
    const std::vector<CatalogueFile>& files = files_.table().files;
    // Stamps of the form "YYYY-MM-DD HH:MM:SS" order as text just as they do in time. Both ends
    // are included: "2024-03-01 23:59:59" passes an end bound of the same text. An empty
    // modified_at fails any non-empty start bound but passes an end bound.
    const auto in_bounds = [&](std::uint32_t s) {
        const QString& modified = files[s].modified_at;
        if (start_bound && compare_code_points(modified, *start_bound) < 0) return false;
        if (end_bound && compare_code_points(modified, *end_bound) > 0) return false;
        return true;
    };
    std::vector<SearchHit> hits;
    if (keyword.isEmpty()) {
        const std::vector<std::uint32_t>& order = orders->order(CatalogueOrder::Query);
        hits.reserve(order.size());
        for (const std::uint32_t s : order)
            if (in_bounds(s)) hits.push_back(SearchHit{s, RANK_RECENT, 0});
        return SearchResultList(files_.shared_table(), orders, keyword, std::move(hits)).mark_in_query_order();
    }

    const search::Matcher matcher(files_, contents_);
    const like::Pattern pattern = matcher.compile(keyword, map_);
    // Every live slot starts at 0 and every dead one at DEAD_SLOT, so the matching reads one byte
    // per slot rather than the file's record. A label is written with a content hit's rank and read
    // only then: its buffer needs no clearing.
    std::vector<std::uint8_t> rank = files_.unranked();
    std::vector<std::uint32_t>& label = label_scratch_;
    // The buffer only grows and is kept between searches, so it may hold labels of earlier ones.
    // An entry is read only where this search gave the slot RANK_CONTENT.
    if (label.size() < files.size()) label.resize(files.size());
    matcher.match_names(pattern, rank);
    matcher.match_contents(pattern, rank, label);
    matcher.match_paths(pattern, rank);

    std::size_t total = 0;
    for (std::uint32_t s = 0; s < files.size(); ++s) {
        if (rank[s] == 0) continue;
        // Dead and out-of-bounds slots are set to 0, so the loops below need only look at the
        // rank. The total counts what is left and decides how the hits are put in order.
        if (rank[s] == search::FileSlots::DEAD_SLOT || ((start_bound || end_bound) && !in_bounds(s))) rank[s] = 0;
        else ++total;
    }
    hits.reserve(total);
    // Walking the whole order costs the same for few hits as for many, while sorting grows with
    // the hits. With 1600 live files, 100 hits are sorted and 101 take the walk. Both ways must
    // give the same sequence: names, then contents, then paths, each in query order.
    if (total * 16 > files_.live()) {
        // Many hits: walk the query order once, names' hits in place, the others set aside.
        const std::vector<std::uint32_t>& order = orders->order(CatalogueOrder::Query);
        std::vector<SearchHit> later[2];
        for (const std::uint32_t s : order) {
            const std::uint8_t r = rank[s];
            if (r == RANK_NAME) hits.push_back(SearchHit{s, r, 0});
            else if (r == RANK_CONTENT) later[0].push_back(SearchHit{s, r, label[s]});
            else if (r == RANK_PATH) later[1].push_back(SearchHit{s, r, 0});
        }
        for (const std::vector<SearchHit>& part : later) hits.insert(hits.end(), part.begin(), part.end());
    } else {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] != 0) hits.push_back(SearchHit{s, rank[s], rank[s] == RANK_CONTENT ? label[s] : 0});
        // No two hits share a slot, so the query position settles every tie in rank and the
        // unstable sort still gives one fixed order.
        std::sort(hits.begin(), hits.end(), [&](const SearchHit& a, const SearchHit& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            return orders->query_position(a.slot) < orders->query_position(b.slot);
        });
    }
    return SearchResultList(files_.shared_table(), orders, keyword, std::move(hits)).mark_in_query_order();
}

}  // namespace veskar
