#include "app/services/scan_queue.h"

#include <QThread>

#include <memory>

namespace veskar {

ScanQueue::ScanQueue(Extract extract, std::function<bool(const QString& path)> has_text)
    : extract_(std::move(extract)), has_text_(std::move(has_text)) {
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

ScanQueue::~ScanQueue() { pool_.waitForDone(); }

void ScanQueue::push(ScannedFile file) {
    Item item{std::move(file), std::nullopt};
    if (has_text_(item.file.path)) {
        auto promise = std::make_shared<std::promise<ContentEntries>>();
        item.entries = promise->get_future();
        pool_.start([promise, extract = extract_, path = item.file.path, size = item.file.size] {
            try {
                promise->set_value(extract(path, size));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    queue_.push_back(std::move(item));
}

ScannedFile ScanQueue::pop() {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.entries) item.file.entries = item.entries->get();
    return std::move(item.file);
}

}  // namespace veskar
