/*
 * Streams an index body to disk behind a blank 64-byte header that is filled in last, and reads
 * such a file back from a memory map. The writer buffers, counts and hashes the pieces as they
 * pass, and commit() seals them with the key they belong to. The reader checks header, key, size
 * and body hash in open() before it hands out a single piece. It then moves one position forward
 * through the body, so its calls must mirror the writer's in order, type and alignment.
 */
#include "app/search/index_file.h"

#include "app/platform/platform.h"
#include "app/utils/background.h"

#include <QThread>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace veskar::search {
namespace {

constexpr char MAGIC[8] = {'V', 'S', 'K', 'I', 'N', 'D', 'E', 'X'};
// Raised whenever the body's layout changes: a file of another version is built again, not read.
constexpr std::uint32_t FORMAT_VERSION = 3;
constexpr std::uint64_t PRIME1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t PRIME2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::size_t BUFFER_BYTES = std::size_t(1) << 20;
// Writer and reader must cut the body at the same places, because the stored hash is a hash of the
// part hashes. Changing this size makes every existing file fail the body check.
constexpr std::size_t PART_BYTES = std::size_t(16) << 20;

// The header, as written at the file's start (little-endian fields, as the machine writes them:
// a file moved to a machine of the other order fails its checks and is built again).
struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t header_bytes;
    std::int64_t generation;
    std::uint64_t body_bytes;
    std::uint64_t body_hash;
    std::uint64_t catalogue_hash;
    std::uint64_t reserved;
    std::uint64_t header_hash;  // of everything above
};
// The fields add up to 64 bytes without padding, so header_hash covers the 56 bytes before it with
// no undefined gaps, and the body starts on a multiple of 8.
static_assert(sizeof(Header) == IndexFileReader::HEADER_BYTES);

// Copies instead of casting, since callers may hash data that is not aligned to 8 bytes.
std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t catalogue_hash(const QString& id) {
    const QByteArray bytes = id.toUtf8();
    return hash_bytes(bytes.constData(), std::size_t(bytes.size()));
}

std::uint64_t header_hash(const Header& header) { return hash_bytes(&header, offsetof(Header, header_hash)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// BodyHash

void BodyHash::block(const unsigned char* p) {
    // The multiplier is odd, so each step can be reversed modulo 2^64: two different words in the
    // same place can't leave a lane with the same value.
    for (int i = 0; i < 8; ++i) lanes_[i] = (lanes_[i] + load64(p + 8 * i)) * PRIME1;
}

// Bytes left over from one call wait in pending_ until 64 are together, so the result depends on
// the byte sequence alone and not on how calls split it: 40 and 40 bytes hash like one call with
// 80.
void BodyHash::add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += bytes;
    if (pending_bytes_ > 0) {
        const std::size_t take = std::min(bytes, sizeof pending_ - pending_bytes_);
        std::memcpy(pending_ + pending_bytes_, p, take);
        pending_bytes_ += take;
        p += take;
        bytes -= take;
        if (pending_bytes_ < sizeof pending_) return;
        block(pending_);
        pending_bytes_ = 0;
    }
    for (; bytes >= sizeof pending_; p += sizeof pending_, bytes -= sizeof pending_) block(p);
    std::memcpy(pending_, p, bytes);
    pending_bytes_ = bytes;
}

// Leaves the state alone, so more bytes may be added afterwards. The total length goes in first,
// then the lanes in order, then the tail that never filled a block; bytes of pending_ beyond
// pending_bytes_ are stale and stay out.
std::uint64_t BodyHash::value() const {
    std::uint64_t h = total_ * PRIME2;
    for (const std::uint64_t lane : lanes_) h = std::rotl((h ^ lane) * PRIME2, 29) * PRIME1;
    for (std::size_t i = 0; i < pending_bytes_; ++i) h = std::rotl(h ^ (pending_[i] * PRIME2), 11) * PRIME1;
    h ^= h >> 33;
    h *= PRIME2;
    h ^= h >> 29;
    return h;
}

std::uint64_t hash_bytes(const void* data, std::size_t bytes) {
    BodyHash hash;
    hash.add(data, bytes);
    return hash.value();
}

// ---------------------------------------------------------------------------------------------
// Writing

IndexFileWriter::IndexFileWriter(const QString& path) : file_(path) {
    // The file holds text copied out of private files, as the catalogue does: for the owner alone.
    ok_ = file_.open(QIODevice::WriteOnly) &&
          file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Holds the header's place until commit(). Its 64 bytes are not counted in written_, so
    // positions and alignment start at the body.
    const Header blank{};
    if (ok_) ok_ = file_.write(reinterpret_cast<const char*>(&blank), sizeof blank) == qint64(sizeof blank);
    buffer_.reserve(BUFFER_BYTES);
}

// Still open here means that commit() was not reached or gave up early; the new file is dropped
// and the old one stays.
IndexFileWriter::~IndexFileWriter() {
    if (file_.isOpen()) file_.cancelWriting();
}

// Once ok_ is false nothing more is written, but the buffer is still emptied, so callers can go on
// and learn of the failure from commit().
void IndexFileWriter::flush_buffer() {
    if (ok_ && !buffer_.empty()) ok_ = file_.write(buffer_.data(), qint64(buffer_.size())) == qint64(buffer_.size());
    buffer_.clear();
}

// Cuts at every 16 MiB of body, whatever the size of the pieces. A 40 MiB body stores two hashes
// here, and commit() adds the one for the last 8 MiB.
void IndexFileWriter::hash(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t take = std::min(size, PART_BYTES - part_filled_);
        part_.add(data, take);
        part_filled_ += take;
        data += take;
        size -= take;
        if (part_filled_ == PART_BYTES) {
            part_hashes_.push_back(part_.value());
            part_ = BodyHash();
            part_filled_ = 0;
        }
    }
}

void IndexFileWriter::bytes(const void* data, std::size_t size) {
    if (size == 0) return;
    hash(static_cast<const char*>(data), size);
    written_ += size;
    // Large pieces skip the buffer; what is already buffered has to go out first to keep the body
    // in order.
    if (size >= BUFFER_BYTES) {
        flush_buffer();
        if (ok_) ok_ = file_.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
        return;
    }
    if (buffer_.size() + size > BUFFER_BYTES) flush_buffer();
    buffer_.append(static_cast<const char*>(data), size);
}

void IndexFileWriter::text(std::string_view bytes_of_text) {
    u64(bytes_of_text.size());
    bytes(bytes_of_text.data(), bytes_of_text.size());
}

// The stored length counts UTF-16 units, not bytes, which is what IndexFileReader::text() expects.
void IndexFileWriter::text(const QString& text) {
    u64(std::uint64_t(text.size()));
    bytes(text.constData(), std::size_t(text.size()) * sizeof(QChar));
}

// The zeros are part of the body, hashed and counted: at position 13 three of them lead to 16.
void IndexFileWriter::align() {
    static constexpr char zeros[8] = {};
    if (written_ % 8) bytes(zeros, 8 - written_ % 8);
}

// Call it once, after the last piece: it closes the unfinished part and needs the final written_.
bool IndexFileWriter::commit(const IndexFileKey& key) {
    flush_buffer();
    if (!ok_) return false;
    Header header{};
    std::memcpy(header.magic, MAGIC, sizeof MAGIC);
    header.version = FORMAT_VERSION;
    header.header_bytes = sizeof(Header);
    header.generation = key.generation;
    header.body_bytes = written_;
    if (part_filled_ > 0) part_hashes_.push_back(part_.value());
    header.body_hash = hash_bytes(part_hashes_.data(), part_hashes_.size() * 8);
    header.catalogue_hash = catalogue_hash(key.catalogue_id);
    // Must come after all other fields are set, since it covers them.
    header.header_hash = header_hash(header);
    if (!file_.seek(0) || file_.write(reinterpret_cast<const char*>(&header), sizeof header) != qint64(sizeof header))
        return false;
    // QSaveFile syncs the new file to disk before it takes the old one's place.
    if (!file_.commit()) return false;
    platform::restrict_to_owner(file_.fileName());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

std::unique_ptr<IndexFileReader> IndexFileReader::open(const QString& path, const IndexFileKey& key, QString* why) {
    const auto refuse = [why](const char* reason) -> std::unique_ptr<IndexFileReader> {
        if (why) *why = QString::fromLatin1(reason);
        return nullptr;
    };
    std::unique_ptr<IndexFileReader> reader(new IndexFileReader);
    reader->file_.setFileName(path);
    if (!reader->file_.open(QIODevice::ReadOnly)) return refuse("missing");
    const qint64 size = reader->file_.size();
    if (size < qint64(HEADER_BYTES)) return refuse("short");
    Header header;
    if (reader->file_.read(reinterpret_cast<char*>(&header), sizeof header) != qint64(sizeof header)) return refuse("unreadable");
    if (std::memcmp(header.magic, MAGIC, sizeof MAGIC) != 0) return refuse("not an index file");
    // Checked before any other field is used, so a damaged version or generation is reported as
    // damage and not as a mismatch.
    if (header.header_hash != header_hash(header)) return refuse("damaged header");
    if (header.version != FORMAT_VERSION || header.header_bytes != sizeof(Header)) return refuse("another version");
    if (header.catalogue_hash != catalogue_hash(key.catalogue_id)) return refuse("another catalogue");
    if (header.generation != key.generation) return refuse("stale");
    // The size is at least HEADER_BYTES by now, so the subtraction can't wrap. Bytes missing or
    // added at the end are both refused.
    if (header.body_bytes != std::uint64_t(size) - HEADER_BYTES) return refuse("wrong size");
    uchar* map = reader->file_.map(0, size);
    if (!map) return refuse("cannot map");
    reader->body_ = map + HEADER_BYTES;
    reader->size_ = std::size_t(header.body_bytes);
    if (body_hash(reader->body_, reader->size_) != header.body_hash) return refuse("damaged body");
    return reader;
}

std::uint64_t IndexFileReader::body_hash(const unsigned char* body, std::size_t size) {
    // The parts on every processor at once: reading a large file's pages is most of a start.
    const std::size_t parts = (size + PART_BYTES - 1) / PART_BYTES;
    std::vector<std::uint64_t> hashes(parts);
    // Each thread takes every step-th part and writes only its own elements of hashes, so no lock
    // is needed. With 3 parts and 2 threads the caller hashes parts 0 and 2, the helper part 1.
    const auto hash_parts = [&](std::size_t first, std::size_t step) {
        for (std::size_t p = first; p < parts; p += step) {
            const std::size_t bytes = std::min(PART_BYTES, size - p * PART_BYTES);
            platform::map_ahead(body + p * PART_BYTES, bytes);
            hashes[p] = hash_bytes(body + p * PART_BYTES, bytes);
        }
    };
    // Never more threads than parts, and at least one, even for an empty body.
    const std::size_t threads = std::clamp<std::size_t>(std::size_t(QThread::idealThreadCount()), 1, std::max<std::size_t>(parts, 1));
    std::vector<background::Task<void>> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.push_back(background::Pool::shared().run([&hash_parts, t, threads] { hash_parts(t, threads); }));
    hash_parts(0, threads);
    // The helpers hold references to locals of this function, so all of them have to finish before
    // hashes is read or the function returns.
    for (background::Task<void>& helper : helpers) helper.get();
    return hash_bytes(hashes.data(), hashes.size() * 8);
}

IndexFileReader::~IndexFileReader() = default;  // the map goes with the file

// position_ never passes size_, so the subtraction can't wrap, whereas position_ + size could. The
// pointer leads into the map and is valid as long as the reader is.
const unsigned char* IndexFileReader::take(std::size_t size) {
    if (size > size_ - position_) throw DamagedIndexFile("index file ends early");
    const unsigned char* p = body_ + position_;
    position_ += size;
    return p;
}

// Divides rather than multiplies: 2^61 items of 8 bytes would wrap to 0 bytes and pass. Callers
// can then allocate for the count without asking for more than the file holds.
std::size_t IndexFileReader::count(std::size_t item_bytes) {
    const std::uint64_t n = u64();
    if (item_bytes > 0 && n > (size_ - position_) / item_bytes) throw DamagedIndexFile("index file count too large");
    return std::size_t(n);
}

std::string_view IndexFileReader::text_bytes() {
    const std::size_t n = count(1);
    return std::string_view(reinterpret_cast<const char*>(take(n)), n);
}

QString IndexFileReader::text() {
    const std::size_t n = count(sizeof(QChar));
    QString out(qsizetype(n), Qt::Uninitialized);
    if (n) std::memcpy(out.data(), take(n * sizeof(QChar)), n * sizeof(QChar));
    return out;
}

// Has to be called wherever the writer aligned, or every later read is shifted. Throws when the
// body ends inside the padding.
void IndexFileReader::align() {
    // Positions count from the body's start, which lies 64 bytes into a page-aligned map.
    if (position_ % 8) take(8 - position_ % 8);
}

}  // namespace veskar::search
