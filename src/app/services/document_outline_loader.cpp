#include "app/services/document_outline_loader.h"

#include "app/utils/text.h"

#include <QFileInfo>
#include <QMetaObject>

namespace veskar::outline {
namespace {

// The types whose text needs the document to be opened and read.
bool reads_document(const QString& path) {
    const QString ext = file_extension(path);
    return ext == QLatin1String(".xlsx") || ext == QLatin1String(".xlsm") || ext == QLatin1String(".xls") ||
           ext == QLatin1String(".docx");
}

}  // namespace

DocumentOutlineLoader::DocumentOutlineLoader(MediaExtensions media, QObject* parent)
    : QObject(parent), media_(std::move(media)) {
    // One reader at a time: a newer selection waits behind the running read, never beside it.
    pool_.setMaxThreadCount(1);
}

DocumentOutlineLoader::~DocumentOutlineLoader() {
    pool_.clear();
    pool_.waitForDone();
}

std::optional<QString> DocumentOutlineLoader::request(const QString& path) {
    const quint64 request = ++latest_;
    pending_ = false;
    const QFileInfo info(path);
    if (!reads_document(path) || !info.exists() || info.size() <= inline_limit_)
        return document_structure_text(path, media_);
    pool_.clear();  // reads queued for earlier selections are no longer wanted
    pending_ = true;
    const MediaExtensions media = media_;
    pool_.start([this, request, path, media] {
        const QString text = document_structure_text(path, media);
        QMetaObject::invokeMethod(
            this, [this, request, path, text] { deliver(request, path, text); }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

void DocumentOutlineLoader::forget() {
    ++latest_;
    pending_ = false;
    pool_.clear();
}

void DocumentOutlineLoader::deliver(quint64 request, const QString& path, const QString& text) {
    if (request != latest_) return;
    pending_ = false;
    Q_EMIT ready(path, text);
}

}  // namespace veskar::outline
