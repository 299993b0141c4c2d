#pragma once

// The files a scan has met but not written yet. Their text is extracted on worker threads as soon
// as they are queued, while the scan writes the oldest one on its own thread: files are written,
// counted and reported in the order the walk met them, as if one thread did everything.

#include "app/models/entities.h"
#include "app/repositories/file_index_repository.h"
#include "app/utils/background.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace veskar {

struct ScannedFile {
    QString path;
    std::int64_t size = 0;
    QString modified_at;
    std::optional<FileIndexRepository::StoredFile> stored;  // the row the path has, if any
    ContentEntries entries;                                  // once taken from the queue
};

class ScanQueue {
public:
    using Extract = std::function<ContentEntries(const QString& path, std::int64_t size)>;

    // extract runs on the worker threads (at most one per processor) for files that have_text.
    ScanQueue(Extract extract, std::function<bool(const QString& path)> has_text);
    // Waits for extractions still running (the pool's end); their results are dropped.
    ~ScanQueue() = default;
    ScanQueue(const ScanQueue&) = delete;
    ScanQueue& operator=(const ScanQueue&) = delete;

    void push(ScannedFile file);
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    // The oldest file with its extracted entries (waiting for them if needed).
    ScannedFile pop();

private:
    struct Item {
        ScannedFile file;
        background::Task<ContentEntries> entries;  // when the file has text
    };
    Extract extract_;
    std::function<bool(const QString&)> has_text_;
    std::deque<Item> queue_;
    background::Pool pool_;  // last: its end waits for the extractions before the rest goes
};

}  // namespace veskar
