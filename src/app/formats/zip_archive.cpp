/*
 * Wraps libzip handles for reading and writing ZIP archives and turns the libzip errors it checks
 * into thrown failures. Opening an archive for reading lists its member names once; lookups work
 * on that list, and a position in it is the libzip index used to open a member. Whole-member reads
 * pull chunks through the same stream object that callers can hold themselves, so the byte cap is
 * enforced in one place. Writing only queues members: their data is compressed and reaches the
 * disk when the archive is closed.
 */
#include "app/formats/zip_archive.h"

#include "app/utils/errors.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <list>

namespace veskar::formats {
namespace {

QString zip_error_text(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

Failure archive_failure(const QString& what) { return Failure(QStringLiteral("ZIP: %1").arg(what)); }

zip_t* open_archive(const QString& path, int flags) {
    int code = 0;
#ifdef Q_OS_WIN
    const QByteArray name = QDir::toNativeSeparators(path).toUtf8();  // libzip takes UTF-8 names on Windows
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    zip_t* archive = zip_open(name.constData(), flags, &code);
    // A failed zip_open leaves only a number, so a temporary error object is built around it to
    // get a message. The text is copied before zip_error_fini, which may free the string.
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = zip_error_text(&error);
        zip_error_fini(&error);
        throw archive_failure(text);
    }
    return archive;
}

}  // namespace

struct ZipReader::Impl {
    zip_t* archive = nullptr;
    QStringList names;
    ~Impl() {
        // Discarding closes the archive without writing anything. It also runs when a ZipReader
        // constructor throws after the archive was opened, since impl_ is already built by then.
        if (archive) zip_discard(archive);
    }
    void load_names() {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        names.reserve(qsizetype(count));
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            // A name libzip cannot give still takes a place as an empty string; skipping it would
            // shift every later index.
            names.append(name ? QString::fromUtf8(name) : QString());
        }
    }
};

ZipReader::ZipReader(const QString& path) : impl_(std::make_unique<Impl>()) {
    impl_->archive = open_archive(path, ZIP_RDONLY);
    impl_->load_names();
}

ZipReader::ZipReader(const QByteArray& bytes) : impl_(std::make_unique<Impl>()) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString text = zip_error_text(&error);
        zip_error_fini(&error);
        throw archive_failure(text);
    }
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!impl_->archive) {
        // libzip takes over the source only when the open succeeds, so after a failure it must be
        // freed here.
        zip_source_free(source);
        const QString text = zip_error_text(&error);
        zip_error_fini(&error);
        throw archive_failure(text);
    }
    zip_error_fini(&error);
    impl_->load_names();
}

ZipReader::~ZipReader() = default;

QStringList ZipReader::names() const { return impl_->names; }

qint64 ZipReader::find(const QString& name) const { return impl_->names.indexOf(name); }

qint64 ZipReader::find_case_insensitive(const QString& name) const {
    // The exact pass comes first: with "A.xml" at 0 and "a.xml" at 1, asking for "a.xml" gives 1,
    // not 0.
    const qint64 exact = find(name);
    if (exact >= 0) return exact;
    for (qsizetype i = 0; i < impl_->names.size(); ++i)
        if (impl_->names.at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

std::unique_ptr<ZipReader::MemberStream> ZipReader::open(qint64 index, qint64 cap) const {
    // A -1 from a failed find can be passed straight in; it is refused here, before the cast would
    // make it a huge unsigned index.
    if (index < 0 || index >= impl_->names.size()) throw archive_failure(QStringLiteral("no such member"));
    zip_file_t* file = zip_fopen_index(impl_->archive, zip_uint64_t(index), 0);
    if (!file) throw archive_failure(QString::fromUtf8(zip_strerror(impl_->archive)));
    return std::unique_ptr<MemberStream>(new MemberStream(file, cap, impl_->names.at(index)));
}

std::unique_ptr<ZipReader::MemberStream> ZipReader::open(const QString& name, qint64 cap) const {
    const qint64 index = find(name);
    if (index < 0) throw archive_failure(QStringLiteral("no member named %1").arg(name));
    return open(index, cap);
}

QByteArray ZipReader::read(const QString& name, qint64 cap) const {
    const qint64 index = find(name);
    if (index < 0) throw archive_failure(QStringLiteral("no member named %1").arg(name));
    return read(index, cap);
}

QByteArray ZipReader::read(qint64 index, qint64 cap) const {
    auto member = open(index, cap);
    QByteArray data;
    for (;;) {
        const QByteArray chunk = member->read_chunk(256 * 1024);
        if (chunk.isEmpty()) return data;
        data += chunk;
    }
}

ZipReader::MemberStream::MemberStream(void* file, qint64 cap, QString name)
    : file_(file), cap_(cap), name_(std::move(name)) {}

ZipReader::MemberStream::~MemberStream() { zip_fclose(static_cast<zip_file_t*>(file_)); }

QByteArray ZipReader::MemberStream::read_chunk(qint64 max) {
    // Counting here, not trusting the declared size, is what stops an archive that lies about it.
    QByteArray buffer(qsizetype(max), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(static_cast<zip_file_t*>(file_), buffer.data(), zip_uint64_t(max));
    if (got < 0)
        throw archive_failure(QStringLiteral("%1: %2").arg(
            name_, QString::fromUtf8(zip_error_strerror(zip_file_get_error(static_cast<zip_file_t*>(file_))))));
    total_ += got;
    // A member of exactly cap_ bytes passes. With a cap of 100 and a member of 250, the first
    // large read makes total_ 250 and throws, so the excess is never returned.
    if (total_ > cap_) throw archive_failure(QStringLiteral("%1 is larger than %2 bytes").arg(name_).arg(cap_));
    // At the end of the member got is 0, which yields the empty array that callers take as the
    // end; max must therefore be positive.
    buffer.truncate(qsizetype(got));
    return buffer;
}

struct ZipWriter::Impl {
    zip_t* archive = nullptr;
    std::list<QByteArray> buffers;  // libzip reads the data only when the archive is closed
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipWriter::ZipWriter(const QString& path) : impl_(std::make_unique<Impl>()) {
    impl_->archive = open_archive(path, ZIP_CREATE | ZIP_TRUNCATE);
}

ZipWriter::~ZipWriter() {
    // An exception leaving a destructor would terminate the program. The body runs before impl_ is
    // destroyed, so the buffers are still there for closing.
    try {
        close();
    } catch (...) {
    }
}

void ZipWriter::add(const QString& name, const QByteArray& data) {
    if (!impl_->archive) throw archive_failure(QStringLiteral("archive already closed"));
    // The source only points at these bytes, and the final 0 below tells libzip not to free them;
    // the list holds them until close().
    const QByteArray& kept = impl_->buffers.emplace_back(data);
    zip_source_t* source = zip_source_buffer(impl_->archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source) throw archive_failure(QString::fromUtf8(zip_strerror(impl_->archive)));
    const QByteArray utf8 = name.toUtf8();
    // Adding a name twice replaces the earlier member's data instead of storing a second entry.
    const zip_int64_t index = zip_file_add(impl_->archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw archive_failure(QString::fromUtf8(zip_strerror(impl_->archive)));
    }
    zip_set_file_compression(impl_->archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
}

void ZipWriter::close() {
    if (!impl_->archive) return;
    zip_t* archive = impl_->archive;
    // Cleared before zip_close so that, even after a failure, ~Impl does not discard the handle
    // again, a repeated close() does nothing and add() throws.
    impl_->archive = nullptr;
    if (zip_close(archive) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the handle allocated; its message is read first because it
        // belongs to the handle.
        zip_discard(archive);
        throw archive_failure(text);
    }
    impl_->buffers.clear();
}

}  // namespace veskar::formats
