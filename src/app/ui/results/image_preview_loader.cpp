#include "app/ui/results/image_preview_loader.h"

#include "app/ui/results/image_preview.h"

#include <QMetaObject>

#include <utility>

namespace veskar::ui {

// One thread for the picture under the pointer, one more so that a long decode of a picture the
// pointer has left does not hold up the next.
ImagePreviewLoader::ImagePreviewLoader(QObject* parent) : QObject(parent) {}

ImagePreviewLoader::~ImagePreviewLoader() {
    waiting_.clear();
    pool_.wait();
}

void ImagePreviewLoader::request(const QString& path, const QSize& box) {
    if (loading(path)) return;
    if (running_.size() < THREADS) {
        start(path, box);
    } else {
        waiting_ = path;  // replaces an older waiting request
        waiting_box_ = box;
    }
}

void ImagePreviewLoader::start(const QString& path, const QSize& box) {
    running_.append(path);
    pool_.run_then(
        this, [path, box] { return load_image_preview(path, box); },
        [this, path](const QImage& image) { deliver(path, image); });
}

void ImagePreviewLoader::deliver(const QString& path, const QImage& image) {
    running_.removeOne(path);
    if (!waiting_.isEmpty() && running_.size() < THREADS) start(std::exchange(waiting_, QString()), waiting_box_);
    Q_EMIT loaded(path, image);
}

}  // namespace veskar::ui
