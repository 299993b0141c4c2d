#pragma once

// Reader for compound files, the container of legacy Office documents (a small FAT file system
// inside one file), held in memory or read from a file on demand: then only the header, the
// allocation tables, the directory and the streams asked for are read, never the whole file. Every
// table and chain is checked against the file: a sector may serve one structure only and every
// chain must end properly, so a damaged or hostile file ends in a failure, never in a loop, a
// crash or an unbounded allocation.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QFile;

namespace veskar::formats {

class CompoundFile {
public:
    // True when the bytes start with the compound file signature.
    static bool has_signature(const QByteArray& bytes);

    // A directory of more entries is refused (real files have a few dozen to a few thousand).
    static constexpr qsizetype MAX_DIRECTORY_ENTRIES = 1 << 18;

    // Reads the header, the allocation tables, the directory and the mini stream's sector chain.
    // Throws veskar::Failure when the bytes are not a compound file or one of these is damaged.
    explicit CompoundFile(QByteArray bytes);
    // The same from an open file, which the reader keeps and reads from as needed; a failure to
    // read it is a veskar::Failure as well.
    explicit CompoundFile(std::unique_ptr<QFile> file);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Names of the entries directly under the root storage, in directory order.
    QStringList root_entry_names() const;

    // Contents of the stream directly under the root whose name equals name ignoring letter
    // case, or nullopt when there is none. Throws veskar::Failure when that entry is not a stream
    // or its chain is damaged.
    std::optional<QByteArray> read_root_stream(const QString& name);

private:
    struct Entry {
        QString name;
        quint8 type = 0;
        qint32 left = -1;
        qint32 right = -1;
        qint32 child = -1;
        qint32 start = -2;
        quint64 size = 0;
    };

    void load();
    // Bytes of the file, clipped at its end.
    QByteArray read_at(qint64 offset, qint64 length) const;
    qint64 sector_offset(qint32 sector) const;
    void read_full_sector_entries(qint32 sector, std::vector<qint32>& out) const;
    qint32 next_sector(qint32 sector) const;
    void claim(qint32 sector, qint32 owner);
    // Follows a FAT chain and gives its sectors; exact requires the chain to have just the number
    // of sectors that size needs.
    std::vector<qint32> follow_fat_chain(qint32 start, std::optional<quint64> size, qint32 owner, bool exact);
    // The sectors' contents, each clipped at the end of the file; with size, at most that many
    // bytes, taken sector by sector (a sector clipped at the end of the file gives less).
    QByteArray read_sectors(const std::vector<qint32>& sectors, std::optional<quint64> size) const;
    void read_directory();
    // Bytes of the mini stream (the root entry's stream) from offset, clipped at its end.
    QByteArray read_mini_stream(qint64 offset, qint64 length) const;
    QByteArray read_mini_chain(qint32 start, quint64 size) const;

    QByteArray bytes_;                // the file, when held in memory
    std::unique_ptr<QFile> file_;     // or the file read on demand
    qint64 file_size_ = 0;
    QByteArray header_;
    int sector_size_ = 512;
    int mini_sector_size_ = 64;
    qsizetype header_size_ = 512;
    qint64 sector_count_ = 0;
    quint32 mini_stream_cutoff_ = 4096;
    std::vector<qint32> fat_;
    std::vector<qint32> mini_fat_;
    std::vector<qint32> owner_;  // per sector: 0 free, otherwise the structure that uses it
    std::vector<Entry> entries_;
    std::vector<qint32> root_children_;
    // The mini stream: the sectors of the root entry's chain that hold its bytes. Each holds a
    // whole sector, except the last sector of a file whose end is cut short (partial_) and the
    // last one of the stream.
    std::vector<qint32> mini_sectors_;
    qsizetype mini_partial_ = -1;
    qint64 mini_partial_size_ = 0;
    qint64 mini_stream_size_ = 0;
};

}  // namespace veskar::formats
