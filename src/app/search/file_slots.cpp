/*
 * Gives each catalogue file a slot and keeps its table record, folded name and folder entry under
 * matching numbers. add() interns the folder, appends to the parallel arrays and enters the
 * lookups; kill() marks a slot dead without removing it, and compact() adds the live files again
 * to a new table under new slots. Result lists may share the table, so writable_table() copies it
 * when someone else holds it. Sort orders are made on demand and dropped when an order key
 * changes. save() writes these arrays and restore() checks them, leaving the lookups to be built
 * at first use.
 */
#include "app/search/file_slots.h"

#include "app/search/index_file.h"

namespace veskar::search {
namespace {

// The lookup keeps this hash rather than the path, so different paths may share a key and
// slot_of_path compares the text.
std::size_t path_hash(QStringView path) { return qHash(path, 0); }

}  // namespace

const std::shared_ptr<CatalogueOrders>& FileSlots::orders() {
    if (!orders_) {
        orders_ = std::make_shared<CatalogueOrders>(table_);
        if (!saved_query_order_.empty()) orders_->adopt_query_order(std::move(saved_query_order_));
        saved_query_order_.clear();
    }
    return orders_;
}

CatalogueTable& FileSlots::writable_table(bool order_changes) {
    if (order_changes) {
        orders_.reset();
        saved_query_order_.clear();
    }
    // orders_ owns a share of the table too: a count of 2 with orders on this table means nobody
    // else reads it, and it is changed in place; a result list makes it 3 and forces the copy.
    // References to the table taken earlier then point to the old one.
    const long held_by_orders = orders_ && orders_->table() == table_.get() ? 1 : 0;
    if (table_.use_count() > 1 + held_by_orders) {
        // A result list reads this table: change a copy. Orders built on the old one stay valid
        // while no order key changes.
        table_ = std::make_shared<CatalogueTable>(*table_);
    }
    return *table_;
}

std::string_view FileSlots::name_text(std::uint32_t slot) const {
    const FileText& text = text_[slot];
    // The view points into names_, whose text may move when add() appends to it.
    return std::string_view(names_.data() + text.name_offset, text.name_bytes);
}

std::string_view FileSlots::tail_text(std::uint32_t slot) const {
    const FileText& text = text_[slot];
    if (text.tail_is_name) return name_text(slot);
    return std::string_view(names_.data() + text.tail_offset, text.tail_bytes);
}

void FileSlots::ensure_lookups() const {
    if (lookups_built_) return;
    const CatalogueTable& table = *table_;
    slot_by_id_.reserve(qsizetype(live_));
    slots_by_path_hash_.reserve(qsizetype(live_));
    for (std::uint32_t slot = 0; slot < table.files.size(); ++slot) {
        if (!table.files[slot].alive) continue;
        slot_by_id_.insert(table.files[slot].id, slot);
        slots_by_path_hash_.insert(path_hash(table.path(slot)), slot);
    }
    lookups_built_ = true;
}

std::uint32_t FileSlots::slot_of_path(const QString& path) const {
    ensure_lookups();
    const auto range = slots_by_path_hash_.equal_range(path_hash(path));
    for (auto it = range.first; it != range.second; ++it) {
        const std::uint32_t slot = it.value();
        const CatalogueFile& file = table_->files[slot];
        const QString& prefix = table_->prefixes[file.prefix];
        // Equal hashes are not enough: prefix and tail are compared in place, so no path is
        // joined. For "a/b.txt" the sizes 2 and 5 must add up to 7 before any text is read.
        if (file.alive && path.size() == prefix.size() + file.tail.size() && path.startsWith(prefix) &&
            QStringView(path).mid(prefix.size()) == file.tail)
            return slot;
    }
    return NONE;
}

std::uint32_t FileSlots::intern(std::vector<QString> CatalogueTable::*texts,
                                QHash<QString, std::uint32_t> CatalogueTable::*ids, const QString& text, bool& added) {
    const auto found = ((*table_).*ids).constFind(text);
    added = found == ((*table_).*ids).constEnd();
    // A known text returns before the table is made writable, so it causes no copy.
    if (!added) return found.value();
    // Made writable first: the table may be replaced by a copy of its own.
    CatalogueTable& table = writable_table(false);
    const std::uint32_t id = std::uint32_t((table.*texts).size());
    (table.*texts).push_back(text);
    (table.*ids).insert(text, id);
    return id;
}

std::uint32_t FileSlots::intern_prefix(const QString& prefix, const like::CharMap& map) {
    bool added = false;
    const std::uint32_t id = intern(&CatalogueTable::prefixes, &CatalogueTable::prefix_ids, prefix, added);
    // prefixes_ runs parallel to the table's prefixes, so an entry is added exactly when intern()
    // added a text.
    if (added) {
        Prefix entry;
        entry.folded = like::folded(prefix, map);
        entry.chars = std::uint32_t(like::char_count(entry.folded));
        prefixes_.push_back(std::move(entry));
    }
    return id;
}

std::uint32_t FileSlots::intern_ext(const QString& ext) {
    bool added = false;
    return intern(&CatalogueTable::exts, &CatalogueTable::ext_ids, ext, added);
}

std::uint32_t FileSlots::intern_label(const QString& label) {
    bool added = false;
    return intern(&CatalogueTable::labels, &CatalogueTable::label_ids, label, added);
}

std::uint32_t FileSlots::add(const CatalogueFile& source, const QString& path, const like::CharMap& map) {
    // Built before the new record is appended; a later build would find the slot already entered
    // and insert its path a second time.
    ensure_lookups();
    CatalogueFile file = source;
    const qsizetype cut = path_prefix_length(path);
    // Interning may give the slots a new copy of the table: take it only afterwards.
    file.prefix = intern_prefix(path.left(cut), map);
    // Interning a known folder makes no copy, so the caller must have made the table writable
    // already.
    CatalogueTable& table = *table_;
    const std::uint32_t slot = std::uint32_t(table.files.size());
    const QStringView tail = QStringView(path).mid(cut);
    file.tail = tail == file.file_name ? file.file_name : tail.toString();
    file.alive = true;

    FileText text;
    const std::string name = like::folded(file.file_name, map);
    text.name_offset = std::uint32_t(names_.size());
    text.name_bytes = std::uint32_t(name.size());
    text.name_chars = std::uint32_t(like::char_count(name));
    names_ += name;
    // For "a/b.txt" named "b.txt" the tail is the name and its folded text is stored once. A
    // different or empty tail gets its own range and puts the slot in irregular_.
    text.tail_is_name = tail == file.file_name && !tail.isEmpty();
    if (!text.tail_is_name) {
        const std::string folded_tail = like::folded(file.tail, map);
        text.tail_offset = std::uint32_t(names_.size());
        text.tail_bytes = std::uint32_t(folded_tail.size());
        names_ += folded_tail;
        irregular_.push_back(slot);
    }
    table.prefix_of.push_back(file.prefix);
    table.ext_of.push_back(file.ext);
    table.tail_hash_of.push_back(CatalogueTable::tail_hash(file.tail));
    table.files.push_back(std::move(file));
    text_.push_back(text);
    unranked_.push_back(0);

    Prefix& prefix = prefixes_[table.files[slot].prefix];
    prefix.files.push_back(slot);
    ++prefix.live;
    slot_by_id_.insert(table.files[slot].id, slot);
    slots_by_path_hash_.insert(path_hash(path), slot);
    ++live_;
    return slot;
}

// Takes the file out of the lookups and counts and returns its content slot for the caller to deal
// with, or NONE when it had none or was already dead. The record, its texts and its place in
// prefix.files stay until compact().
std::uint32_t FileSlots::kill(std::uint32_t slot) {
    ensure_lookups();
    CatalogueFile& file = table_->files[slot];
    if (!file.alive) return NONE;
    file.alive = false;
    unranked_[slot] = DEAD_SLOT;
    const QString path = table_->path(slot);
    slots_by_path_hash_.remove(path_hash(path), slot);
    // The id may belong to a newer slot by now: if id 7 was added again as slot 9, killing slot 3
    // leaves 7 pointing to 9.
    if (slot_by_id_.value(file.id, NONE) == slot) slot_by_id_.remove(file.id);
    --prefixes_[file.prefix].live;
    --live_;
    const std::uint32_t content = text_[slot].content;
    text_[slot].content = NONE;
    return content;
}

void FileSlots::clear() {
    orders_.reset();
    saved_query_order_.clear();
    text_.clear();
    unranked_.clear();
    names_.clear();
    prefixes_.clear();
    irregular_.clear();
    slot_by_id_.clear();
    slots_by_path_hash_.clear();
    // Empty lookups match an empty table, so add() can fill them without a rebuild.
    lookups_built_ = true;
    live_ = 0;
    name_grams_ = GramIndex();
    listed_ = 0;
}

bool FileSlots::worth_compacting() const {
    const std::size_t dead = table_->files.size() - live_;
    // With 6000 live files, 4097 dead ones are enough; with 10000 it takes 5001.
    return dead > 4096 && dead > live_ / 2;
}

void FileSlots::compact(const like::CharMap& map,
                        const std::function<void(std::uint32_t content, std::uint32_t slot)>& moved) {
    const std::shared_ptr<CatalogueTable> old_table = table_;
    // Moved out before clear() empties text_, since the content slots are needed below.
    const std::vector<FileText> old_text = std::move(text_);
    // No other owner of the new table, or each new folder would copy it away from the files.
    table_ = std::make_shared<CatalogueTable>();
    // Types and labels keep their numbers, which file records and content rows still use; folders
    // are interned again, so those without live files disappear.
    table_->exts = old_table->exts;
    table_->ext_ids = old_table->ext_ids;
    table_->labels = old_table->labels;
    table_->label_ids = old_table->label_ids;
    clear();
    for (std::uint32_t slot = 0; slot < old_table->files.size(); ++slot) {
        const CatalogueFile& file = old_table->files[slot];
        if (!file.alive) continue;
        const std::uint32_t slot_now = add(file, old_table->path(slot), map);
        const std::uint32_t content = old_text[slot].content;
        text_[slot_now].content = content;
        if (content != NONE) moved(content, slot_now);
    }
}

void FileSlots::save(IndexFileWriter& out) {
    // Names not listed yet go into the lists now, because restore() takes all names as listed.
    for (; listed_ < text_.size(); ++listed_) name_grams_.add(listed_, name_text(listed_));
    const CatalogueTable& table = *table_;
    for (const std::vector<QString>* texts : {&table.prefixes, &table.exts, &table.labels}) {
        out.u64(texts->size());
        for (const QString& text : *texts) out.text(text);
    }
    out.u64(table.files.size());
    const QString* last_indexed = nullptr;
    for (std::size_t slot = 0; slot < table.files.size(); ++slot) {
        const CatalogueFile& file = table.files[slot];
        const FileText& text = text_[slot];
        out.value(file.id);
        out.value(file.directory_id);
        out.value(file.size_bytes);
        out.u32(file.prefix);
        out.u32(file.ext);
        // Files indexed in one go share their time: written once for the run.
        const bool same_indexed = last_indexed && *last_indexed == file.indexed_at;
        const bool tail_is_file_name = file.tail == file.file_name;
        // An ordinary live file that shares its time with the record before writes 1 + 2 + 4 + 8 =
        // 15. Bits 4 and 8 differ when name and tail are both empty: the tail equals the name, but
        // add() does not mark it so.
        out.u32((file.alive ? 1u : 0u) | (same_indexed ? 2u : 0u) | (tail_is_file_name ? 4u : 0u) |
                (text.tail_is_name ? 8u : 0u));
        out.text(file.file_name);
        if (!tail_is_file_name) out.text(file.tail);
        out.text(file.modified_at);
        if (!same_indexed) out.text(file.indexed_at);
        last_indexed = &file.indexed_at;
        out.u32(text.name_offset);
        out.u32(text.name_bytes);
        out.u32(text.name_chars);
        out.u32(text.tail_offset);
        out.u32(text.tail_bytes);
        out.u32(text.content);
    }
    out.text(names_);
    out.u64(prefixes_.size());
    for (const Prefix& prefix : prefixes_) {
        out.text(prefix.folded);
        out.u32(prefix.chars);
        out.u32(prefix.live);
        out.array(prefix.files);
    }
    out.array(irregular_);
    // The order of the query's answers, the first sort a search may need, saved rather than sorted
    // again at the next start.
    out.array(orders()->order(CatalogueOrder::Query));
    name_grams_.save(out);
}

void FileSlots::restore(IndexFileReader& in) {
    // A new table rather than an emptied one, as result lists may still hold the old.
    table_ = std::make_shared<CatalogueTable>();
    clear();
    CatalogueTable& table = *table_;
    const std::pair<std::vector<QString>*, QHash<QString, std::uint32_t>*> interned[] = {
        {&table.prefixes, &table.prefix_ids}, {&table.exts, &table.ext_ids}, {&table.labels, &table.label_ids}};
    for (const auto& [texts, ids] : interned) {
        const std::size_t count = in.count(8);
        texts->reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            texts->push_back(in.text());
            ids->insert(texts->back(), std::uint32_t(i));
        }
    }
    const std::size_t count = in.count(40);
    table.files.resize(count);
    table.prefix_of.reserve(count);
    table.ext_of.reserve(count);
    table.tail_hash_of.reserve(count);
    text_.resize(count);
    unranked_.resize(count);
    QString last_indexed;
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        CatalogueFile& file = table.files[slot];
        FileText& text = text_[slot];
        file.id = in.value<std::int64_t>();
        file.directory_id = in.value<std::int64_t>();
        file.size_bytes = in.value<std::int64_t>();
        file.prefix = in.u32();
        file.ext = in.u32();
        const std::uint32_t flags = in.u32();
        // The flags fill four bits, so 15 is the largest value; bit 2 cannot be set in the first
        // record, which has no earlier time to repeat.
        if (file.prefix >= table.prefixes.size() || file.ext >= table.exts.size() || flags > 15 ||
            (slot == 0 && (flags & 2)))
            throw DamagedIndexFile("file record out of range");
        file.alive = flags & 1;
        file.file_name = in.text();
        file.tail = flags & 4 ? file.file_name : in.text();
        file.modified_at = in.text();
        if (!(flags & 2)) last_indexed = in.text();
        file.indexed_at = last_indexed;
        text.tail_is_name = flags & 8;
        text.name_offset = in.u32();
        text.name_bytes = in.u32();
        text.name_chars = in.u32();
        text.tail_offset = in.u32();
        text.tail_bytes = in.u32();
        text.content = in.u32();
        table.prefix_of.push_back(file.prefix);
        table.ext_of.push_back(file.ext);
        table.tail_hash_of.push_back(CatalogueTable::tail_hash(file.tail));
        unranked_[slot] = file.alive ? 0 : DEAD_SLOT;
        if (file.alive) ++live_;
    }
    // clear() marked the lookups as built; the files filled in since then are entered at first
    // use.
    lookups_built_ = false;
    names_ = std::string(in.text_bytes());
    // Each offset is checked before it is subtracted, so nothing can wrap: in 100 bytes, offset 90
    // allows at most 10. Tail ranges count only where the tail is not the name.
    for (const FileText& text : text_)
        if (text.name_offset > names_.size() || text.name_bytes > names_.size() - text.name_offset ||
            (!text.tail_is_name && (text.tail_offset > names_.size() || text.tail_bytes > names_.size() - text.tail_offset)))
            throw DamagedIndexFile("name out of range");
    prefixes_.resize(in.count(24));
    // Folder numbers index both lists, so their lengths must agree.
    if (prefixes_.size() != table.prefixes.size()) throw DamagedIndexFile("folders do not match");
    for (Prefix& prefix : prefixes_) {
        prefix.folded = std::string(in.text_bytes());
        prefix.chars = in.u32();
        prefix.live = in.u32();
        prefix.files = in.array<std::uint32_t>();
        for (const std::uint32_t slot : prefix.files)
            if (slot >= count) throw DamagedIndexFile("folder slot out of range");
    }
    irregular_ = in.array<std::uint32_t>();
    for (const std::uint32_t slot : irregular_)
        if (slot >= count) throw DamagedIndexFile("slot out of range");
    std::vector<std::uint32_t> query_order = in.array<std::uint32_t>();
    // With the loop below, the right length, no repeats and no dead slot prove that the order
    // holds each live file exactly once.
    if (query_order.size() != live_) throw DamagedIndexFile("query order of other files");
    std::vector<bool> seen(count, false);
    for (const std::uint32_t slot : query_order) {
        if (slot >= count || seen[slot] || !table.files[slot].alive) throw DamagedIndexFile("query order of other files");
        seen[slot] = true;
    }
    saved_query_order_ = std::move(query_order);
    name_grams_.restore(in);
    listed_ = std::uint32_t(count);
}

std::size_t FileSlots::file_memory() const {
    // An estimate: 4 bytes per packed number, 2 per UTF-16 unit, and a flat 64 for each file and
    // folder. Tails and indexing times, which are often shared texts, are left out.
    std::size_t bytes = table_->files.capacity() * sizeof(CatalogueFile) +
                        (table_->prefix_of.capacity() + table_->ext_of.capacity() + table_->tail_hash_of.capacity()) * 4 +
                        text_.capacity() * sizeof(FileText) + unranked_.capacity();
    for (const CatalogueFile& file : table_->files)
        bytes += std::size_t(file.file_name.capacity() + file.modified_at.capacity()) * 2 + 64;
    for (const Prefix& prefix : prefixes_) bytes += prefix.folded.capacity() + prefix.files.capacity() * 4 + 64;
    return bytes;
}

}  // namespace veskar::search
