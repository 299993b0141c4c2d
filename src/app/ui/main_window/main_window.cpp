#include "app/ui/main_window/main_window.h"

#include "app/config/settings.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/dialogs/message_dialog.h"
#include "app/ui/library/disk_following.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/lock/idle_lock.h"
#include "app/ui/results/image_preview_card.h"
#include "app/ui/style/style_sheets.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace veskar::ui {

namespace {

// The sizes the window is designed for; a screen with less free room bounds both (_fit_to_screen).
constexpr QSize DESIGNED_SIZE(1320, 840);
constexpr QSize DESIGNED_MINIMUM(1120, 740);
constexpr int SHORT_SCREEN_LEAST_WIDTH = 1280;

}  // namespace

QString LOGO_PATH() { return settings::ASSETS_DIR() + QStringLiteral("/veskar_logo.png"); }

MainWindow::MainWindow(const User& current_user, AuthService& auth_service, IndexingService& indexing_service,
                       RecentActivityService& recent_activity_service, FileActionService& file_action_service,
                       QWidget* parent)
    : QMainWindow(parent),
      // 1. The arguments and the settings store.
      current_user(current_user),
      auth_service(auth_service),
      indexing_service(indexing_service),
      recent_activity_service(recent_activity_service),
      file_action_service(file_action_service),
      settings(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION) {
    // 2. Workspace state lives in the panes (the filter bar reads the optional types it shows).
    // 3. The single-shot timers.
    idle_lock_ = new IdleLock(*this, auth_service, current_user, settings);
    connect(idle_lock_, &IdleLock::status_changed, this, &MainWindow::_set_status);

    // 4. The window itself.
    setWindowTitle(QStringLiteral("%1 V%2").arg(settings::APP_NAME, settings::APP_VERSION));
    setWindowIcon(QIcon(LOGO_PATH()));
    resize(DESIGNED_SIZE);
    setMinimumSize(DESIGNED_MINIMUM);
    _fit_to_screen();
    setAcceptDrops(true);

    // 5. The root layout.
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(root);
    // Tighter than a roomy dialog: every pixel of height left over goes to the result rows.
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(_build_header());
    layout->addWidget(_build_filter_bar());

    workspace_splitter = new QSplitter(Qt::Vertical, root);
    workspace_splitter->setObjectName(QStringLiteral("workspaceSplitter"));
    workspace_splitter->setChildrenCollapsible(false);
    // The sheet adds 3-pixel margins and 2-pixel rules above and below: 12 pixels in all.
    workspace_splitter->setHandleWidth(2);
    workspace_splitter->setToolTip(QStringLiteral("拖动分隔线可调整下方结果区域高度"));
    workspace_splitter->addWidget(_build_library_bar());
    workspace_splitter->addWidget(_build_result_area());
    for (int i = 0; i < workspace_splitter->count(); ++i) workspace_splitter->setCollapsible(i, false);
    workspace_splitter->setStretchFactor(0, 0);
    workspace_splitter->setStretchFactor(1, 1);
    // The library bar starts at its least height; the result area takes the rest.
    workspace_splitter->setSizes({library_panel_->minimumHeight(), 560});
    layout->addWidget(workspace_splitter, 1);

    layout->addWidget(_build_action_bar());
    layout->addWidget(_build_status_line());
    setCentralWidget(root);
    image_preview_ = new ImagePreviewCard(*table, this);
    connect(idle_lock_, &IdleLock::locked_changed, image_preview_, &ImagePreviewCard::set_suspended);

    // 6.-13.
    _apply_style();
    _fit_action_strip_buttons();
    _enable_drop_targets();
    _install_shortcuts();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    _reset_idle_lock_timer();
    _restore_window_layout();
    _refresh_directories();
    _search();
}

MainWindow::~MainWindow() {
    // The following ends first: none of its steps may reach a window on its way out.
    delete disk_following;
    disk_following = nullptr;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    // The child widgets are destroyed after this body, by the base classes, when this object is no
    // longer a MainWindow; Qt drops the connections to it only after that. A child that signals
    // while it goes (the table's header laid out again, a selection model cleared) must not run a
    // slot of the half-destroyed window.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void MainWindow::_set_status(const QString& message) {
    status_label->setText(message);
    status_label->setToolTip(message);
    // Screen readers announce the outcome as the line's description changes.
    status_label->setAccessibleDescription(message);
}

void MainWindow::_fit_to_screen() {
    const QScreen* current = screen();
    if (!current) return;
    // On a small or scaled screen (1366x768 with a panel, 1920x1080 at 150 %) the designed sizes
    // are more than there is: the window then fits the free area, and its layout keeps what a
    // user needs in reach down to that size. The frame is known once the window has a handle.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect available = current->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    QSize least = DESIGNED_MINIMUM.boundedTo(room);
    // A short screen keeps the type filters on one line, which needs 1280 pixels of width: at the
    // designed least width they wrap to a second line, taking the height of a result row.
    if (room.height() < DESIGNED_MINIMUM.height()) least.setWidth(std::min(room.width(), SHORT_SCREEN_LEAST_WIDTH));
    setMinimumSize(least);
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    // A saved place from a larger screen may leave part of the window outside this one.
    const QRect outer = geometry().marginsAdded(frame);
    if (isVisible() && !available.contains(outer)) {
        const QPoint corner(std::clamp(outer.left(), available.left(), available.right() - outer.width() + 1),
                            std::clamp(outer.top(), available.top(), available.bottom() - outer.height() + 1));
        move(corner);  // a window's position is its frame's
    }
}

void MainWindow::_show_notice(const QString& title, const QString& message) {
    QDialog dialog(this);
    QHBoxLayout* row = build_message_dialog(dialog, title, title, message);
    auto* ok = new QPushButton(QStringLiteral("确定"), &dialog);
    ok->setObjectName(QStringLiteral("primaryButton"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(ok);
    prompts::exec(dialog, message);
}

void MainWindow::_apply_style() { setStyleSheet(style::main_window_style_sheet()); }

void MainWindow::_install_shortcuts() {
    const std::pair<const char*, void (MainWindow::*)()> shortcuts[] = {
        {"Ctrl+A", &MainWindow::_select_all_results},
        {"Esc", &MainWindow::_clear_result_selection},
        {"Delete", &MainWindow::_remove_selected_file_from_index},
        {"Ctrl+C", &MainWindow::_copy_selected_files},
        {"Ctrl+Shift+C", &MainWindow::_copy_selected_file_paths},
        {"F2", &MainWindow::_rename_selected_file},
    };
    for (const auto& [keys, handler] : shortcuts) {
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    _save_window_layout();
    QMainWindow::closeEvent(event);
}

}  // namespace veskar::ui
