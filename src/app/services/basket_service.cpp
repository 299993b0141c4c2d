/*
 * Carries out the basket's disk actions by joining the naming rules of basket_files with the
 * platform's file operations. The batch methods catch an exception for each item and collect it as
 * a name and a reason, so one failure does not stop the rest, while creating a folder lets its
 * exception through. The class holds no state: what the basket already contains comes in through
 * the caller's callback and lists.
 */
#include "app/services/basket_service.h"

#include "app/config/settings.h"
#include "app/platform/file_ops.h"
#include "app/platform/platform.h"
#include "app/platform/volumes.h"
#include "app/services/basket_files.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace veskar {

QString BasketService::create_folder(const QString& parent, const QString& name) const {
    // The path is brought to normal form before the folder is created, so the path created and the
    // path returned are the same text. The free name is only looked up here; the next step does
    // the creating.
    const QString target = platform::normalize_path(basket_files::unique_folder_path(QDir(parent).filePath(name)));
    platform::create_directory_new(target);
    return target;
}

BasketCopyOutcome BasketService::copy_into(const QStringList& paths, const QString& folder,
                                           const std::function<bool(const QString& source)>& already_there) const {
    BasketCopyOutcome outcome;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // isFile() follows links, so a link to a file passes, while folders and missing paths
        // count as skipped and not as failures.
        if (!info.isFile() || !settings::is_supported_file(path)) {
            ++outcome.skipped;
            continue;
        }
        // Paths from the table and from a drop name one file alike once in normal form.
        const QString source = platform::normalize_path(info.absoluteFilePath());
        // The callback receives the normal form, so whatever it compares with must be in that form
        // too.
        if (seen.contains(source) || already_there(source)) {
            ++outcome.skipped;
            continue;
        }
        // Marked before the copy is tried, so a source that fails and comes again in the list is
        // reported once as a failure and then counted as skipped. The list a.txt, a.txt gives one
        // copy and one skip.
        seen.insert(source);
        try {
            outcome.copied.append({source, platform::normalize_path(basket_files::copy_into_folder(source, folder))});
        } catch (const std::exception& error) {
            // The name comes from the path as given, without its folder, to suit a message to the
            // user.
            outcome.failures.append({info.fileName(), failure_message(error)});
        }
    }
    return outcome;
}

BasketRemovalOutcome BasketService::delete_copies(const QStringList& copies) const {
    BasketRemovalOutcome outcome;
    for (const QString& copy : copies) {
        try {
            platform::remove_file(copy);
            // Reached only when the removal did not throw, so the caller can tell from this list
            // which copies are gone.
            outcome.removed.append(copy);
        } catch (const std::exception& error) {
            outcome.failures.append({file_name_of(copy), failure_message(error)});
        }
    }
    return outcome;
}

QList<BasketFailure> BasketService::delete_folders(const QStringList& folders) const {
    QList<BasketFailure> failures;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        // A link whose target is missing fails exists() but is still on disk, so it goes on to
        // removal. A folder that is really gone adds no failure.
        if (!info.exists() && !info.isSymLink()) continue;
        try {
            platform::remove_tree(folder);
        } catch (const std::exception& error) {
            failures.append({file_name_of(folder), failure_message(error)});
        }
    }
    return failures;
}

QStringList BasketService::parent_candidates() const {
    QList<basket_files::StorageRoot> roots;
    for (const platform::StorageVolume& volume : platform::storage_volumes())
        roots.append({volume.path, volume.system, volume.writable});
    // Qt gives an empty string when it cannot determine the location, and the call below then
    // passes the desktop as not existing.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QStringList candidates = basket_files::parent_candidates(roots, desktop, !desktop.isEmpty() && QFileInfo(desktop).isDir(),
                                                             QDir::homePath());
    // Done after the choice, so roots, desktop and home folder all come out in the same form,
    // whichever was picked.
    for (QString& candidate : candidates) candidate = platform::normalize_path(candidate);
    return candidates;
}

}  // namespace veskar
