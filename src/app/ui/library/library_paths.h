#pragma once

// Path rules of the library panel that need no widget: which catalogue files lie in an added
// folder, where the file dialog opens, and what it offers.

#include "app/models/entities.h"
#include "app/search/pinned_paths.h"
#include "app/search/result_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace veskar::ui {

// The path with links followed: absolute, cleaned, '/' separators. A path that does not exist
// resolves as far as its existing part does, the rest appended as written.
QString resolved_path(const QString& path);

// Whether `file` is `folder` or lies below it, compared component by component as the platform
// compares paths, with the links in both resolved. A link to a file counts where the link lies, as
// the catalogue lists it there.
bool is_under_path(const QString& file, const QString& folder);

// The paths of the hits' files that lie under `folder`, in their order. Same answer as is_under_path
// file by file, but each folder is looked at once and no file is, which matters for a catalogue of
// a hundred thousand files.
QStringList paths_under(const SearchResultList& files, const QString& folder);

// The files of the list that lie under one of the folders or have one of the paths, as the set an
// addition pins. Built from the list's slots, without a path per file.
PinnedPaths pinned_files(const SearchResultList& files, const QStringList& folders, const QSet<QString>& paths = {});

// Where the file dialog of "添加文件" opens: the folder of the last files chosen, else the folder the
// picker was left in when it still exists, else nowhere in particular (empty text).
QString last_picker_directory(const QString& last_file_dialog_dir, const std::optional<QVariantMap>& picker_state);
// The user's documents folder (the home folder when there is none).
QString default_picker_directory();

inline const QString ADD_FILES_CAPTION = QStringLiteral("选择要加入的文件，可框选或按 Ctrl/Shift 多选");

// The file dialog's four name filters; the first is selected initially. They only narrow what the
// dialog shows: the supported extensions decide what is catalogued.
const QStringList& ADD_FILES_NAME_FILTERS();

}  // namespace veskar::ui
