#pragma once

// Blank documents the user starts from the window when no office program is found (and text files
// always): their names, their creation in a folder without touching any file already there, and
// the status texts of the new-document buttons.

#include <QDateTime>
#include <QString>

namespace veskar {

enum class BlankDocumentKind { Excel, Word, Text };

// "空白Excel_{stamp}.xlsx", "空白Word_{stamp}.docx" or "空白文本文档_{stamp}.txt", the stamp
// being the local time as "yyyyMMdd_HHmmss".
QString blank_document_file_name(BlankDocumentKind kind, const QDateTime& local_time);

// The folder the fallback documents of this run go to: a folder only the user can enter (0700 where
// the system has modes), under a random name inside temporary_root (the system's temporary folder,
// which other accounts share), made at the first call and again when it has gone. Throws
// veskar::Failure with the reason when temporary_root is empty or missing or the folder cannot be
// made.
QString blank_document_folder(const QString& temporary_root);

// Creates the document in folder, readable by its owner alone, and gives its path. The name is the kind's name for that time;
// when a file of that name exists (two documents within one second) the number rule of
// unique_file_path applies, and the new name is claimed before anything is written, so an existing
// file is never replaced. Throws veskar::Failure with the reason when the file cannot be created or
// written; a half-written file is removed again.
QString create_blank_document(BlankDocumentKind kind, const QString& folder, const QDateTime& local_time);

// Status texts.
QString blank_office_started_message(BlankDocumentKind kind);     // "已打开空白 Excel" / "已打开空白 Word"
QString blank_document_opened_message(BlankDocumentKind kind);    // the fallback file was opened
QString blank_document_write_failed_message(BlankDocumentKind kind, const QString& reason);
QString blank_document_open_failed_message(BlankDocumentKind kind, const QString& path, const QString& reason);

}  // namespace veskar
