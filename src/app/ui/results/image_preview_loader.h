#pragma once

// Decodes hover-preview pictures on a worker thread, so that the decode of a large photo runs while
// the preview's delay passes instead of after it, and the window never waits for a decode it no
// longer needs. Only the latest request counts: requests still waiting for a thread are dropped
// when a newer one comes (at most two decodes run at a time, and one more waits). A decode that has started runs to its end (a reader cannot be stopped)
// and is delivered all the same; the window keeps it in its cache.

#include "app/ui/results/image_preview.h"
#include "app/utils/background.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QString>

namespace veskar::ui {

class ImagePreviewLoader : public QObject {
    Q_OBJECT
public:
    explicit ImagePreviewLoader(QObject* parent = nullptr);
    // Drops waiting requests and waits for a decode in progress (its result is dropped).
    ~ImagePreviewLoader() override;

    // Starts decoding path to fit `box` (device pixels) unless a decode of it is already under way.
    void request(const QString& path, const QSize& box = QSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX));
    // Whether a decode of path was requested and has not been delivered yet.
    bool loading(const QString& path) const { return running_.contains(path) || waiting_ == path; }
    // Waits for every decode started so far (tests, the end of the program).
    void wait() { pool_.wait(); }

Q_SIGNALS:
    // On the thread of the loader's owner; a null image when the picture cannot be shown.
    void loaded(const QString& path, const QImage& image);

private:
    void start(const QString& path, const QSize& box);
    void deliver(const QString& path, const QImage& image);

    static constexpr int THREADS = 2;
    background::Pool pool_{THREADS};
    // Kept on the owner's thread only: decodes handed to the pool, and the latest request that
    // waits for one of them to end.
    QStringList running_;
    QString waiting_;
    QSize waiting_box_;
};

}  // namespace veskar::ui
