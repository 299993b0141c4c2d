#pragma once

// Plain records built by the repositories. "Absent" is std::nullopt.

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace veskar {

struct User {
    std::int64_t id = 0;
    QString username;
    QString role;
    QString created_at;
    std::optional<QString> last_login_at;
    bool force_password_change = false;
};

struct IndexedFile {
    std::int64_t id = 0;
    std::int64_t directory_id = 0;
    QString file_name;
    QString file_path;
    QString file_ext;
    std::int64_t size_bytes = 0;
    QString modified_at;
    QString indexed_at;
};

// What the catalogue holds for a path: what a scan needs to classify the file (added, updated or
// unchanged) and to write it.
struct StoredFile {
    std::int64_t id = 0;
    std::int64_t size_bytes = 0;
    QString modified_at;
    QString file_name;
    QString file_ext;
    bool has_content = false;
};

struct FileSearchResult {
    IndexedFile file;
    QString match_summary;
    std::int64_t match_rank = 0;
};

struct ManagedDirectory {
    std::int64_t id = 0;
    QString path;
    QString created_at;
    std::int64_t file_count = 0;
    std::optional<QString> last_indexed_at;
    std::optional<QString> last_scan_at;
    std::optional<QString> last_scan_status;
    std::optional<std::int64_t> last_scan_duration_ms;
    std::optional<QString> last_scan_message;
};

struct RecentFileRecord {
    std::int64_t id = 0;
    QString file_path;
    QString file_name;
    QString action_at;
};

struct ScanHistoryRecord {
    std::int64_t id = 0;
    std::int64_t directory_id = 0;
    QString directory_path;
    QString started_at;
    QString finished_at;
    std::int64_t duration_ms = 0;
    QString status;
    std::int64_t added_count = 0;
    std::int64_t updated_count = 0;
    std::optional<QString> failure_summary;
    std::optional<QString> error_excerpt;
};

// One piece of extracted text: the part of the document it came from, and the text.
struct ContentEntry {
    QString label;
    QString text;
    bool operator==(const ContentEntry&) const = default;
};
using ContentEntries = QList<ContentEntry>;

}  // namespace veskar
