#include "app/ui/library/library_paths.h"

#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHash>

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace veskar::ui {
namespace {

bool resolved_is_under(const QString& resolved_file, const QString& resolved_folder) {
    const Qt::CaseSensitivity cs = platform::path_case_sensitivity();
    if (resolved_file.compare(resolved_folder, cs) == 0) return true;
    const QString prefix =
        resolved_folder.endsWith(QLatin1Char('/')) ? resolved_folder : resolved_folder + QLatin1Char('/');
    return resolved_file.startsWith(prefix, cs);
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Where the folder part of a path as written ends: its last separator, or -1 without one.
qsizetype last_separator(QStringView path) {
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return cut;
}

// The folder part of a path as written, a root keeping its separator.
QString parent_text(QStringView path) {
    const qsizetype cut = last_separator(path);
    if (cut < 0) return QStringLiteral(".");
    QString parent = path.left(cut == 0 ? 1 : cut).toString();
#ifdef Q_OS_WIN
    if (parent.size() == 2 && parent.at(1) == QLatin1Char(':')) parent += QLatin1Char('\\');
#endif
    return parent;
}

}  // namespace

QString resolved_path(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const QString parent = QFileInfo(absolute).path();
    if (parent == absolute) return absolute;  // a root that does not exist
    return joined(resolved_path(parent), QFileInfo(absolute).fileName());
}

bool is_under_path(const QString& file, const QString& folder) {
    const QString root = resolved_path(folder);
    return resolved_is_under(resolved_path(parent_text(file)), root) ||
           resolved_path(file).compare(root, platform::path_case_sensitivity()) == 0;
}

namespace {

// Resolves the folders of many files, each once. A folder that is itself no link resolves as its
// parent does with its name appended: one look at its own entry instead of one per component.
class FolderResolver {
public:
    QString resolve(const QString& folder) {
        const auto found = resolved_.constFind(folder);
        if (found != resolved_.constEnd()) return found.value();
        const QString parent = parent_text(folder);
        const QString name = folder.mid(last_separator(folder) + 1);
        const QFileInfo entry(folder);
        const bool plain_name = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
        // The link test first: its look at the entry also answers whether it is a folder.
        const QString resolved = parent != folder && parent != QLatin1String(".") && plain_name && !entry.isSymLink() &&
                                         !entry.isJunction() && entry.isDir()
                                     ? joined(resolve(parent), name)
                                     : resolved_path(folder);
        resolved_.insert(folder, resolved);
        return resolved;
    }

private:
    QHash<QString, QString> resolved_;
};

// Flags the hits' slots whose file lies under one of the resolved folders. Hits of the search index
// name their folder by number: each folder is judged once, and no path is built for it.
void flag_slots_under(const SearchResultList& files, const QStringList& roots, std::vector<std::uint8_t>& flags) {
    const CatalogueTable& table = *files.table();
    std::vector<std::int8_t> under(table.prefixes.size(), -1);
    FolderResolver folders;
    for (const SearchHit& hit : files.hits()) {
        const std::uint32_t prefix = table.prefix_of[hit.slot];
        if (under[prefix] < 0) {
            const QString parent = folders.resolve(parent_text(table.path(hit.slot)));
            under[prefix] = std::any_of(roots.begin(), roots.end(),
                                        [&](const QString& root) { return resolved_is_under(parent, root); })
                                ? 1
                                : 0;
        }
        if (under[prefix]) flags[hit.slot] = 1;
    }
}

}  // namespace

QStringList paths_under(const SearchResultList& files, const QString& folder) {
    const QString root = resolved_path(folder);
    if (files.is_indexed()) {
        const CatalogueTable& table = *files.table();
        std::vector<std::uint8_t> under(table.files.size(), 0);
        flag_slots_under(files, {root}, under);
        QStringList out;
        for (const SearchHit& hit : files.hits())
            if (under[hit.slot]) out.append(table.path(hit.slot));
        return out;
    }
    // A file lies under the folder exactly when its own folder does (or is it). Folders are keyed by
    // views into one kept copy of each folder's text: no copy per file.
    std::unordered_map<QStringView, bool, TextViewHash> folder_is_under;
    std::deque<QString> kept;
    QStringList out;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = files.path_at(i);
        const qsizetype cut = last_separator(path);
        const QStringView parent = cut < 0 ? QStringView() : QStringView(path).left(cut == 0 ? 1 : cut);
        auto it = folder_is_under.find(parent);
        if (it == folder_is_under.end()) {
            kept.push_back(parent.toString());
            it = folder_is_under.emplace(QStringView(kept.back()), resolved_is_under(resolved_path(parent_text(path)), root))
                     .first;
        }
        if (it->second) out.append(path);
    }
    return out;
}

PinnedPaths pinned_files(const SearchResultList& files, const QStringList& folders, const QSet<QString>& paths) {
    if (!files.is_indexed()) {
        QSet<QString> pinned = paths;
        for (const QString& folder : folders)
            for (const QString& path : paths_under(files, folder)) pinned.insert(path);
        return PinnedPaths(std::move(pinned));
    }
    std::vector<std::uint8_t> flags = slots_with_paths(*files.table(), paths);
    QStringList roots;
    for (const QString& folder : folders) roots.append(resolved_path(folder));
    if (!roots.isEmpty()) flag_slots_under(files, roots, flags);
    return PinnedPaths::of_slots(files.shared_table(), std::move(flags));
}

QString last_picker_directory(const QString& last_file_dialog_dir, const std::optional<QVariantMap>& picker_state) {
    if (!last_file_dialog_dir.isEmpty()) return last_file_dialog_dir;
    if (picker_state) {
        const QString path = picker_state->value(QStringLiteral("path")).toString();
        if (!path.isEmpty() && QFileInfo(path).isDir()) return path;
    }
    // Nothing chosen yet in this run: the user's documents, where an empty start would open the
    // program's working folder.
    return default_picker_directory();
}

QString default_picker_directory() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(!documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

const QStringList& ADD_FILES_NAME_FILTERS() {
    static const QStringList filters = {
        QStringLiteral("支持的资料 (*.xlsx *.xls *.xlsm *.csv *.docx *.doc *.pdf *.txt *.jpg *.jpeg *.png *.bmp "
                       "*.mp4 *.mov *.m4v *.avi *.mkv *.wmv *.flv *.webm *.mpg *.mpeg *.3gp *.ts *.mts *.m2ts "
                       "*.rmvb *.mp3 *.wav *.flac *.aac *.m4a *.ogg *.opus *.wma *.ape *.aiff *.amr *.mid *.midi)"),
        QStringLiteral("视频 (*.mp4 *.mov *.m4v *.avi *.mkv *.wmv *.flv *.f4v *.webm *.mpg *.mpeg *.3gp *.3g2 *.ts "
                       "*.mts *.m2ts *.vob *.ogv *.rm *.rmvb *.asf *.divx *.mxf *.hevc *.h264 *.h265)"),
        QStringLiteral("音乐 (*.mp3 *.wav *.flac *.aac *.m4a *.ogg *.oga *.opus *.wma *.ape *.aiff *.aif *.alac "
                       "*.amr *.mid *.midi *.mka *.caf *.ac3 *.dts)"),
        QStringLiteral("所有文件 (*.*)"),
    };
    return filters;
}

}  // namespace veskar::ui
