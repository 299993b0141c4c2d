#pragma once

// File types as the result list shows them: the type filters, the type names, the drawn type icons
// and the size texts.

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace veskar::ui {

struct TypeFilter {
    QString name;
    QSet<QString> extensions;  // lower case with the dot; empty for "全部"
};

inline const QString ALL_TYPES_FILTER = QStringLiteral("全部");

// The type filters in chip, menu and type-name order, "全部" first. No extension is in two filters.
const QList<TypeFilter>& BASE_TYPE_FILTERS();
// The filters without "全部": the ones the user may show or hide.
const QStringList& MANAGEABLE_TYPE_FILTERS();
// Shown when nothing usable is saved, and always added back to a saved choice.
const QStringList& INITIAL_VISIBLE_TYPE_FILTERS();
// Extension set of a filter; empty for "全部" and for unknown names.
const QSet<QString>& type_filter_extensions(const QString& name);

const QSet<QString>& VIDEO_EXTENSIONS();
const QSet<QString>& AUDIO_EXTENSIONS();

struct IconStyle {
    QString label;
    QString background;
    QString foreground;
};

inline const QString DEFAULT_ICON_KEY = QStringLiteral("default");

// Icon keys in lookup order (without "default"), with their extension sets.
const QList<std::pair<QString, QSet<QString>>>& ICON_GROUPS();
// Every icon key, "default" included.
const QHash<QString, IconStyle>& ICON_STYLES();
const QHash<QString, QString>& TYPE_LABELS();

// Type shown in the "类型" column for an extension in any case.
QString type_name(const QString& ext);
QString file_icon_key(const QString& ext);
// Draws the 24 x 24 icon of a key (unknown keys draw the "default" icon).
QIcon build_file_icon(const QString& key);
// Byte count as "N B", "N.N KB" or "N.N MB".
QString format_size(std::int64_t size);

// Icons drawn once per key and then shared by every extension of that key.
class FileIconCache {
public:
    QIcon icon(const QString& ext);
    // How many icons have been drawn so far (at most one per key).
    int built_count() const { return built; }
    const QHash<QString, QIcon>& icons() const { return file_type_icons; }

private:
    QHash<QString, QIcon> file_type_icons;
    int built = 0;
};

}  // namespace veskar::ui
