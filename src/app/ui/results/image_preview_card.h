#pragma once

// The hover preview of image rows: resting the pointer on an image row's type icon shows, after a
// short delay, a floating card with the picture scaled down and the file name under it. The rules
// (hot spot, placement, cache, bounded decoding) live in image_preview; this class ties them to the
// table, the timer and the card, and owns all of the preview's state.

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

class QFrame;
class QImage;
class QLabel;
class QTimer;

namespace veskar::ui {

class ImagePreviewLoader;
class ResultTableWidget;

class ImagePreviewCard : public QObject {
    Q_OBJECT
public:
    // Watches nothing by itself: the window passes the table's pointer moves in.
    explicit ImagePreviewCard(ResultTableWidget& table, QObject* parent = nullptr);
    // The card has no parent widget; it goes with this object.
    ~ImagePreviewCard() override;

    // A pointer move over the table's viewport (viewport coordinates).
    void pointer_moved(const QPoint& position);
    // Shows the card of the pending picture now (the delay's end).
    void show_pending();
    // Hides the card and drops a pending one.
    void hide();
    // While suspended (the lock screen is up) no card opens.
    void set_suspended(bool suspended);

    // Where the card opens for a pointer at global_position: below right of it, kept on its screen.
    QPoint popup_position(const QPoint& global_position) const;

    // The card and its two labels, made on first use (null before).
    QFrame* card() const { return popup_; }
    QLabel* canvas() const { return canvas_; }
    QLabel* name_label() const { return name_label_; }
    bool visible() const;

    // The picture of path scaled for the card, from the cache or decoded now (a null pixmap when it
    // cannot be shown); the cache keeps the latest pictures within its bound.
    QPixmap pixmap_for(const QString& path);
    void cache(const QString& path, const QPixmap& pixmap);
    void ensure_popup();

private:
    qreal pixel_ratio() const;
    QSize device_box() const;
    QPixmap to_pixmap(const QImage& image) const;
    bool should_preview_at(const QString& path, const QPoint& position) const;
    void on_loaded(const QString& path, const QImage& image);

    ResultTableWidget& table_;
    QTimer* timer_ = nullptr;
    // Decodes pictures while the delay passes; the delay's end waits for the pending one when it is
    // still being decoded.
    ImagePreviewLoader* loader_ = nullptr;
    QFrame* popup_ = nullptr;
    QLabel* canvas_ = nullptr;
    QLabel* name_label_ = nullptr;
    QString pending_path_;
    QPoint pending_pos_;
    bool waiting_for_picture_ = false;
    bool suspended_ = false;
    QHash<QString, QPixmap> cache_;
    QStringList cache_order_;
};

}  // namespace veskar::ui
