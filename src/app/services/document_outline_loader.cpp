#include "app/services/document_outline_loader.h"

#include "app/utils/text.h"

#include <QFileInfo>
#include <QMetaObject>

#include <chrono>

namespace veskar::outline {
namespace {

// The types whose text needs the document to be opened and read.
bool reads_document(const QString& path) {
    const QString ext = file_extension(path);
    return ext == QLatin1String(".xlsx") || ext == QLatin1String(".xlsm") || ext == QLatin1String(".xls") ||
           ext == QLatin1String(".docx") || ext == QLatin1String(".pdf");
}

// A PDF's page count comes from a helper process: never waited for on the window's thread.
bool always_in_background(const QString& path) { return file_extension(path) == QLatin1String(".pdf"); }

}  // namespace

DocumentOutlineLoader::DocumentOutlineLoader(MediaExtensions media, QObject* parent)
    : QObject(parent), media_(std::move(media)) {}

DocumentOutlineLoader::~DocumentOutlineLoader() {
    pool_.drop_waiting();
    pool_.wait();
}

std::optional<QString> DocumentOutlineLoader::request(const QString& path) {
    const quint64 request = ++latest_;
    pending_ = false;
    const QFileInfo info(path);
    if (!reads_document(path) || !info.exists() || (info.size() <= inline_limit_ && !always_in_background(path)))
        return document_structure_text(path, media_);
    pool_.drop_waiting();  // reads still waiting for a thread are no longer wanted
    const MediaExtensions media = media_;
    background::Task<QString> text = pool_.run([this, request, path, media] {
        const QString read = document_structure_text(path, media);
        QMetaObject::invokeMethod(
            this, [this, request, path, read] { deliver(request, path, read); }, Qt::QueuedConnection);
        return read;
    });
    // Most large workbooks still take only a few milliseconds (only the head of each sheet is
    // read): their text comes back at once rather than after a placeholder.
    if (text.wait_for(std::chrono::milliseconds(wait_ms_))) {
        ++latest_;  // the queued delivery of this same text is dropped
        return text.get();
    }
    pending_ = true;
    return std::nullopt;
}

void DocumentOutlineLoader::forget() {
    ++latest_;
    pending_ = false;
    pool_.drop_waiting();
}

void DocumentOutlineLoader::deliver(quint64 request, const QString& path, const QString& text) {
    if (request != latest_) return;
    pending_ = false;
    Q_EMIT ready(path, text);
}

}  // namespace veskar::outline
