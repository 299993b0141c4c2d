#pragma once

// The basket's work on disk, as the other file actions: a new basket folder, copies of files into
// a folder, and the deletion of copies and folders the basket made. Nothing already on disk is
// ever replaced; each file that fails is named with the system's reason and the others go on. The
// pane decides what may be touched (its own copies and folders); this does the touching.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace veskar {

struct BasketFailure {
    QString name;  // the file or folder's name as the user knows it
    QString reason;
};

struct BasketCopy {
    QString source;  // both in normal form
    QString target;
};

struct BasketCopyOutcome {
    QList<BasketCopy> copied;
    int skipped = 0;  // not a supported file, or already in the folder
    QList<BasketFailure> failures;
};

struct BasketRemovalOutcome {
    QStringList removed;
    QList<BasketFailure> failures;
};

class BasketService {
public:
    // Creates the folder `name` under `parent` (numbered when the name is taken) and gives its path
    // in normal form. Throws veskar::Failure.
    QString create_folder(const QString& parent, const QString& name) const;

    // Copies each supported file into `folder`, each source once: one that `already_there` says
    // the folder holds, or that came earlier in `paths`, is skipped.
    BasketCopyOutcome copy_into(const QStringList& paths, const QString& folder,
                                const std::function<bool(const QString& source)>& already_there) const;

    // Deletes copies (a link as a link); a folder that took a copy's name is left alone.
    BasketRemovalOutcome delete_copies(const QStringList& copies) const;
    // Deletes folders with what they hold; one already gone counts as deleted.
    QList<BasketFailure> delete_folders(const QStringList& folders) const;

    // The folders offered as parents of a new basket folder on this machine, in normal form.
    QStringList parent_candidates() const;
};

}  // namespace veskar
