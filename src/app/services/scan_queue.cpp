/*
 * Extraction may finish in any order, but pop follows the deque and waits on the front item's own
 * task.
 */
#include "app/services/scan_queue.h"

namespace veskar {

ScanQueue::ScanQueue(Extract extract, std::function<bool(const QString& path)> has_text)
    : extract_(std::move(extract)), has_text_(std::move(has_text)) {}

void ScanQueue::push(ScannedFile file) {
    Item item{std::move(file), {}};
    if (has_text_(item.file.path))
        item.entries = pool_.run([extract = extract_, path = item.file.path, size = item.file.size] {
            return extract(path, size);
        });
    queue_.push_back(std::move(item));
}

ScannedFile ScanQueue::pop() {
    // The queue must not be empty here, so check empty() first. A file without text has no task to
    // wait for.
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.entries.valid()) item.file.entries = item.entries.get();
    return std::move(item.file);
}

}  // namespace veskar
