#pragma once

// File operations whose safe form differs between systems: recognising one file under two names,
// renaming without ever replacing what is already there, and replacing a file only once its new
// contents are complete. Failures throw veskar::Failure with the system's reason.

#include <QString>

class QFile;

namespace veskar::platform {

// Opens file (its name set) for writing as a new file, never an existing one, that only its owner
// can open (mode 0600; on Windows the access rules the folder passes on): copies and temporary
// files stay private until their contents are complete, since a descriptor someone else opened
// meanwhile would keep its access after the final permission bits are set. False as QFile::open.
bool open_new_private(QFile& file);

// Whether a and b are the same file on disk: same device and inode, or on Windows the same volume
// and file id (so a hard link or a link to the file counts). False when either does not exist or
// cannot be examined.
bool same_file(const QString& a, const QString& b);

enum class RenameResult { Renamed, TargetExists };

// Renames source to target without replacing anything: when something exists at target, even if
// it appeared a moment ago, nothing changes and TargetExists comes back. Both names are in the
// same folder (a rename, not a move between disks). Other refusals of the system throw.
RenameResult rename_no_replace(const QString& source, const QString& target);

// Copies source to target with its contents, permission bits and access and modification times.
// The copy is private (see open_new_private) until its last byte is written. It is written under
// a temporary name in target's folder and then renamed over target, so
// a failure at any step leaves target as it was and no partial file behind.
void copy_file_replacing(const QString& source, const QString& target);

enum class CopyResult { Copied, TargetExists };

// Copies source to a new file at target with its contents, permission bits and access and
// modification times, private until its last byte is written. Target is created exclusively:
// when anything exists under that name, even
// something that appeared a moment ago, nothing is written and TargetExists comes back. A failure
// after target was created removes the partial file.
CopyResult copy_file_new(const QString& source, const QString& target);

// Creates a folder that must not exist yet, with any missing parents. Throws when it exists or
// cannot be made.
void create_directory_new(const QString& path);

// Deletes path and, when it is a folder, everything in it. Links (symbolic links, and on Windows
// junctions) are removed as links and never followed, so nothing outside path is deleted; path
// itself being a link removes only the link. Something already gone is no failure. What can be
// deleted is deleted; then the first failure throws.
void remove_tree(const QString& path);

// Deletes a file, or a link as a link. Something already gone is no failure; a folder under that
// name is not deleted and throws, as does any refusal of the system. A read-only file is deleted
// too (on Windows its read-only attribute is taken off first, as elsewhere the mode never stops
// a deletion).
void remove_file(const QString& path);

namespace detail {

// The fallbacks of rename_no_replace where the file system refuses the atomic rename without
// replace (exposed so that they can be tried on a file system that has that rename):
// a hard link to the new name, then the old name removed;
RenameResult rename_by_link(const QString& source, const QString& target);
// the new name taken by creating an empty file exclusively, then the rename over it.
RenameResult rename_by_reservation(const QString& source, const QString& target);

// Renames from over to, replacing to if it exists (what the last step of a copy needs).
void replace_file(const QString& from, const QString& to);

}  // namespace detail

}  // namespace veskar::platform
