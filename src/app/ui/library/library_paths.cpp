#include "app/ui/library/library_paths.h"

#include "app/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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
    return resolved_is_under(resolved_path(file), resolved_path(folder));
}

QStringList paths_under(const QList<IndexedFile>& files, const QString& folder) {
    const QString root = resolved_path(folder);
    QHash<QString, QString> resolved_folders;
    QStringList out;
    for (const IndexedFile& file : files) {
        const QFileInfo info(file.file_path);
        QString resolved;
        if (info.isSymbolicLink()) {
            resolved = resolved_path(file.file_path);  // where the link points decides
        } else {
            const QString parent = info.path();
            auto it = resolved_folders.constFind(parent);
            if (it == resolved_folders.cend()) it = resolved_folders.insert(parent, resolved_path(parent));
            resolved = joined(it.value(), info.fileName());
        }
        if (resolved_is_under(resolved, root)) out.append(file.file_path);
    }
    return out;
}

QString last_picker_directory(const QString& last_file_dialog_dir, const std::optional<QVariantMap>& picker_state) {
    if (!last_file_dialog_dir.isEmpty()) return last_file_dialog_dir;
    if (!picker_state) return QString();
    const QString path = picker_state->value(QStringLiteral("path")).toString();
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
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
