/*
 * Turns a file extension into what a result row shows: a type name, an icon key and a drawn icon;
 * also formats byte counts. The tables are function-local statics built on the first call and
 * returned by reference, so they stay valid for callers and depend on one another in one
 * direction: extension sets feed the type filters, which feed the icon groups. An extension is
 * lower-cased and looked up in the filters for its name or in the groups for its key; the key then
 * selects the style that is painted. The icon cache sits on top of that path.
 */
#include "app/ui/results/file_types.h"

#include "app/ui/style/polish.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace veskar::ui {
namespace {

// The items must be plain ASCII, lower case and start with the dot, because lookups lower-case
// only the extension they are given, not the entries here. A repeated item collapses into one.
QSet<QString> ext_set(std::initializer_list<const char*> items) {
    QSet<QString> set;
    for (const char* item : items) set.insert(QString::fromLatin1(item));
    return set;
}

}  // namespace

const QSet<QString>& VIDEO_EXTENSIONS() {
    static const QSet<QString> set =
        ext_set({".3g2", ".3gp", ".asf", ".avi", ".divx", ".f4v", ".flv", ".h264", ".h265", ".hevc", ".m2ts",
                 ".m4v", ".mkv", ".mov", ".mp4", ".mpe", ".mpeg", ".mpg", ".mts", ".mxf", ".ogv", ".rm", ".rmvb",
                 ".ts", ".vob", ".webm", ".wmv"});
    return set;
}

const QSet<QString>& AUDIO_EXTENSIONS() {
    static const QSet<QString> set =
        ext_set({".aac", ".ac3", ".aif", ".aiff", ".alac", ".amr", ".ape", ".caf", ".dts", ".flac", ".m4a", ".mid",
                 ".midi", ".mka", ".mp3", ".oga", ".ogg", ".opus", ".wav", ".wma"});
    return set;
}

// Building this list calls only the video and audio sets. It must not reach type_filter_extensions
// or ICON_GROUPS, which read this list: re-entering a static's initialisation is undefined
// behaviour.
const QList<TypeFilter>& BASE_TYPE_FILTERS() {
    static const QList<TypeFilter> filters = {
        {ALL_TYPES_FILTER, {}},
        {QStringLiteral("Excel"), ext_set({".csv", ".et", ".ods", ".xls", ".xlsm", ".xlsx"})},
        {QStringLiteral("Word"), ext_set({".doc", ".docx", ".odt", ".rtf", ".wps"})},
        {QStringLiteral("PDF"), ext_set({".pdf"})},
        {QStringLiteral("图片"), ext_set({".bmp", ".gif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"})},
        {QStringLiteral("视频"), VIDEO_EXTENSIONS()},
        {QStringLiteral("音乐"), AUDIO_EXTENSIONS()},
        {QStringLiteral("文本"), ext_set({".ini", ".log", ".txt"})},
        {QStringLiteral("电子书"), ext_set({".azw", ".azw3", ".epub", ".mobi"})},
        {QStringLiteral("数据"), ext_set({".json", ".xml", ".yaml", ".yml"})},
        {QStringLiteral("CAD"), ext_set({".dwg", ".dwt", ".dxf"})},
        {QStringLiteral("3D"), ext_set({".3ds", ".blend", ".fbx", ".ma", ".mb", ".obj", ".stl"})},
        {QStringLiteral("网页"), ext_set({".htm", ".html", ".mhtml"})},
    };
    return filters;
}

// Derived from the filter list, so a filter added there appears here in the same place; the 13
// entries there give 12 names here.
const QStringList& MANAGEABLE_TYPE_FILTERS() {
    static const QStringList names = [] {
        QStringList list;
        for (const TypeFilter& filter : BASE_TYPE_FILTERS())
            if (filter.name != ALL_TYPES_FILTER) list.append(filter.name);
        return list;
    }();
    return names;
}

// These names are written out again rather than derived, so each must match a filter's name
// character for character.
const QStringList& INITIAL_VISIBLE_TYPE_FILTERS() {
    static const QStringList names = {QStringLiteral("Excel"), QStringLiteral("Word"),  QStringLiteral("PDF"),
                                      QStringLiteral("图片"),  QStringLiteral("视频"), QStringLiteral("音乐"),
                                      QStringLiteral("文本")};
    return names;
}

const QSet<QString>& type_filter_extensions(const QString& name) {
    // Static because the function returns a reference: a local empty set would be gone by the time
    // the caller read it.
    static const QSet<QString> none;
    // The loop variable has to stay a reference, since the set returned is a member of the static
    // list's element; a copy would leave the caller with a dangling reference.
    for (const TypeFilter& filter : BASE_TYPE_FILTERS())
        if (filter.name == name) return filter.extensions;
    return none;
}

// Most sets are borrowed from the filters by name. A misspelt or renamed filter raises no error:
// its group gets an empty set and its files fall through to the default icon. Archives have no
// filter, so their extensions are listed here.
const QList<std::pair<QString, QSet<QString>>>& ICON_GROUPS() {
    static const QList<std::pair<QString, QSet<QString>>> groups = {
        {QStringLiteral("excel"), type_filter_extensions(QStringLiteral("Excel"))},
        {QStringLiteral("word"), type_filter_extensions(QStringLiteral("Word"))},
        {QStringLiteral("pdf"), type_filter_extensions(QStringLiteral("PDF"))},
        {QStringLiteral("image"), type_filter_extensions(QStringLiteral("图片"))},
        {QStringLiteral("video"), VIDEO_EXTENSIONS()},
        {QStringLiteral("audio"), AUDIO_EXTENSIONS()},
        {QStringLiteral("text"), type_filter_extensions(QStringLiteral("文本"))},
        {QStringLiteral("archive"), ext_set({".7z", ".rar", ".zip"})},
        {QStringLiteral("ebook"), type_filter_extensions(QStringLiteral("电子书"))},
        {QStringLiteral("data"), type_filter_extensions(QStringLiteral("数据"))},
        {QStringLiteral("cad"), type_filter_extensions(QStringLiteral("CAD"))},
        {QStringLiteral("three_d"), type_filter_extensions(QStringLiteral("3D"))},
        {QStringLiteral("web"), type_filter_extensions(QStringLiteral("网页"))},
    };
    return groups;
}

const QHash<QString, IconStyle>& ICON_STYLES() {
    static const QHash<QString, IconStyle> styles = [] {
        const QString white = QStringLiteral("#ffffff");
        QHash<QString, IconStyle> hash;
        hash.insert(QStringLiteral("excel"), {QStringLiteral("X"), QStringLiteral("#107c41"), white});
        hash.insert(QStringLiteral("word"), {QStringLiteral("W"), QStringLiteral("#2563eb"), white});
        hash.insert(QStringLiteral("pdf"), {QStringLiteral("P"), QStringLiteral("#dc2626"), white});
        hash.insert(QStringLiteral("image"), {QStringLiteral("图"), QStringLiteral("#7c3aed"), white});
        hash.insert(QStringLiteral("video"), {QStringLiteral("影"), QStringLiteral("#0f766e"), white});
        hash.insert(QStringLiteral("audio"), {QStringLiteral("音"), QStringLiteral("#db2777"), white});
        hash.insert(QStringLiteral("text"), {QStringLiteral("T"), QStringLiteral("#475569"), white});
        hash.insert(QStringLiteral("archive"), {QStringLiteral("Z"), QStringLiteral("#ea580c"), white});
        hash.insert(QStringLiteral("ebook"), {QStringLiteral("书"), QStringLiteral("#0f766e"), white});
        hash.insert(QStringLiteral("data"), {QStringLiteral("数"), QStringLiteral("#0891b2"), white});
        hash.insert(QStringLiteral("cad"), {QStringLiteral("C"), QStringLiteral("#be123c"), white});
        hash.insert(QStringLiteral("three_d"), {QStringLiteral("3D"), QStringLiteral("#7c2d12"), white});
        hash.insert(QStringLiteral("web"), {QStringLiteral("网"), QStringLiteral("#4f46e5"), white});
        hash.insert(DEFAULT_ICON_KEY, {QStringLiteral("文"), QStringLiteral("#6b7280"), white});
        return hash;
    }();
    return styles;
}

// type_name reads this table only for what no filter covers, which is the archive and default
// keys.
const QHash<QString, QString>& TYPE_LABELS() {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("excel"), QStringLiteral("Excel")}, {QStringLiteral("word"), QStringLiteral("Word")},
        {QStringLiteral("pdf"), QStringLiteral("PDF")},     {QStringLiteral("image"), QStringLiteral("图片")},
        {QStringLiteral("video"), QStringLiteral("视频")},  {QStringLiteral("audio"), QStringLiteral("音乐")},
        {QStringLiteral("text"), QStringLiteral("文本")},   {QStringLiteral("archive"), QStringLiteral("压缩包")},
        {QStringLiteral("ebook"), QStringLiteral("电子书")}, {QStringLiteral("data"), QStringLiteral("数据")},
        {QStringLiteral("cad"), QStringLiteral("CAD")},     {QStringLiteral("three_d"), QStringLiteral("3D")},
        {QStringLiteral("web"), QStringLiteral("网页")},    {DEFAULT_ICON_KEY, QStringLiteral("文件")},
    };
    return labels;
}

// The filters are tried first, so ".XLSX" gives "Excel". ".zip" is in no filter and gets its name
// through its icon key, "压缩包"; an unknown or empty extension ends at "文件".
QString type_name(const QString& ext) {
    const QString lower = ext.toLower();
    for (const TypeFilter& filter : BASE_TYPE_FILTERS())
        if (filter.name != ALL_TYPES_FILTER && filter.extensions.contains(lower)) return filter.name;
    return TYPE_LABELS().value(file_icon_key(lower));
}

QString file_icon_key(const QString& ext) {
    const QString lower = ext.toLower();
    for (const auto& [key, extensions] : ICON_GROUPS())
        if (extensions.contains(lower)) return key;
    return DEFAULT_ICON_KEY;
}

QIcon build_file_icon(const QString& key) {
    // This copy lives on the stack and the painting function below captures it by reference, so
    // the painting must run before this function returns.
    const IconStyle style = ICON_STYLES().value(key, ICON_STYLES().value(DEFAULT_ICON_KEY));
    return style::painted_icon(QSize(24, 24), [&style](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(style.background));
        painter.drawRoundedRect(QRectF(1, 1, 22, 22), 6, 6);
        QColor stripe(255, 255, 255, 70);
        painter.setPen(QPen(stripe, 1));
        painter.drawLine(6, 7, 18, 7);
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        // Length counts UTF-16 units: "图" is 1 and gets 9 points, while "3D" is 2 and drops to 7
        // to fit the tile.
        font.setPointSize(style.label.size() > 1 ? 7 : 9);
        font.setBold(true);
        painter.setFont(font);
        // Text is drawn with the pen, which still holds the translucent stripe colour here.
        painter.setPen(QColor(style.foreground));
        painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, style.label);
    });
}

// Units step at 1024 and 1048576 bytes: 1023 gives "1023 B" and 1536 gives "1.5 KB". Rounding
// comes after the unit is chosen, so 1048575 reads "1024.0 KB". There is no larger unit than MB: 5
// GiB reads "5120.0 MB". A negative size takes the bytes branch.
QString format_size(std::int64_t size) {
    if (size < 1024) return QStringLiteral("%1 B").arg(size);
    if (size < 1048576) return QStringLiteral("%1 KB").arg(static_cast<double>(size) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(size) / 1024.0 / 1024.0, 0, 'f', 1);
}

// Cached under the icon key rather than the extension, so ".jpg" and ".PNG" share one entry, and
// all unknown extensions share the default one. With 13 groups plus the default, the cache holds
// at most 14 icons.
QIcon FileIconCache::icon(const QString& ext) {
    const QString key = file_icon_key(ext);
    auto found = file_type_icons.constFind(key);
    if (found != file_type_icons.constEnd()) return *found;
    const QIcon built_icon = build_file_icon(key);
    // Counted only on a miss, together with the insert below, so the count equals the number of
    // entries.
    ++built;
    file_type_icons.insert(key, built_icon);
    return built_icon;
}

}  // namespace veskar::ui
