#pragma once

// Reader for compound files, the container of legacy Office documents (a small FAT file system
// inside one file), held wholly in memory. Every table and chain is checked against the file: a
// sector may serve one structure only and every chain must end properly, so a damaged or hostile
// file ends in a failure, never in a loop, a crash or an unbounded allocation.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace veskar::formats {

class CompoundFile {
public:
    // True when the bytes start with the compound file signature.
    static bool has_signature(const QByteArray& bytes);

    // Reads the header, the allocation tables, the directory and the mini stream. Throws
    // veskar::Failure when the bytes are not a compound file or one of these is damaged.
    explicit CompoundFile(QByteArray bytes);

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

    qsizetype sector_offset(qint32 sector) const;
    QByteArray read_sector(qint32 sector) const;  // clipped at the end of the file
    void read_full_sector_entries(qint32 sector, std::vector<qint32>& out) const;
    qint32 next_sector(qint32 sector) const;
    void claim(qint32 sector, qint32 owner);
    // Follows a FAT chain; with size, takes at most that many bytes; exact requires the chain to
    // have just the number of sectors the size needs.
    QByteArray read_fat_chain(qint32 start, std::optional<quint64> size, qint32 owner, bool exact);
    void read_directory();
    QByteArray read_mini_chain(qint32 start, quint64 size) const;

    QByteArray bytes_;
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
    QByteArray mini_stream_;
};

}  // namespace veskar::formats
