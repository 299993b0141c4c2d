#pragma once

// ZIP archives over libzip. Reading is bounded: a member is never read past a byte cap, whatever
// size its header declares, so a hostile archive cannot exhaust memory.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace veskar::formats {

class ZipReader {
public:
    // Largest member read by default (bytes of uncompressed data).
    static constexpr qint64 DEFAULT_MEMBER_CAP = 256LL * 1024 * 1024;

    // Opens an archive file; throws veskar::Failure when it is missing or not a ZIP archive.
    explicit ZipReader(const QString& path);
    // Opens an archive held in memory (the bytes must outlive the reader).
    explicit ZipReader(const QByteArray& bytes);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Member names in archive order (folders included, as stored).
    QStringList names() const;
    // Index of the member with exactly this name, or -1.
    qint64 find(const QString& name) const;
    // Index of the member whose name equals this one ignoring ASCII letter case, or -1 (an exact
    // match wins).
    qint64 find_case_insensitive(const QString& name) const;

    // The whole member; throws veskar::Failure when it is missing, damaged, encrypted or larger
    // than cap.
    QByteArray read(const QString& name, qint64 cap = DEFAULT_MEMBER_CAP) const;
    QByteArray read(qint64 index, qint64 cap = DEFAULT_MEMBER_CAP) const;

    // Streams a member: calls sink with successive chunks; sink returns false to stop early.
    // Throws veskar::Failure on a damaged member or past cap.
    template <typename Sink>
    void stream(qint64 index, Sink&& sink, qint64 cap = DEFAULT_MEMBER_CAP) const;

    class MemberStream;
    // A member opened for sequential reading (for XML readers that pull data); throws
    // veskar::Failure when it is missing.
    std::unique_ptr<MemberStream> open(qint64 index, qint64 cap = DEFAULT_MEMBER_CAP) const;
    std::unique_ptr<MemberStream> open(const QString& name, qint64 cap = DEFAULT_MEMBER_CAP) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class MemberStream;
};

// Sequential reading of one member with the byte cap enforced.
class ZipReader::MemberStream {
public:
    ~MemberStream();
    // Reads up to max bytes; an empty result means the end. Throws past the cap or on damage.
    QByteArray read_chunk(qint64 max = 64 * 1024);

private:
    friend class ZipReader;
    MemberStream(void* file, qint64 cap, QString name);
    void* file_;
    qint64 cap_;
    qint64 total_ = 0;
    QString name_;
};

template <typename Sink>
void ZipReader::stream(qint64 index, Sink&& sink, qint64 cap) const {
    auto member = open(index, cap);
    for (;;) {
        const QByteArray chunk = member->read_chunk();
        if (chunk.isEmpty()) return;
        if (!sink(chunk)) return;
    }
}

// Writes a new archive with Deflate-compressed members, in the order added.
class ZipWriter {
public:
    // Throws veskar::Failure when the file cannot be created.
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const QString& name, const QByteArray& data);
    // Writes the archive to disk; throws veskar::Failure on error. Called by the destructor if
    // not called before (errors are then ignored).
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veskar::formats
