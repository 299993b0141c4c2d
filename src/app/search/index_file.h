#pragma once

// The search index kept on disk beside the catalogue, so that a start answers its first search
// without reading the whole catalogue again. The file holds the index's stores as they are in
// memory; its large parts (the folded text, the posting lists) are read in place from a memory
// map rather than copied.
//
// A file is used only for the catalogue state it was written from: its header names the
// catalogue (the random id kept in the catalogue) and the generation the catalogue's triggers
// advance with every write to the file tables, and a checksum covers the whole body. Anything
// that does not match (another format version, generation or catalogue, a short file, a changed
// byte) makes the file useless: the index is read from the catalogue instead and written again.
// The file only repeats what the catalogue holds; deleting it loses nothing.

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::search {

// Raised when a file's body does not have the shape its writer gave it.
struct DamagedIndexFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A fast 64-bit hash over bytes given in any pieces, for finding damage rather than resisting an
// attacker: eight independent lanes, one multiplication per 8 bytes, each step one-to-one, so that
// any single changed word changes the result.
class BodyHash {
public:
    void add(const void* data, std::size_t bytes);
    std::uint64_t value() const;

private:
    void block(const unsigned char* p);
    std::uint64_t lanes_[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char pending_[64] = {};
    std::size_t pending_bytes_ = 0;
    std::uint64_t total_ = 0;
};

std::uint64_t hash_bytes(const void* data, std::size_t bytes);

// What a file must match to be used.
struct IndexFileKey {
    std::int64_t generation = 0;
    QString catalogue_id;
};

// Writes the body piece by piece behind a fixed-size header, then the header, then puts the file
// in place of the old one in one step (a crash leaves the old file or the new one, never a mix).
class IndexFileWriter {
public:
    explicit IndexFileWriter(const QString& path);
    ~IndexFileWriter();
    IndexFileWriter(const IndexFileWriter&) = delete;
    IndexFileWriter& operator=(const IndexFileWriter&) = delete;

    void bytes(const void* data, std::size_t size);
    template <typename T>
    void value(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    void u32(std::uint32_t v) { value(v); }
    void u64(std::uint64_t v) { value(v); }
    void text(std::string_view bytes_of_text);
    void text(const QString& text);
    template <typename T>
    void array(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        u64(values.size());
        align();
        bytes(values.data(), values.size() * sizeof(T));
    }
    // Pads the body to a multiple of 8 bytes, so that what follows can be read in place.
    void align();
    std::uint64_t position() const { return written_; }

    // False (and nothing replaced) when the file could not be written.
    bool commit(const IndexFileKey& key);

private:
    void flush_buffer();

    void hash(const char* data, std::size_t size);

    QSaveFile file_;
    bool ok_ = true;
    std::string buffer_;
    std::uint64_t written_ = 0;
    // The body is hashed in parts of a fixed size, which a reader checks on several threads.
    BodyHash part_;
    std::size_t part_filled_ = 0;
    std::vector<std::uint64_t> part_hashes_;
};

// A file checked and mapped, its body read front to back.
class IndexFileReader {
public:
    // Null when the file is missing, unreadable or does not match the key (`why` says which).
    static std::unique_ptr<IndexFileReader> open(const QString& path, const IndexFileKey& key, QString* why);
    ~IndexFileReader();
    IndexFileReader(const IndexFileReader&) = delete;
    IndexFileReader& operator=(const IndexFileReader&) = delete;

    const unsigned char* take(std::size_t size);
    template <typename T>
    T value() {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::uint64_t u64() { return value<std::uint64_t>(); }
    // A count of items of `item_bytes` that the rest of the body can hold.
    std::size_t count(std::size_t item_bytes);
    std::string_view text_bytes();
    QString text();
    template <typename T>
    std::vector<T> array() {
        const std::size_t n = count(sizeof(T));
        align();
        std::vector<T> values(n);
        if (n) std::memcpy(values.data(), take(n * sizeof(T)), n * sizeof(T));
        return values;
    }
    // Items of an array read in place (the map outlives every reader of them).
    template <typename T>
    const T* in_place(std::size_t n) {
        align();
        return reinterpret_cast<const T*>(take(n * sizeof(T)));
    }
    void align();
    bool at_end() const { return position_ == size_; }
    std::uint64_t file_size() const { return size_ + HEADER_BYTES; }

    static constexpr std::size_t HEADER_BYTES = 64;

private:
    IndexFileReader() = default;
    static std::uint64_t body_hash(const unsigned char* body, std::size_t size);

    QFile file_;
    const unsigned char* body_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
};

}  // namespace veskar::search
