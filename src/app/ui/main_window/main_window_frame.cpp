// The header, the filter bar, the library bar and the action bar.

#include "app/config/settings.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/status_line_label.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/style/polish.h"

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

// Builds the window's fixed strips, each returned as a finished widget for the caller to place.
// The widgets get a Qt parent, which deletes them, while the window keeps pointers to those it
// needs later. Typing, Return, the search button and a changed filter all end in _search, and the
// other buttons call window methods directly. The header creates the logo label before _show_logo
// fills it, and that method can run again whenever the screen may have changed.
QFrame* make_panel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("panel"));
    return frame;
}

// Without an object_name the button keeps Qt's empty name, so a style rule or lookup by name
// passes it by.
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
    // Needs brand_logo to exist, because it reads the label's present pixmap before deciding
    // whether to draw.
    _show_logo();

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
    // The brand has the row's only stretch, so it takes the spare width and keeps the lock button
    // and the badge at the right edge.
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

// An image that cannot be read leaves logo_source null and the label without a picture; the next
// call tries to read it again.
void MainWindow::_show_logo() {
    // Read once; drawn again only when the window's screen has another pixel ratio, so that it
    // stays sharp when the screen scales.
    if (logo_source.isNull()) logo_source = QPixmap(LOGO_PATH());
    // The shown pixmap's own ratio tells what it was drawn for: one drawn at 1.0 is kept on a
    // screen at 1.0 and replaced on a screen at 2.0. It is scaled from logo_source each time, so
    // quality is not lost from one redraw to the next.
    const QPixmap shown = brand_logo->pixmap();
    if (logo_source.isNull() || (!shown.isNull() && shown.devicePixelRatio() == devicePixelRatioF())) return;
    brand_logo->setPixmap(style::scaled_for_screen(logo_source, QSize(76, 76), devicePixelRatioF()));
}

QIcon MainWindow::_build_lock_icon() {
    return style::painted_icon(QSize(22, 22), [](QPainter& painter) {
        // Shackle: the upper half of an ellipse.
        painter.setPen(QPen(QColor(Qt::white), 2));
        painter.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so 180 * 16
        // = 2880 is the upper half. The ellipse's middle is at y = 3 + 12 / 2 = 9, just above the
        // body's top edge at 10.
        painter.drawArc(QRect(6, 3, 10, 12), 0, 180 * 16);
        // Body.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::white));
        painter.drawRoundedRect(QRectF(4, 10, 14, 10), 3, 3);
        // Keyhole.
        painter.setBrush(QColor(QStringLiteral("#0f766e")));
        // Centred on x = 11 like the body (4 to 18) and the shackle (6 to 16); moving one part
        // means moving all three.
        painter.drawEllipse(QRectF(10, 14, 2, 2));
    });
}

// Must run before files can be added, since _prepare_recent_added_view uses type_filter_bar_
// without a null check.
QWidget* MainWindow::_build_filter_bar() {
    type_filter_bar_ = new TypeFilterBar(settings, this);
    connect(type_filter_bar_, &TypeFilterBar::criteria_changed, this, [this] { _search(); });
    return type_filter_bar_;
}

QWidget* MainWindow::_build_action_bar() {
    QFrame* bar = make_panel(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 6, 16, 6);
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
    // The order of this list is the order of the buttons on screen.
    for (QPushButton* button :
         {open_file_button, open_directory_button, save_as_button, new_excel_button, new_word_button, new_text_button})
        layout->addWidget(button);
    layout->addStretch();

    auto* keyword_label = new QLabel(QStringLiteral("关键词"), bar);
    layout->addWidget(keyword_label);
    search_edit = new QLineEdit(bar);
    search_edit->setPlaceholderText(QStringLiteral("搜索文件名、内容、项目、客户或备注"));
    // The label has no mnemonic, so the buddy adds no shortcut; it ties the label to the field for
    // assistive technology.
    keyword_label->setBuddy(search_edit);
    search_edit->setAccessibleName(QStringLiteral("关键词"));
    // Copied from the field, so the placeholder must be set first.
    search_edit->setAccessibleDescription(search_edit->placeholderText());
    // The only stretch factor above zero in this row: the field takes the width that the buttons
    // leave.
    layout->addWidget(search_edit, 2);
    search_button = make_button(QStringLiteral("搜索"), bar, "primaryButton");
    layout->addWidget(search_button);
    search_edit->setMinimumWidth(120);

    connect(search_edit, &QLineEdit::returnPressed, this, [this] { _search(); });
    // Fires on every change of the text, also one made by code, which is why
    // _prepare_recent_added_view blocks the field's signals while it clears it. Return and the
    // button repeat the search for an unchanged keyword.
    connect(search_edit, &QLineEdit::textChanged, this, [this] { _search(); });
    connect(search_button, &QPushButton::clicked, this, [this] { _search(); });
    return bar;
}

QWidget* MainWindow::_build_status_line() {
    // A line of its own, as wide as the window: an outcome with a path and a reason reads in full
    // (a longer one is cut short, with the whole text in its tool tip), and the keyword field
    // keeps its room whatever the message.
    status_label = new StatusLineLabel(QStringLiteral("就绪"), QWIDGETSIZE_MAX, this);
    status_label->setObjectName(QStringLiteral("statusText"));
    status_label->setContentsMargins(4, 0, 4, 0);
    // Read back from the label, so that the description starts out with the same words as the
    // text.
    status_label->setAccessibleDescription(status_label->text());
    return status_label;
}

}  // namespace veskar::ui
