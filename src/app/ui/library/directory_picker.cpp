/*
 * Lets the user browse folders and pick one, remembering how each visited folder looked.
 * Navigation goes through open_folder(), which saves the view being left, switches `current`,
 * refills the list and then restores a highlight and scroll position. Two stores feed that
 * restore: `history` is the trail that go_back() unwinds, while `view_cache` holds the last view
 * of each folder by path. `current` is empty until a folder is opened, and the buttons and footer
 * follow from it. choose() writes the result and the remembered state before it accepts; reset()
 * drops all of them but the last result.
 */
#include "app/ui/library/directory_picker.h"

#include "app/config/settings.h"
#include "app/utils/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {
namespace {

// Item texts carry a label or prefix, so the code reads paths from these roles instead. Sidebar
// items have only the path; a row without the folder flag reads as false and is treated as no
// folder.
constexpr int PATH_ROLE = Qt::UserRole;
constexpr int IS_FOLDER_ROLE = Qt::UserRole + 1;

// A folder's path text as the picker shows and remembers it: absolute, cleaned, native separators.
QString folder_text(const QString& path) {
    // Separators are converted last because cleanPath() returns forward slashes. `current` and the
    // keys of `view_cache` use this form, so a lookup by any other spelling would miss.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// The form in which folders are compared with the sidebar roots.
QString case_normalized(const QString& path) {
    const QString text = folder_text(path);
    return platform::path_case_sensitivity() == Qt::CaseInsensitive ? text.toLower() : text;
}

// The parent folder; a root is its own parent.
QString parent_folder(const QString& folder) {
    // Cleaning drops a trailing slash, which matters to path(): "/a/b/" would give "/a/b", while
    // the cleaned "/a/b" gives "/a".
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    return folder_text(QFileInfo(clean).path());
}

QToolButton* nav_button(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(QStringLiteral("navButton"));
    return button;
}

}  // namespace

QVariantMap PickerViewState::to_map() const {
    QVariantMap map;
    map.insert(QStringLiteral("path"), path);
    // An unknown position is left out of the map instead of being stored as 0, because 0 is a real
    // position, the top of the list.
    if (scroll) map.insert(QStringLiteral("scroll"), *scroll);
    map.insert(QStringLiteral("selected"), selected);
    return map;
}

PickerViewState PickerViewState::from_map(const QVariantMap& map) {
    PickerViewState state;
    state.path = map.value(QStringLiteral("path")).toString();
    bool ok = false;
    // A missing or non-numeric entry leaves `scroll` unset, and open_folder() then falls back to
    // centring the selected row.
    const int scroll = map.value(QStringLiteral("scroll")).toInt(&ok);
    if (map.contains(QStringLiteral("scroll")) && ok) state.scroll = scroll;
    state.selected = map.value(QStringLiteral("selected")).toString();
    return state;
}

QList<PickerSidebarEntry> directory_picker_sidebar() {
    QList<PickerSidebarEntry> entries;
    QSet<QString> seen;
    // Skips folders that do not exist and ones listed already. The first label wins, so the order
    // of the calls below matters: if desktop and home are the same folder, it appears once, as
    // "桌面".
    const auto add = [&](const QString& label, const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isDir()) return;
        const QString text = folder_text(path);
        // Without a desktop folder of its own, the desktop location is the home folder.
        if (seen.contains(case_normalized(text))) return;
        seen.insert(case_normalized(text));
        entries.append({label, text});
    };
    add(QStringLiteral("桌面"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    add(QStringLiteral("文档"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    add(QStringLiteral("用户目录"), QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    for (const platform::VolumeRoot& root : platform::volume_roots()) add(root.label, root.path);
    return entries;
}

// open_folder() applies this to files only; folders are listed without it. The name test ignores
// case and comes first, so "Desktop.ini" is dropped whatever the supported types are.
bool should_show_directory_picker_file(const QString& path) {
    const QString name = QFileInfo(path).fileName().toLower();
    if (name == QLatin1String("desktop.ini")) return false;
    if (!settings::is_supported_file(path)) return false;
    return !platform::is_hidden(path);
}

void sort_picker_entries(QList<platform::DirectoryEntry>& entries) {
    // Folders come first, then names without regard to case: file b.pdf, folder Zeta and file
    // A.pdf become Zeta, A.pdf, b.pdf. The comparison goes by character, so "file10" precedes
    // "file2". Names that differ only in case keep their listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
                         if (a.is_dir != b.is_dir) return a.is_dir;
                         return a.name.toLower() < b.name.toLower();
                     });
}

DirectoryPickerDialog::DirectoryPickerDialog(QWidget* parent, const QList<PickerSidebarEntry>& sidebar_entries,
                                             std::optional<QVariantMap>& remembered_state,
                                             QString& last_file_dialog_dir, const QString& style_sheet)
    : QDialog(parent), remembered_state(remembered_state), last_file_dialog_dir(last_file_dialog_dir) {
    setWindowTitle(QStringLiteral("选择资料文件夹"));
    resize(900, 600);
    if (!style_sheet.isEmpty()) setStyleSheet(style_sheet);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    home_button = nav_button(QStringLiteral("回到初始"), this);
    back_button = nav_button(QStringLiteral("返回上一层"), this);
    path_field = new QLineEdit(this);
    path_field->setObjectName(QStringLiteral("directoryPath"));
    path_field->setReadOnly(true);
    tools->addWidget(home_button);
    tools->addWidget(back_button);
    tools->addWidget(path_field, 1);
    layout->addLayout(tools);

    auto* body = new QHBoxLayout;
    body->setSpacing(10);
    sidebar = new QListWidget(this);
    sidebar->setObjectName(QStringLiteral("directorySidebar"));
    sidebar->setFixedWidth(190);
    entry_list = new QListWidget(this);
    entry_list->setObjectName(QStringLiteral("directoryFileList"));
    entry_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Scroll values are pixels in this mode, and so are the positions kept in PickerViewState;
    // switching to per-item scrolling would change what the remembered numbers mean.
    entry_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    entry_list->verticalScrollBar()->setSingleStep(8);
    entry_list->verticalScrollBar()->setPageStep(80);
    body->addWidget(sidebar);
    body->addWidget(entry_list, 1);
    layout->addLayout(body, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(new QLabel(QStringLiteral("当前文件夹"), this));
    footer_field = new QLineEdit(this);
    footer_field->setObjectName(QStringLiteral("directoryPath"));
    footer_field->setReadOnly(true);
    footer->addWidget(footer_field, 1);
    choose_button = new QPushButton(QStringLiteral("选择此文件夹"), this);
    choose_button->setObjectName(QStringLiteral("primaryButton"));
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    footer->addWidget(choose_button);
    footer->addWidget(cancel_button);
    layout->addLayout(footer);

    for (const PickerSidebarEntry& entry : sidebar_entries) {
        auto* item = new QListWidgetItem(entry.label, sidebar);
        item->setData(PATH_ROLE, entry.path);
        // These roots are where climbing stops: can_go_back() does not offer the parent of a
        // folder in this set unless there is history.
        sidebar_roots.insert(case_normalized(entry.path));
    }

    // Connected before the first folder is opened, so that restoring a highlight below already
    // updates the footer.
    connect(entry_list, &QListWidget::itemDoubleClicked, this, &DirectoryPickerDialog::enter_item);
    connect(entry_list, &QListWidget::itemSelectionChanged, this, &DirectoryPickerDialog::update_footer);
    connect(entry_list, &QListWidget::currentItemChanged, this, &DirectoryPickerDialog::update_footer);
    connect(sidebar, &QListWidget::itemClicked, this, &DirectoryPickerDialog::enter_sidebar_item);
    connect(home_button, &QToolButton::clicked, this, &DirectoryPickerDialog::reset);
    connect(back_button, &QToolButton::clicked, this, &DirectoryPickerDialog::go_back);
    connect(choose_button, &QPushButton::clicked, this, &DirectoryPickerDialog::choose);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // Lay the dialog out at its real size with its style before a remembered scroll position is
    // restored: until then the entry list has no scroll range and would drop the position.
    ensurePolished();
    layout->activate();

    if (remembered_state) {
        const PickerViewState state = PickerViewState::from_map(*remembered_state);
        // The remembered folder may have been removed or its drive detached since; the code then
        // falls through to reset(), which also clears the remembered state.
        if (!state.path.isEmpty() && QFileInfo(state.path).isDir()) {
            view_cache.insert(folder_text(state.path), state);
            open_folder(state.path, false, state);
            return;
        }
    }
    reset();
}

// Gives nothing while no folder is open. `selected` is the path of the current row and stays empty
// if there is no such row or it carries no path, like the error row.
std::optional<PickerViewState> DirectoryPickerDialog::current_view_state() const {
    if (!current) return std::nullopt;
    PickerViewState state;
    state.path = *current;
    state.scroll = entry_list->verticalScrollBar()->value();
    if (const QListWidgetItem* item = entry_list->currentItem()) state.selected = item->data(PATH_ROLE).toString();
    return state;
}

void DirectoryPickerDialog::remember_current_view() {
    if (const std::optional<PickerViewState> state = current_view_state()) view_cache.insert(state->path, *state);
}

// Order matters here: the old view is captured while `current` and the list still belong to it,
// and only then are both replaced. A path that is not a folder returns at once and leaves the view
// untouched.
void DirectoryPickerDialog::open_folder(const QString& folder, bool record_history,
                                        const std::optional<PickerViewState>& restore) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    const QString target = folder_text(folder);
    if (const std::optional<PickerViewState> state = current_view_state()) {
        view_cache.insert(state->path, *state);
        // The view is cached on every switch, but joins the trail only on request and only if the
        // folder really changes, so reopening the same folder adds no step that goes nowhere.
        if (record_history && !platform::same_path(state->path, target)) history.append(*state);
    }

    // Set before the list is cleared, because clearing it can trigger update_footer(), which reads
    // `current`. update_buttons() depends on it too, and on `history`, which callers adjust before
    // they call here.
    current = target;
    path_field->setText(target);
    footer_field->setText(target);
    update_buttons();
    entry_list->clear();

    QList<platform::DirectoryEntry> entries;
    try {
        entries = list_folder(target);
    } catch (const std::exception& error) {
        // A folder that cannot be read shows the reason as a single row. Without flags it cannot
        // be selected, and without data enter_item() ignores it. `current` already names the
        // folder, so going back works from here.
        auto* item = new QListWidgetItem(QStringLiteral("无法读取：%1").arg(failure_message(error)), entry_list);
        item->setFlags(Qt::NoItemFlags);
        return;
    }
    sort_picker_entries(entries);
    for (const platform::DirectoryEntry& entry : entries) {
        if (!entry.is_dir && !should_show_directory_picker_file(entry.path)) continue;
        auto* item = new QListWidgetItem(
            (entry.is_dir ? QStringLiteral("文件夹  ") : QStringLiteral("文件    ")) + entry.name, entry_list);
        item->setData(PATH_ROLE, entry.path);
        item->setData(IS_FOLDER_ROLE, entry.is_dir);
    }

    // An explicit `restore` wins over the cached view. go_back() relies on this to highlight the
    // folder just left even when the parent has an older view in the cache.
    const std::optional<PickerViewState> state = restore ? restore : view_cache.contains(target)
                                                                      ? std::optional(view_cache.value(target))
                                                                      : std::nullopt;
    if (!state) return;
    // The match is an exact string comparison with the entry's path, so a different spelling of
    // the same path finds nothing. An empty `selected` is ruled out and leaves no highlight.
    QListWidgetItem* found = nullptr;
    for (int row = 0; row < entry_list->count() && !found; ++row)
        if (entry_list->item(row)->data(PATH_ROLE).toString() == state->selected && !state->selected.isEmpty())
            found = entry_list->item(row);
    // The highlight first, the position after: making an item current may scroll it into view,
    // which would move the list away from the remembered position.
    if (found) entry_list->setCurrentItem(found);
    // Tests whether a position is known, not whether it is above zero: a remembered 0 goes back to
    // the top, and only an unset one centres the row.
    if (state->scroll) {
        entry_list->doItemsLayout();  // the scroll range of the new entries
        entry_list->verticalScrollBar()->setValue(*state->scroll);
    } else if (found) {
        entry_list->scrollToItem(found, QAbstractItemView::PositionAtCenter);
    }
}

void DirectoryPickerDialog::enter_item(QListWidgetItem* item) {
    // Double-clicking a file row or the error row does nothing. This is the one caller that does
    // not pass false for `record_history`.
    if (!item || !item->data(IS_FOLDER_ROLE).toBool()) return;
    open_folder(item->data(PATH_ROLE).toString());
}

void DirectoryPickerDialog::enter_sidebar_item(QListWidgetItem* item) {
    if (!item) return;
    remember_current_view();
    // A sidebar jump starts a new trail. It is cleared before open_folder() so that the back
    // button is set from the empty history, which turns it off at the root just opened.
    history.clear();
    open_folder(item->data(PATH_ROLE).toString(), false);
}

// History always allows a step back. Without it the parent must differ, exist, and not lie above a
// sidebar root: with root /home/u, the folder /home/u/docs may go up once, and /home/u may not.
bool DirectoryPickerDialog::can_go_back() const {
    if (!current) return false;
    if (!history.isEmpty()) return true;
    const QString parent = parent_folder(*current);
    return parent != *current && QFileInfo(parent).isDir() && !sidebar_roots.contains(case_normalized(*current));
}

void DirectoryPickerDialog::go_back() {
    remember_current_view();
    if (!history.isEmpty()) {
        // The entry is taken off before open_folder() runs, so the back button is judged by what
        // remains of the trail.
        const PickerViewState state = history.takeLast();
        open_folder(state.path, false, state);
        return;
    }
    if (!can_go_back()) {
        update_buttons();
        return;
    }
    // Copied because open_folder() replaces `current`. From /data/a/b with no history this opens
    // /data/a with b highlighted and centred. The step is not recorded, so another press climbs
    // further instead of returning to b.
    const QString left = *current;
    const QString parent = parent_folder(left);
    open_folder(parent, false, PickerViewState{parent, std::nullopt, left});
}

void DirectoryPickerDialog::reset() {
    // Emptied before the list is cleared, so that an update_footer() triggered by clearing leaves
    // the footer blank instead of showing the old folder again.
    current.reset();
    path_field->setText(PICKER_EMPTY_HINT);
    footer_field->clear();
    entry_list->clear();
    history.clear();
    view_cache.clear();
    remembered_state.reset();
    update_buttons();
}

// A highlighted folder is returned in preference to the open one. With /data open and /data/a
// highlighted, `chosen` is /data/a but `last_file_dialog_dir` is /data; with a file highlighted
// both are /data. The values are written before accept(), so they are ready when the dialog ends,
// and a cancelled dialog writes none of them.
void DirectoryPickerDialog::choose() {
    if (!current) return;
    if (const std::optional<PickerViewState> state = current_view_state()) remembered_state = state->to_map();
    last_file_dialog_dir = *current;
    const QListWidgetItem* item = entry_list->currentItem();
    chosen = item && item->data(IS_FOLDER_ROLE).toBool() ? item->data(PATH_ROLE).toString() : *current;
    accept();
}

// Must run after each change to `current` or `history`, since all three states are derived from
// those two.
void DirectoryPickerDialog::update_buttons() {
    home_button->setEnabled(current.has_value());
    choose_button->setEnabled(current.has_value());
    back_button->setEnabled(can_go_back());
}

void DirectoryPickerDialog::update_footer() {
    if (!current) {
        footer_field->clear();
        return;
    }
    const QListWidgetItem* item = entry_list->currentItem();
    // The same rule as in choose(), so the footer shows the folder that would be returned; change
    // the two together.
    footer_field->setText(item && item->data(IS_FOLDER_ROLE).toBool() ? item->data(PATH_ROLE).toString() : *current);
}

}  // namespace veskar::ui
