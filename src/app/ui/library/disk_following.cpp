/*
 * Runs a DiskFollower on a separate low-priority thread by posting work to context_, an object
 * that lives there. Its steps come back as queued calls on this object's own thread. Until start()
 * has taken effect there, the other calls find no follower and do nothing or return an empty set.
 */
#include "app/ui/library/disk_following.h"

#include <QMetaObject>
#include <QPointer>

namespace veskar::ui {

DiskFollowing::DiskFollowing(IndexingService& indexing, StepHandler on_step, QObject* parent)
    : QObject(parent), indexing_(indexing), on_step_(std::move(on_step)) {
    thread_.setObjectName(QStringLiteral("diskFollowing"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // context_ has no parent, so the ending thread disposes of it.
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start(QThread::LowPriority);
}

DiskFollowing::~DiskFollowing() {
    // Blocks until earlier posted calls have run and the follower is flushed and deleted, so
    // quit() cuts none of that off; calling this from thread_ would deadlock.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            DiskFollower* follower = follower_.exchange(nullptr);
            if (!follower) return;
            follower->flush();
            delete follower;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DiskFollowing::start() {
    const QPointer<DiskFollowing> self(this);
    QMetaObject::invokeMethod(context_, [this, self] {
        // A repeated start() keeps the existing follower.
        if (follower_) return;
        auto* follower = new DiskFollower(indexing_, [this, self](const DiskFollower::Step& step) {
            QMetaObject::invokeMethod(
                this,
                [this, self, step] {
                    if (self && on_step_) on_step_(step);
                },
                Qt::QueuedConnection);
        });
        // Stored first, so offline() can reach it while start() runs.
        follower_ = follower;
        follower->start();
    });
}

void DiskFollowing::refresh_libraries() {
    QMetaObject::invokeMethod(context_, [this] {
        if (DiskFollower* follower = follower_) follower->refresh_libraries();
    });
}

QSet<std::int64_t> DiskFollowing::offline() const {
    // The follower is made on its thread; until then nothing is known to be offline.
    const DiskFollower* follower = follower_;
    return follower ? follower->offline() : QSet<std::int64_t>{};
}

}  // namespace veskar::ui
