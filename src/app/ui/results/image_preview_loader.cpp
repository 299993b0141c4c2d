#include "app/ui/results/image_preview_loader.h"

#include "app/ui/results/image_preview.h"

#include <QMetaObject>
#include <QRunnable>

#include <functional>
#include <utility>

namespace veskar::ui {
namespace {

class DecodeTask : public QRunnable {
public:
    DecodeTask(ImagePreviewLoader* loader, QString path, std::function<void(const QString&, const QImage&)> done)
        : loader_(loader), path_(std::move(path)), done_(std::move(done)) {}
    void run() override {
        const QImage image = load_image_preview(path_);
        QMetaObject::invokeMethod(
            loader_, [done = done_, path = path_, image] { done(path, image); }, Qt::QueuedConnection);
    }

private:
    ImagePreviewLoader* loader_;
    QString path_;
    std::function<void(const QString&, const QImage&)> done_;
};

}  // namespace

ImagePreviewLoader::ImagePreviewLoader(QObject* parent) : QObject(parent) {
    // One thread for the picture under the pointer, one more so that a long decode of a picture
    // the pointer has left does not hold up the next.
    pool_.setMaxThreadCount(THREADS);
}

ImagePreviewLoader::~ImagePreviewLoader() {
    waiting_.clear();
    pool_.waitForDone();
}

void ImagePreviewLoader::request(const QString& path) {
    if (loading(path)) return;
    if (running_.size() < THREADS) start(path);
    else waiting_ = path;  // replaces an older waiting request
}

void ImagePreviewLoader::start(const QString& path) {
    running_.append(path);
    auto* task = new DecodeTask(this, path, [this](const QString& done_path, const QImage& image) {
        deliver(done_path, image);
    });
    task->setAutoDelete(true);
    pool_.start(task);
}

void ImagePreviewLoader::deliver(const QString& path, const QImage& image) {
    running_.removeOne(path);
    if (!waiting_.isEmpty() && running_.size() < THREADS) start(std::exchange(waiting_, QString()));
    Q_EMIT loaded(path, image);
}

}  // namespace veskar::ui
