/*
 * Turns folder events into catalogue updates through one debounced path. Events reach on_events,
 * which queues single changes or marks whole roots for rescanning and starts the timers; flush
 * then runs the rescans first and applies the remaining changes in batches. Two repeating timers
 * cover what events cannot: one compares offline libraries with the disk, the other rescans the
 * roots in network_roots_. Each pass collects its results in a Step, which goes to the reporter.
 * The offline set has its own mutex because other threads may ask for it; the pending queues have
 * no lock.
 */
#include "app/services/disk_follower.h"

#include "app/utils/errors.h"
#include "app/utils/logging_config.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace veskar {
namespace {

const QString LOGGER = QStringLiteral("disk_follower");

void log_info(const QString& message) { logging::log(logging::Level::Info, LOGGER, message); }
void log_warning(const QString& message) { logging::log(logging::Level::Warning, LOGGER, message); }

}  // namespace

DiskFollower::DiskFollower(IndexingService& indexing, Reporter reporter)
    : indexing_(indexing), reporter_(std::move(reporter)),
      watcher_([this](const QList<platform::FolderEvent>& events) { on_events(events); }) {
    // Both single-shot timers end in flush, which stops them both, so whichever fires first
    // handles the burst. The two checks below repeat, and no timer runs until start or an event
    // starts it.
    settle_.setSingleShot(true);
    settle_.setInterval(SETTLE_MS);
    settle_.callOnTimeout([this] { flush(); });
    longest_wait_.setSingleShot(true);
    longest_wait_.setInterval(LONGEST_WAIT_MS);
    longest_wait_.callOnTimeout([this] { flush(); });
    offline_check_.setInterval(OFFLINE_CHECK_MS);
    offline_check_.callOnTimeout([this] { check_offline(); });
    network_rescan_.setInterval(NETWORK_RESCAN_MS);
    network_rescan_.callOnTimeout([this] { rescan_network_folders(); });
}

DiskFollower::~DiskFollower() = default;

void DiskFollower::start() {
    Step step;
    step.caught_up = true;
    for (const ManagedDirectory& library : indexing_.list_directories()) {
        // Watching first: what changes while the library is caught up is applied after.
        follow(library);
        // A library that fails is logged and skipped, so the others are still caught up and
        // followed.
        try {
            const std::optional<IndexingService::DiskSync> sync = indexing_.catch_up_directory(library.id);
            if (sync) step.sync += *sync;
            else set_offline(library.id, true, step);
        } catch (const std::exception& error) {
            log_warning(QStringLiteral("Could not catch up with %1: %2").arg(library.path, failure_message(error)));
        }
    }
    offline_check_.start();
    network_rescan_.start();
    if (reporter_) reporter_(step);
}

void DiskFollower::refresh_libraries() {
    const QList<ManagedDirectory> libraries = indexing_.list_directories();
    QSet<QString> now;
    for (const ManagedDirectory& library : libraries) {
        now.insert(library.path);
        if (!library_of_root_.contains(library.path)) follow(library);
    }
    // The keys are copied first because let_go removes entries from library_of_root_ during the
    // loop.
    const QStringList roots = library_of_root_.keys();
    for (const QString& root : roots)
        if (!now.contains(root)) let_go(root);
}

// The root is recorded even when its folder is away: check_offline walks library_of_root_, so that
// entry is what gets the library noticed and watched once the folder appears.
void DiskFollower::follow(const ManagedDirectory& library) {
    library_of_root_.insert(library.path, library.id);
    if (!QFileInfo(library.path).isDir()) return;
    if (!watcher_.watch(library.path)) {
        log_warning(QStringLiteral("Cannot follow %1; it is rescanned every %2 minutes instead")
                        .arg(library.path).arg(NETWORK_RESCAN_MS / 60000));
        // Despite its name, network_roots_ also holds local roots that could not be watched; being
        // in it is what gets a root rescanned periodically.
        network_roots_.insert(library.path);
    } else if (platform::is_network_folder(library.path)) {
        log_info(QStringLiteral("%1 is a network folder; it is rescanned every %2 minutes").arg(library.path).arg(NETWORK_RESCAN_MS / 60000));
        // The watch stays in place here, so events that do arrive are applied early and the
        // periodic rescan picks up the rest.
        network_roots_.insert(library.path);
    }
}

// Forgets everything held for a root. The id is taken from the map before the entry is gone, since
// offline_ is keyed by id and would otherwise go on reporting a removed library.
void DiskFollower::let_go(const QString& root) {
    watcher_.unwatch(root);
    network_roots_.remove(root);
    const std::int64_t id = library_of_root_.take(root);
    const std::lock_guard<std::mutex> lock(offline_mutex_);
    offline_.remove(id);
}

QSet<std::int64_t> DiskFollower::offline() const {
    const std::lock_guard<std::mutex> lock(offline_mutex_);
    return offline_;
}

// Marks the step only when the set really changes, so repeating a known state does not trigger a
// report by itself.
void DiskFollower::set_offline(std::int64_t id, bool offline, Step& step) {
    const std::lock_guard<std::mutex> lock(offline_mutex_);
    if (offline == offline_.contains(id)) return;
    if (offline) offline_.insert(id);
    else offline_.remove(id);
    step.offline_changed = true;
}

void DiskFollower::queue(IndexingService::DiskChange change) {
    using Kind = IndexingService::DiskChange::Kind;
    if (change.kind == Kind::Look) {
        // Several events of one file in a burst are one look at it.
        if (pending_looks_.contains(change.path)) return;
        pending_looks_.insert(change.path);
    } else {
        // A removal or move ends the merging of looks for its paths. With Look a, Gone a, Look a,
        // all three stay queued; if the path stayed in pending_looks_, the last look would be
        // dropped and a file that came back would remain removed from the catalogue.
        pending_looks_.remove(change.path);
        pending_looks_.remove(change.old_path);
    }
    pending_.append(std::move(change));
}

void DiskFollower::on_events(const QList<platform::FolderEvent>& events) {
    using Kind = platform::FolderEvent::Kind;
    using Change = IndexingService::DiskChange;
    for (const platform::FolderEvent& event : events) {
        switch (event.kind) {
        case Kind::Changed:
            queue(Change{Change::Kind::Look, event.path, {}});
            break;
        case Kind::Removed:
            queue(Change{Change::Kind::Gone, event.path, {}});
            break;
        case Kind::Moved:
            queue(Change{Change::Kind::Moved, event.path, event.old_path});
            break;
        case Kind::Lost:
            log_warning(QStringLiteral("Change events of %1 were lost; it is rescanned").arg(event.root));
            // Which changes were lost is unknown, so the whole root is compared with the disk
            // again. As a set, pending_rescans_ holds a root once however many such events arrive.
            pending_rescans_.insert(event.root);
            break;
        case Kind::LimitReached:
            log_warning(QStringLiteral("The system's limit of folder watches is reached at %1; %2 is rescanned now and "
                                       "every %3 minutes")
                            .arg(event.path, event.root).arg(NETWORK_RESCAN_MS / 60000));
            pending_rescans_.insert(event.root);
            // The immediate rescan covers what was missed so far; joining network_roots_ covers
            // the folders left without a watch from now on.
            network_roots_.insert(event.root);
            break;
        case Kind::RootGone: {
            log_warning(QStringLiteral("Library folder %1 is gone; its catalogue rows wait for it").arg(event.root));
            // The old watch is dropped here, and check_offline sets a new one when the folder is
            // back.
            watcher_.unwatch(event.root);
            Step step;
            if (library_of_root_.contains(event.root)) set_offline(library_of_root_.value(event.root), true, step);
            // Reported at once rather than at the next flush, because this event queues nothing
            // and may not start a timer.
            if (reporter_ && step.offline_changed) reporter_(step);
            break;
        }
        }
    }
    if (pending_.isEmpty() && pending_rescans_.isEmpty()) return;
    // Each batch of events restarts the 300 ms wait, while the 1000 ms limit runs on from the
    // first. With events every 200 ms the settle timer never fires, and flush comes from
    // longest_wait_ after 1000 ms.
    settle_.start();
    if (!longest_wait_.isActive()) longest_wait_.start();
}

void DiskFollower::rescan(const QString& root, Step& step) {
    const auto library = library_of_root_.constFind(root);
    // The library may have been let go while its rescan was waiting.
    if (library == library_of_root_.constEnd()) return;
    try {
        const std::optional<IndexingService::DiskSync> sync = indexing_.catch_up_directory(*library);
        if (sync) {
            step.sync += *sync;
            step.rescanned.append(root);
        } else {
            // A missing result means the folder is not there, which is different from an empty
            // folder: the library goes offline and its rows are kept.
            set_offline(*library, true, step);
        }
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Could not rescan %1: %2").arg(root, failure_message(error)));
    }
}

void DiskFollower::flush() {
    // Flush can also be called directly or by the network rescan, so timers still running are
    // stopped to avoid a second, needless pass.
    settle_.stop();
    longest_wait_.stop();
    Step step;
    // A library rescanned in full needs none of its single changes.
    const QSet<QString> rescans = std::exchange(pending_rescans_, {});
    // The queues are emptied before any work, so roots added to pending_rescans_ by a failure
    // below stay there for the next flush.
    QList<IndexingService::DiskChange> changes = std::exchange(pending_, {});
    // Must be cleared together with pending_; a path left here would make queue drop later looks
    // at a file that no longer has one waiting.
    pending_looks_.clear();
    for (const QString& root : rescans) rescan(root, step);
    if (!rescans.isEmpty()) {
        changes.removeIf([&](const IndexingService::DiskChange& change) {
            return std::any_of(rescans.cbegin(), rescans.cend(), [&](const QString& root) {
                return change.path.startsWith(root + QLatin1Char('/')) || change.path.startsWith(root + QLatin1Char('\\'));
            });
        });
    }
    // 1200 changes go in as 500, 500 and 200. Each call commits separately, so a failing batch
    // does not undo the others, and step.sync counts only those that succeeded.
    for (qsizetype at = 0; at < changes.size(); at += BATCH) {
        try {
            step.sync += indexing_.apply_disk_changes(changes.mid(at, BATCH));
        } catch (const std::exception& error) {
            // Another program may hold the catalogue's lock too long: the changes are not lost, a
            // rescan of their libraries takes them up at the next step.
            log_warning(QStringLiteral("Could not apply changes on disk: %1").arg(failure_message(error)));
            for (const IndexingService::DiskChange& change : changes.mid(at, BATCH))
                for (auto it = library_of_root_.cbegin(); it != library_of_root_.cend(); ++it)
                    if (change.path.startsWith(it.key())) pending_rescans_.insert(it.key());
            // Starts the retry after the settle time even if no further event arrives.
            settle_.start();
        }
    }
    if (reporter_ && (step.sync.any() || !step.rescanned.isEmpty() || step.offline_changed)) reporter_(step);
}

void DiskFollower::check_offline() {
    Step step;
    for (auto it = library_of_root_.cbegin(); it != library_of_root_.cend(); ++it) {
        const bool away = !QFileInfo(it.key()).isDir();
        const bool was_away = offline().contains(it.value());
        // Only a difference between the disk and the recorded state needs action, so a library
        // that stays away is not logged or reported again every five seconds.
        if (away == was_away) continue;
        if (away) {
            // Gone without the watch saying so (a network share, a folder never followed).
            watcher_.unwatch(it.key());
            set_offline(it.value(), true, step);
            log_warning(QStringLiteral("Library folder %1 is gone; its catalogue rows wait for it").arg(it.key()));
            continue;
        }
        log_info(QStringLiteral("Library folder %1 is back; it is caught up and followed again").arg(it.key()));
        set_offline(it.value(), false, step);
        // Watched before it is rescanned, so changes made during the rescan still arrive as
        // events.
        watcher_.watch(it.key());
        rescan(it.key(), step);
    }
    if (reporter_ && step.offline_changed) reporter_(step);
}

void DiskFollower::rescan_network_folders() {
    if (network_roots_.isEmpty()) return;
    // The roots are added to the waiting rescans and stay in network_roots_ for the next round;
    // flush also applies any single changes waiting at that moment.
    pending_rescans_.unite(network_roots_);
    flush();
}

}  // namespace veskar
