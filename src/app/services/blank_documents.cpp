#include "app/services/blank_documents.h"

#include "app/formats/blank_office.h"
#include "app/platform/file_ops.h"
#include "app/platform/unique_names.h"
#include "app/utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

namespace veskar {
namespace {

// What the status texts call each kind's fallback file.
QString fallback_noun(BlankDocumentKind kind) {
    switch (kind) {
    case BlankDocumentKind::Excel: return QStringLiteral("临时空白表");
    case BlankDocumentKind::Word: return QStringLiteral("临时空白文档");
    case BlankDocumentKind::Text: break;
    }
    return QStringLiteral("临时空白文本文档");
}

// Claims the first free name by creating it empty; a name taken meanwhile by someone else is
// passed over rather than opened.
QString claim_free_path(const QString& folder, const QString& file_name) {
    constexpr int ATTEMPTS = 1000;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const QString path = unique_file_path(folder, file_name);
        QFile file(path);
        if (platform::open_new_private(file)) return path;
        if (!QFile::exists(path)) throw Failure(QStringLiteral("无法创建 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    throw Failure(QStringLiteral("无法在 %1 中找到可用的文件名").arg(QDir::toNativeSeparators(folder)));
}

}  // namespace

QString blank_document_file_name(BlankDocumentKind kind, const QDateTime& local_time) {
    const QString stamp = local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    switch (kind) {
    case BlankDocumentKind::Excel: return QStringLiteral("空白Excel_%1.xlsx").arg(stamp);
    case BlankDocumentKind::Word: return QStringLiteral("空白Word_%1.docx").arg(stamp);
    case BlankDocumentKind::Text: break;
    }
    return QStringLiteral("空白文本文档_%1.txt").arg(stamp);
}

QString blank_document_folder(const QString& temporary_root) {
    if (temporary_root.isEmpty()) throw Failure(QStringLiteral("找不到系统的临时文件夹"));
    if (!QDir(temporary_root).exists())
        throw Failure(QStringLiteral("临时文件夹不存在：%1").arg(QDir::toNativeSeparators(temporary_root)));
    // Made once a run for each root, and again when something removed it (a cleaner of old
    // temporary files). Used from the window's thread only.
    static QHash<QString, QString> made;
    const QString known = made.value(temporary_root);
    if (!known.isEmpty() && QFileInfo(known).isDir() && !QFileInfo(known).isSymLink()) return known;
    QTemporaryDir folder(QDir(temporary_root).filePath(QStringLiteral("veskar-XXXXXX")));
    if (!folder.isValid())
        throw Failure(QStringLiteral("无法创建 %1：%2")
                          .arg(QDir::toNativeSeparators(folder.path()), folder.errorString()));
    folder.setAutoRemove(false);  // the documents in it outlive the run
    made.insert(temporary_root, folder.path());
    return folder.path();
}

QString create_blank_document(BlankDocumentKind kind, const QString& folder, const QDateTime& local_time) {
    // An empty folder name would mean the current folder.
    if (folder.isEmpty()) throw Failure(QStringLiteral("找不到系统的临时文件夹"));
    if (!QDir(folder).exists())
        throw Failure(QStringLiteral("临时文件夹不存在：%1").arg(QDir::toNativeSeparators(folder)));
    const QString path = claim_free_path(folder, blank_document_file_name(kind, local_time));
    try {
        switch (kind) {
        case BlankDocumentKind::Excel: formats::write_blank_xlsx(path); break;
        case BlankDocumentKind::Word: formats::write_blank_docx(path); break;
        case BlankDocumentKind::Text: break;  // claimed empty: zero bytes, no byte-order mark
        }
        // The package writer may put a new file in place of the claimed one: it is the owner's alone.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    return path;
}

QString blank_office_started_message(BlankDocumentKind kind) {
    return kind == BlankDocumentKind::Excel ? QStringLiteral("已打开空白 Excel") : QStringLiteral("已打开空白 Word");
}

QString blank_document_opened_message(BlankDocumentKind kind) {
    switch (kind) {
    case BlankDocumentKind::Excel: return QStringLiteral("未找到 Excel/WPS 命令，已打开临时空白表");
    case BlankDocumentKind::Word: return QStringLiteral("未找到 Word/WPS 命令，已打开临时空白文档");
    case BlankDocumentKind::Text: break;
    }
    return QStringLiteral("已打开临时空白文本文档");
}

QString blank_document_write_failed_message(BlankDocumentKind kind, const QString& reason) {
    return QStringLiteral("无法创建%1：%2").arg(fallback_noun(kind), reason);
}

QString blank_document_open_failed_message(BlankDocumentKind kind, const QString& path, const QString& reason) {
    return QStringLiteral("%1已保存到 %2，但无法打开：%3")
        .arg(fallback_noun(kind), QDir::toNativeSeparators(path), reason);
}

}  // namespace veskar
