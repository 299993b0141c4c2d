// The header, the filter bar, the library bar and the action bar.

#include "app/config/settings.h"
#include "app/search/result_sorting.h"
#include "app/ui/main_window/flow_layout.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/status_line_label.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::ui {
namespace {

// The library list's least height shows one folder line (an item of 34 with the list's padding and
// border); the bar adds its margins (8 above and below) and border. Dragging the splitter shows more.
constexpr int DIRECTORY_LIST_MIN_HEIGHT = 52;
constexpr int LIBRARY_BAR_MIN_HEIGHT = DIRECTORY_LIST_MIN_HEIGHT + 2 * 8 + 2;

QFrame* make_panel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("panel"));
    return frame;
}

QPushButton* make_button(const QString& text, QWidget* parent, const char* object_name = nullptr) {
    auto* button = new QPushButton(text, parent);
    if (object_name) button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

}  // namespace

QWidget* MainWindow::_build_header() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("heroHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 8, 20, 8);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(14);
    brand_logo = new QLabel(header);
    brand_logo->setObjectName(QStringLiteral("brandLogo"));
    brand_logo->setFixedSize(76, 76);
    brand_logo->setAlignment(Qt::AlignCenter);
    const QPixmap logo(LOGO_PATH());
    if (!logo.isNull()) brand_logo->setPixmap(logo.scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(settings::APP_NAME, header);
    title->setObjectName(QStringLiteral("appTitle"));
    auto* subtitle = new QLabel(QStringLiteral("快速整理、搜索和管理你的文件、素材与项目资料"), header);
    subtitle->setObjectName(QStringLiteral("appSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    brand->addWidget(brand_logo);
    brand->addLayout(titles, 1);
    layout->addLayout(brand, 1);

    header_lock_button = make_button(QStringLiteral("立即锁定"), header, "headerLockButton");
    header_lock_button->setIcon(_build_lock_icon());
    header_lock_button->setIconSize(QSize(18, 18));
    header_lock_button->setToolTip(QStringLiteral("离开电脑前点击，软件会立即锁定，需要输入密码才能继续使用"));
    connect(header_lock_button, &QPushButton::clicked, this, &MainWindow::_lock_now);
    layout->addWidget(header_lock_button);

    auto* badge = new QLabel(QStringLiteral("本地优先 · 多格式资料库"), header);
    badge->setObjectName(QStringLiteral("makerBadge"));
    badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(badge);
    return header;
}

QIcon MainWindow::_build_lock_icon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shackle: the upper half of an ellipse.
    painter.setPen(QPen(QColor(Qt::white), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRect(6, 3, 10, 12), 0, 180 * 16);
    // Body.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawRoundedRect(QRectF(4, 10, 14, 10), 3, 3);
    // Keyhole.
    painter.setBrush(QColor(QStringLiteral("#0f766e")));
    painter.drawEllipse(QRectF(10, 14, 2, 2));
    painter.end();
    return QIcon(pixmap);
}

QWidget* MainWindow::_build_filter_bar() {
    QFrame* bar = make_panel(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(QStringLiteral("搜索条件"), bar));

    // The chips keep the width their labels need and wrap to a further line when the bar is too
    // narrow for them all.
    type_button_layout = new FlowLayout(nullptr, 10, 6);
    layout->addLayout(type_button_layout);

    more_types_button = make_button(QStringLiteral("更多格式"), bar, "filterButton");
    more_types_menu = new QMenu(more_types_button);
    _build_more_types_menu();
    layout->addWidget(more_types_button);
    _refresh_type_filter_buttons();

    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("排序"), bar));
    sort_combo = new QComboBox(bar);
    sort_combo->addItems(SORT_OPTIONS());
    // Connected after the items are in, so that filling the combo does not search.
    connect(sort_combo, &QComboBox::currentTextChanged, this, [this] { _search(); });
    layout->addWidget(sort_combo);
    return bar;
}

QWidget* MainWindow::_build_library_bar() {
    QFrame* bar = make_panel(this);
    library_bar = bar;
    bar->setMinimumHeight(LIBRARY_BAR_MIN_HEIGHT);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("资料库"), bar));

    directory_list = new QListWidget(bar);
    directory_list->setObjectName(QStringLiteral("directoryList"));
    directory_list->setMinimumHeight(DIRECTORY_LIST_MIN_HEIGHT);
    directory_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(directory_list, 1);

    add_directory_button = make_button(QStringLiteral("添加资料文件夹"), bar, "primaryButton");
    add_files_button = make_button(QStringLiteral("添加文件"), bar);
    remove_directory_button = make_button(QStringLiteral("移除资料库"), bar);
    connect(add_directory_button, &QPushButton::clicked, this, &MainWindow::_add_directory);
    connect(add_files_button, &QPushButton::clicked, this, &MainWindow::_add_files);
    connect(remove_directory_button, &QPushButton::clicked, this, &MainWindow::_remove_selected_directory);
    layout->addWidget(add_directory_button);
    layout->addWidget(add_files_button);
    layout->addWidget(remove_directory_button);
    return bar;
}

QWidget* MainWindow::_build_action_bar() {
    QFrame* bar = make_panel(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);

    open_file_button = make_button(QStringLiteral("打开文件"), bar, "primaryButton");
    open_directory_button = make_button(QStringLiteral("打开所在目录"), bar);
    save_as_button = make_button(QStringLiteral("另存为"), bar);
    new_excel_button = make_button(QStringLiteral("新建Excel表"), bar);
    new_word_button = make_button(QStringLiteral("新建Word文档"), bar);
    new_text_button = make_button(QStringLiteral("新建文本文档"), bar);
    connect(open_file_button, &QPushButton::clicked, this, &MainWindow::_open_selected_file);
    connect(open_directory_button, &QPushButton::clicked, this, &MainWindow::_open_selected_directory);
    connect(save_as_button, &QPushButton::clicked, this, &MainWindow::_save_selected_as);
    connect(new_excel_button, &QPushButton::clicked, this, &MainWindow::_create_excel_file);
    connect(new_word_button, &QPushButton::clicked, this, &MainWindow::_create_word_file);
    connect(new_text_button, &QPushButton::clicked, this, &MainWindow::_create_text_file);
    for (QPushButton* button :
         {open_file_button, open_directory_button, save_as_button, new_excel_button, new_word_button, new_text_button})
        layout->addWidget(button);
    layout->addStretch();

    layout->addWidget(new QLabel(QStringLiteral("关键词"), bar));
    search_edit = new QLineEdit(bar);
    search_edit->setPlaceholderText(QStringLiteral("搜索文件名、内容、项目、客户或备注"));
    layout->addWidget(search_edit, 2);
    search_button = make_button(QStringLiteral("搜索"), bar, "primaryButton");
    layout->addWidget(search_button);
    // The field and the status line share the room by fixed shares, whatever the message says: the
    // line takes a third (at most 360 pixels) and cuts a longer message short, with the whole text
    // in its tool tip.
    search_edit->setMinimumWidth(120);
    status_label = new StatusLineLabel(QStringLiteral("就绪"), 360, bar);
    status_label->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(status_label, 1);

    connect(search_edit, &QLineEdit::returnPressed, this, [this] { _search(); });
    connect(search_edit, &QLineEdit::textChanged, this, [this] { _search(); });
    connect(search_button, &QPushButton::clicked, this, [this] { _search(); });
    return bar;
}

}  // namespace veskar::ui
