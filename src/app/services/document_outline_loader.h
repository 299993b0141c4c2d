#pragma once

// Finds the "文档结构" text of the selected file without holding up the window: a small file is
// read at once; a large workbook or Word document is read on a worker thread, and when that takes
// longer than a short wait its text arrives later through ready(). Only the latest request counts:
// a newer request (or forget()) drops the older one's result, and requests still waiting for a
// thread are dropped unread.

#include "app/services/document_outline.h"
#include "app/utils/background.h"

#include <QObject>
#include <QString>

#include <optional>

namespace veskar::outline {

class DocumentOutlineLoader : public QObject {
    Q_OBJECT

public:
    // Files up to this size are read at once on the caller's thread (a few milliseconds at most).
    static constexpr qint64 DEFAULT_INLINE_LIMIT = 2LL * 1024 * 1024;
    // How long a request waits for a larger file's text before leaving it to ready().
    static constexpr int DEFAULT_WAIT_MS = 40;

    explicit DocumentOutlineLoader(MediaExtensions media, QObject* parent = nullptr);
    // Waits for a read in progress (its result is dropped).
    ~DocumentOutlineLoader() override;

    // The text at once, or nothing when it is being read in the background (ready() follows,
    // unless a newer request or forget() comes first).
    std::optional<QString> request(const QString& path);
    // Drops the result of any request made so far.
    void forget();
    // Whether a background read is pending for the latest request.
    bool busy() const { return pending_; }

    void set_inline_limit(qint64 bytes) { inline_limit_ = bytes; }
    void set_wait_ms(int wait_ms) { wait_ms_ = wait_ms; }
    // Waits for background reads to finish (for tests and the end of the program).
    void wait() { pool_.wait(); }

Q_SIGNALS:
    void ready(const QString& path, const QString& text);

private:
    void deliver(quint64 request, const QString& path, const QString& text);

    MediaExtensions media_;
    // A read that can no longer be stopped (its selection is gone) leaves a second thread for the
    // current selection; more would only add to the memory in use.
    background::Pool pool_{2};
    quint64 latest_ = 0;
    bool pending_ = false;
    qint64 inline_limit_ = DEFAULT_INLINE_LIMIT;
    int wait_ms_ = DEFAULT_WAIT_MS;
};

}  // namespace veskar::outline
