#pragma once

// Which dragged local files and folders the library and the basket take.

#include <QStringList>

class QMimeData;

namespace veskar::ui {

// Existing folders and existing files with a supported extension, in the order of the URLs; not
// de-duplicated (the ingest does that). Empty when the data carries no URLs.
QStringList paths_from_mime(const QMimeData* mime);

// The same for the basket, which takes files only, never folders.
QStringList basket_paths_from_mime(const QMimeData* mime);

}  // namespace veskar::ui
