/*
 * Reads the top-level streams of a compound file, the container of the older binary Office
 * formats, from bytes in memory or from a QFile. Both constructors run load(), which reads the
 * header, gathers the DIFAT and from it the FAT, and then has read_directory() collect the
 * entries, the mini stream's sectors and the mini FAT. read_root_stream() uses these tables later
 * to fetch a large stream sector by sector or a small one out of the mini stream. The walks over
 * ordinary sectors share owner_, which exposes loops and overlaps; damage is reported by throwing
 * Failure.
 */
#include "app/formats/compound_file.h"

#include "app/utils/errors.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace veskar::formats {

namespace {

constexpr unsigned char SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The entries fill header bytes 76 to 511: 109 entries of 4 bytes are 436, and 76 + 436 = 512, the
// end of the header.
constexpr qsizetype HEADER_DIFAT_ENTRIES = 109;
constexpr qsizetype DIRECTORY_ENTRY_SIZE = 128;

constexpr qint32 FREE_SECTOR = -1;
constexpr qint32 END_OF_CHAIN = -2;
constexpr qint32 DIFAT_SECTOR = -4;

constexpr quint8 TYPE_STORAGE = 1;
constexpr quint8 TYPE_STREAM = 2;
constexpr quint8 TYPE_ROOT = 5;

// Owners of sectors; a stream's owner is its directory index plus FIRST_STREAM_OWNER.
constexpr qint32 OWNER_DIFAT = 1;
constexpr qint32 OWNER_FAT = 2;
constexpr qint32 OWNER_DIRECTORY = 3;
constexpr qint32 OWNER_MINI_STREAM = 4;
constexpr qint32 OWNER_MINI_FAT = 5;
// 0 in owner_ means unclaimed. The stream at directory index 3 owns its sectors as 9, clear of the
// values 1 to 5 above.
constexpr qint32 FIRST_STREAM_OWNER = 6;

// Consecutive sectors are read from a file together, up to this many bytes at once.
constexpr qint64 READ_RUN_BYTES = 1 << 20;

quint16 u16_at(const char* p) {
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

quint32 u32_at(const char* p) {
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) |
           (quint32(quint8(p[3])) << 24);
}

qint32 i32_at(const char* p) { return qint32(u32_at(p)); }

[[noreturn]] void damaged(const char* what) {
    throw Failure(QStringLiteral("复合文档已损坏（%1）").arg(QLatin1String(what)));
}

}  // namespace

bool CompoundFile::has_signature(const QByteArray& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), SIGNATURE, 8) == 0;
}

CompoundFile::CompoundFile(QByteArray bytes) : bytes_(std::move(bytes)), file_size_(bytes_.size()) { load(); }

CompoundFile::CompoundFile(std::unique_ptr<QFile> file) : file_(std::move(file)) {
    file_size_ = file_->size();
    load();
}

CompoundFile::~CompoundFile() = default;

QByteArray CompoundFile::read_at(qint64 offset, qint64 length) const {
    // Cut to what the file holds: 200 bytes asked at offset 900 of a 1000-byte file give 100, and
    // a start at or past the end gives none. Callers that need a full length check it themselves.
    length = std::min(length, file_size_ - offset);
    if (offset < 0 || length <= 0) return {};
    if (!file_) return bytes_.mid(qsizetype(offset), qsizetype(length));
    QByteArray data;
    if (file_->seek(offset)) data = file_->read(length);
    if (data.size() != length) throw Failure(QStringLiteral("无法读取文件：%1").arg(file_->errorString()));
    return data;
}

void CompoundFile::load() {
    header_ = read_at(0, 512);
    if (file_size_ < 512 || !has_signature(header_)) throw Failure(QStringLiteral("不是复合文档格式的文件"));
    const char* header = header_.constData();
    if (quint8(header[28]) != 0xFE || quint8(header[29]) != 0xFF) damaged("byte order");

    // Preposterous sector sizes are read as the usual ones, as other readers do.
    int sector_shift = u16_at(header + 30);
    int mini_shift = u16_at(header + 32);
    if (sector_shift > 20) sector_shift = 9;
    if (mini_shift > sector_shift) mini_shift = 6;
    // A sector must hold at least one 4-byte entry; with fewer bytes the DIFAT walk below would
    // find no link at the end of a sector.
    if (sector_shift < 2) damaged("sector size");
    sector_size_ = 1 << sector_shift;
    mini_sector_size_ = 1 << mini_shift;
    // The header fills the whole first sector when sectors are larger than it (4096-byte files).
    header_size_ = std::max<qsizetype>(512, sector_size_);
    const qint64 data_size = std::max<qint64>(0, file_size_ - header_size_);
    // Rounded up so that a cut-short last sector counts: 1088 bytes after the header make 3
    // sectors of 512, the last with 64 bytes.
    sector_count_ = (data_size + sector_size_ - 1) / sector_size_;
    owner_.assign(size_t(sector_count_), 0);
    mini_stream_cutoff_ = u32_at(header + 56);

    // DIFAT: 109 entries in the header, then a chain of DIFAT sectors whose last entry links on.
    std::vector<qint32> difat;
    difat.reserve(HEADER_DIFAT_ENTRIES);
    for (qsizetype i = 0; i < HEADER_DIFAT_ENTRIES; ++i) difat.push_back(i32_at(header + 76 + 4 * i));
    const qint32 first_difat = i32_at(header + 68);
    const qint32 difat_sector_count = i32_at(header + 72);
    // A zero count with an empty or zero first link means that the header's entries are all there
    // is; without this test a link of 0 would be read as sector 0.
    const bool no_difat_chain =
        difat_sector_count == 0 && (first_difat == END_OF_CHAIN || first_difat == FREE_SECTOR || first_difat == 0);
    if (!no_difat_chain) {
        qint32 sector = first_difat;
        while (sector != END_OF_CHAIN && sector != FREE_SECTOR && sector != DIFAT_SECTOR) {
            if (sector < 0 || sector >= sector_count_) damaged("DIFAT chain");
            claim(sector, OWNER_DIFAT);  // each sector once: the chain cannot loop
            read_full_sector_entries(sector, difat);
            // The last entry is the link, not a FAT sector: of the 128 entries in a 512-byte
            // sector 127 stay in the list.
            sector = difat.back();
            difat.pop_back();
        }
    }

    // FAT: the sectors the DIFAT lists, in order. Entries past the end of a truncated file are
    // passed over; a chain that needs them fails later.
    for (qint32 sector : difat) {
        if (sector == FREE_SECTOR || sector == END_OF_CHAIN) continue;
        if (sector >= sector_count_) continue;
        if (sector < 0) damaged("DIFAT entry");
        claim(sector, OWNER_FAT);
        // fat_ is indexed by sector number, so the order matters: with 512-byte sectors the first
        // table covers sectors 0 to 127, the second 128 to 255.
        read_full_sector_entries(sector, fat_);
    }

    // Comes last because the directory's own chain is followed through fat_.
    read_directory();
}

qint64 CompoundFile::sector_offset(qint32 sector) const {
    return header_size_ + qint64(sector) * sector_size_;
}

void CompoundFile::read_full_sector_entries(qint32 sector, std::vector<qint32>& out) const {
    const qint64 offset = sector_offset(sector);
    if (offset + sector_size_ > file_size_) damaged("truncated table sector");
    const QByteArray data = read_at(offset, sector_size_);
    const char* p = data.constData();
    for (int i = 0; i < sector_size_ / 4; ++i) out.push_back(i32_at(p + 4 * i));
}

qint32 CompoundFile::next_sector(qint32 sector) const {
    if (sector < 0 || size_t(sector) >= fat_.size()) damaged("FAT entry");
    return fat_[size_t(sector)];
}

void CompoundFile::claim(qint32 sector, qint32 owner) {
    // The index is not checked here; each caller has compared the sector with sector_count_ first.
    qint32& current = owner_[size_t(sector)];
    // A stream that is read again finds its own sectors; any other overlap is damage or a loop.
    if (current != 0 && !(current == owner && owner >= FIRST_STREAM_OWNER)) damaged("sector used twice");
    current = owner;
}

std::vector<qint32> CompoundFile::follow_fat_chain(qint32 start, std::optional<quint64> size, qint32 owner, bool exact) {
    std::vector<qint32> sectors;
    // Every sector is claimed on first use, so a walk visits each sector of the file at most once;
    // a repeated read of the same stream is bounded by its length instead.
    const qint64 limit =
        exact ? qint64((*size + quint64(sector_size_) - 1) / quint64(sector_size_)) : sector_count_;
    // With exact, size must be set; 1000 bytes in 512-byte sectors need exactly 2. Without it, the
    // chain may have any length the file allows.
    qint64 found = 0;
    qint32 sector = start;
    while (sector >= 0) {
        if (sector >= sector_count_) damaged("sector beyond the end of the file");
        if (++found > limit) damaged("chain longer than its stream");
        claim(sector, owner);
        sectors.push_back(sector);
        sector = next_sector(sector);
    }
    // Any other negative marker inside a chain is damage; a start of END_OF_CHAIN gives an empty
    // list.
    if (sector != END_OF_CHAIN) damaged("chain end");
    if (exact && found != limit) damaged("chain shorter than its stream");
    return sectors;
}

QByteArray CompoundFile::read_sectors(const std::vector<qint32>& sectors, std::optional<quint64> size) const {
    QByteArray result;
    quint64 to_do = size.value_or(0);
    // Limited by the file's size, so that a false size in the directory cannot ask for huge
    // memory.
    if (size) result.reserve(qsizetype(std::min<quint64>(*size, quint64(file_size_))));
    std::size_t i = 0;
    while (i < sectors.size() && (!size || to_do > 0)) {
        // A run of consecutive sectors is read at once.
        std::size_t j = i + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && qint64(j - i) * sector_size_ < READ_RUN_BYTES) ++j;
        const QByteArray data = read_at(sector_offset(sectors[i]), qint64(j - i) * sector_size_);
        for (std::size_t k = i; k < j; ++k) {
            // Near the end of the file data can be shorter than the run, so both cuts are clamped
            // and a sector that was not read adds nothing.
            const QByteArrayView piece = QByteArrayView(data).sliced(
                std::min<qsizetype>(data.size(), qsizetype(k - i) * sector_size_));
            const QByteArrayView sector_data = piece.first(std::min<qsizetype>(piece.size(), sector_size_));
            if (size) {
                const quint64 grab = std::min<quint64>(quint64(sector_size_), to_do);
                result.append(sector_data.first(std::min<qsizetype>(sector_data.size(), qsizetype(grab))));
                // Lowered by the wanted amount even when the sector held less, so the result can
                // be shorter than size.
                to_do -= grab;
            } else {
                result.append(sector_data);
            }
        }
        i = j;
    }
    return result;
}

void CompoundFile::read_directory() {
    const char* header = header_.constData();
    // Read sector by sector: only the entries are kept.
    const std::vector<qint32> sectors = follow_fat_chain(i32_at(header + 48), std::nullopt, OWNER_DIRECTORY, false);
    if (qint64(sectors.size()) * sector_size_ / DIRECTORY_ENTRY_SIZE > MAX_DIRECTORY_ENTRIES)
        damaged("directory too large");
    QByteArray directory;
    for (std::size_t s = 0; s < sectors.size(); ++s) {
        directory += read_sectors({sectors[s]}, std::nullopt);
        // Sectors smaller than 128 bytes hold only part of an entry; the remainder waits in
        // directory for the next sector.
        const qsizetype complete = directory.size() / DIRECTORY_ENTRY_SIZE;
        for (qsizetype i = 0; i < complete; ++i) {
            const char* p = directory.constData() + i * DIRECTORY_ENTRY_SIZE;
            Entry entry;
            const int name_bytes = u16_at(p + 64);
            // The stored length counts bytes and includes the terminator: 22 bytes are 11 units,
            // so 10 characters. The clamp turns a length of 0 into an empty name and keeps reads
            // inside the 64-byte field.
            const int units = std::clamp(name_bytes / 2 - 1, 0, 32);
            entry.name.resize(units);
            for (int u = 0; u < units; ++u) entry.name[u] = QChar(u16_at(p + 2 * u));
            entry.type = quint8(p[66]);
            entry.left = i32_at(p + 68);
            entry.right = i32_at(p + 72);
            entry.child = i32_at(p + 76);
            entry.start = i32_at(p + 116);
            entry.size = u32_at(p + 120);
            // Only the 4096-byte format keeps the high half of the size; older writers leave junk there.
            if (sector_size_ == 4096) entry.size |= quint64(u32_at(p + 124)) << 32;
            entries_.push_back(std::move(entry));
        }
        directory.remove(0, complete * DIRECTORY_ENTRY_SIZE);
    }
    if (entries_.empty()) damaged("empty directory");
    if (entries_[0].type != TYPE_ROOT) damaged("root entry");

    // Walk the whole tree (siblings in order, storages into their children); every entry may be
    // reached once, so a looping tree is refused.
    std::vector<bool> visited(entries_.size(), false);
    struct Frame {
        qint32 storage;
        qint32 node;
        bool expanded;
    };
    // An explicit stack, so that a deeply nested tree cannot exhaust the call stack. Each node is
    // pushed twice: first to expand its siblings, then, with expanded set, to be recorded between
    // them.
    std::vector<Frame> stack;
    visited[0] = true;
    stack.push_back({0, entries_[0].child, false});
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.node < 0) continue;
        if (size_t(frame.node) >= entries_.size()) damaged("directory link");
        const Entry& entry = entries_[size_t(frame.node)];
        if (!frame.expanded) {
            if (visited[size_t(frame.node)]) damaged("directory loop");
            visited[size_t(frame.node)] = true;
            // In order: left siblings, this entry, right siblings.
            stack.push_back({frame.storage, entry.right, false});
            stack.push_back({frame.storage, frame.node, true});
            stack.push_back({frame.storage, entry.left, false});
            continue;
        }
        // Storage 0 is the root, so only its direct children can be found by name; deeper entries
        // are walked just to check the links.
        if (frame.storage == 0) root_children_.push_back(frame.node);
        if (entry.type == TYPE_STORAGE) stack.push_back({frame.node, entry.child, false});
    }
    const Entry& root = entries_[0];
    if (root.start >= 0 && root.size > 0) {
        // The mini stream's bytes are read when a stream in it is: only its sectors are noted.
        const std::vector<qint32> sectors = follow_fat_chain(root.start, root.size, OWNER_MINI_STREAM, false);
        quint64 to_do = root.size;
        for (std::size_t i = 0; i < sectors.size() && to_do > 0; ++i) {
            const qint64 in_file = std::min<qint64>(sector_size_, file_size_ - sector_offset(sectors[i]));
            const quint64 grab = std::min<quint64>(quint64(sector_size_), to_do);
            to_do -= grab;
            const qint64 held = std::min<qint64>(in_file, qint64(grab));
            // True only when the file's end cuts the sector, not when the stream's size does. Just
            // the last sector of the file can be cut, but it may stand anywhere in the chain,
            // hence the noted position.
            if (held < sector_size_ && in_file < sector_size_) {
                mini_partial_ = qsizetype(mini_sectors_.size());
                mini_partial_size_ = held;
            }
            mini_sectors_.push_back(sectors[i]);
            mini_stream_size_ += held;
        }
        qint32 sector = i32_at(header + 60);
        qint32 remaining = i32_at(header + 64);
        while (sector >= 0 && remaining > 0) {
            if (sector >= sector_count_) damaged("mini FAT beyond the end of the file");
            claim(sector, OWNER_MINI_FAT);
            --remaining;
            read_full_sector_entries(sector, mini_fat_);
            sector = next_sector(sector);
        }
        if (remaining != 0 || sector != END_OF_CHAIN) damaged("mini FAT chain");
    }
}

QStringList CompoundFile::root_entry_names() const {
    QStringList names;
    for (qint32 index : root_children_) names.append(entries_[size_t(index)].name);
    return names;
}

QByteArray CompoundFile::read_mini_stream(qint64 offset, qint64 length) const {
    QByteArray result;
    length = std::min(length, mini_stream_size_ - offset);
    while (length > 0) {
        // Sectors before the cut-short one (if any) are whole, and so are those after it but the last.
        qsizetype index;
        qint64 within;
        const qint64 partial_start = mini_partial_ < 0 ? -1 : qint64(mini_partial_) * sector_size_;
        if (mini_partial_ < 0 || offset < partial_start) {
            index = qsizetype(offset / sector_size_);
            within = offset % sector_size_;
        } else if (offset < partial_start + mini_partial_size_) {
            index = mini_partial_;
            within = offset - partial_start;
        } else {
            // With 512-byte sectors, the cut one at index 2 holding 300 bytes, offset 1400 lies
            // 1400 - 1024 - 300 = 76 bytes behind it: index 3, byte 76.
            const qint64 after = offset - partial_start - mini_partial_size_;
            index = mini_partial_ + 1 + qsizetype(after / sector_size_);
            within = after % sector_size_;
        }
        const qint64 held = index == mini_partial_ ? mini_partial_size_ : sector_size_;
        const qint64 n = std::min(length, held - within);
        const QByteArray data = read_at(sector_offset(mini_sectors_[size_t(index)]) + within, n);
        if (data.size() != n) damaged("mini stream");
        result += data;
        offset += n;
        length -= n;
    }
    return result;
}

QByteArray CompoundFile::read_mini_chain(qint32 start, quint64 size) const {
    QByteArray result;
    result.reserve(qsizetype(std::min<quint64>(size, quint64(mini_stream_size_))));
    quint64 to_do = size;
    // Mini sectors have no entry in owner_, so loops are caught by this list, made anew for each
    // read.
    std::vector<bool> visited(mini_fat_.size(), false);
    qint32 sector = start;
    while (sector >= 0) {
        if (size_t(sector) >= mini_fat_.size()) damaged("mini FAT entry");
        if (visited[size_t(sector)]) damaged("mini stream loop");
        visited[size_t(sector)] = true;
        // Falls to 0 once size is reached; the rest of the chain is still walked to check its end.
        const quint64 grab = std::min<quint64>(quint64(mini_sector_size_), to_do);
        const qsizetype offset = qsizetype(sector) * mini_sector_size_;
        // A mini sector past the end of the mini stream contributes nothing.
        if (grab > 0 && offset < mini_stream_size_) result.append(read_mini_stream(offset, qint64(grab)));
        to_do -= grab;
        sector = mini_fat_[size_t(sector)];
    }
    if (sector != END_OF_CHAIN) damaged("mini chain end");
    return result;
}

std::optional<QByteArray> CompoundFile::read_root_stream(const QString& name) {
    // Names are compared without regard to case and the first match decides; an unknown name gives
    // nullopt, while a storage of that name throws.
    for (qint32 index : root_children_) {
        const Entry& entry = entries_[size_t(index)];
        if (entry.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (entry.type != TYPE_STREAM) damaged("entry is not a stream");
        // Checked before the size is used for rounding and reserving; load() has made sure that
        // the file has at least 512 bytes.
        if (entry.size > quint64(file_size_ - 512)) damaged("stream larger than the file");
        // With a cutoff of 4096, a stream of 4096 bytes lies in ordinary sectors and one of 4095
        // in the mini stream.
        if (entry.size >= mini_stream_cutoff_) {
            if (entry.start < 0) damaged("stream start");
            // The owner is the same at each read, so a second read of the stream passes claim().
            return read_sectors(follow_fat_chain(entry.start, entry.size, FIRST_STREAM_OWNER + index, true), entry.size);
        }
        return read_mini_chain(entry.start, entry.size);
    }
    return std::nullopt;
}

}  // namespace veskar::formats
