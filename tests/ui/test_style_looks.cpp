// What the style sheets draw, read back from rendered pixels: every kind of button looks faded
// while disabled (also under the pointer), combo boxes show their drop-down arrow, every sheet parses,
// and the window's looks follow the object names and dynamic properties its sheet keys on.

#include "app/services/auth_service.h"
#include "app/ui/basket/basket_pane.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/style/style_sheets.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace veskar;
using namespace veskar::ui;

namespace {

// The spread of lightness inside a widget (its border left out): how strongly text stands out
// from its background.
int lightness_spread(const QImage& image) {
    // Both limits start at the opposite end of the range, so the first pixel read sets them both.
    // The three-pixel margin comes off each side, so an image six pixels or fewer in either
    // direction has no interior and gives 0 - 255 = -255.
    int lightest = 0;
    int darkest = 255;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x) {
            const int lightness = QColor(image.pixel(x, y)).lightness();
            lightest = std::max(lightest, lightness);
            darkest = std::min(darkest, lightness);
        }
    return lightest - darkest;
}

// The widget as it appears in its window, backgrounds behind it included.
QImage render(QWidget* widget) {
    // Pending events run first, so a state or style change made just before the call has reached
    // the widgets when the picture is taken.
    QApplication::processEvents();
    QWidget* window = widget->window();
    // The grab is made on the window, so the widget's rectangle has to be in window coordinates.
    // The result starts at the widget's own top left corner, which lets callers read pixels at
    // widget coordinates as long as the device pixel ratio is 1.
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of the right end of a combo box (where its arrow belongs) close to a colour.
int pixels_near(const QImage& image, const QColor& colour, int from_x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from_x; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            // The distance is the sum of the differences in red, green and blue. Allowing up to 59
            // takes in edge pixels slightly blended with the background, which an exact comparison
            // would miss.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

// The warnings Qt gives while the test runs (a sheet it cannot parse is reported this way).
QStringList captured_warnings;
QtMessageHandler previous_handler = nullptr;
// Qt takes a plain function pointer as message handler, so nothing can be captured and the list
// and the earlier handler live at file level. Every message is passed on, so test output stays
// complete. The null check covers a message that arrives before the installing call has returned
// the earlier handler.
void capture_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg) captured_warnings.append(message);
    if (previous_handler) previous_handler(type, context, message);
}

// The colour at a point of a widget as shown in its window.
QColor colour_at(QWidget* widget, const QPoint& point) { return QColor(render(widget).pixel(point)); }

// Stricter than pixels_near, because the pale colours compared here lie close together: #ffffff
// and #ecfeff differ by 19 + 1 + 0 = 20, and #ffffff and #f8fafc by 7 + 5 + 3 = 15. A limit of 12
// absorbs rounding and still tells them apart.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
}

// Counts how often widgets are polished: a style sheet's polish calls the base style's.
class CountingStyle : public QProxyStyle {
public:
    // The pointers serve only as keys and are not followed. A widget that was not polished reads
    // as 0 through value().
    QHash<const QWidget*, int> polished;
    // Overriding this one overload would hide the palette and application versions of polish; the
    // using declaration below keeps them reachable.
    void polish(QWidget* widget) override {
        ++polished[widget];
        QProxyStyle::polish(widget);
    }
    using QProxyStyle::polish;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot it is named after. The order matters for the last test, which replaces
// the application's style for the rest of the process. The temporary folder is a member, so it
// outlasts each test.
class TestStyleLooks : public QObject {
    Q_OBJECT
    QTemporaryDir environment;

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        style::install_application_font();
    }

    // Each row describes one button by the names the sheets select on. A new kind of button in a
    // sheet needs its own row here to be covered.
    void disabled_buttons_fade_data() {
        QTest::addColumn<QString>("sheet");       // "main" or "auth"
        QTest::addColumn<QString>("frame");       // object name of a frame around the button, or empty
        QTest::addColumn<QString>("name");        // the button's object name
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        const auto row = [](const char* tag, const char* sheet, const char* frame, const char* name, const char* text,
                            bool checked = false) {
            // The button texts contain Chinese and are read as UTF-8; Latin-1 would turn each byte
            // into a character of its own. The other strings are plain ASCII.
            QTest::newRow(tag) << QString::fromLatin1(sheet) << QString::fromLatin1(frame) << QString::fromLatin1(name)
                               << QString::fromUtf8(text) << checked;
        };
        row("plain", "main", "", "", "复制完整路径");
        row("primary", "main", "", "primaryButton", "打开文件");
        row("danger", "main", "", "dangerButton", "删除选中项");
        row("filter", "main", "", "filterButton", "更多格式");
        row("filter checked", "main", "", "filterButton", "全部", true);
        row("corner", "main", "", "cornerSelectAllButton", "全选");
        row("header lock", "main", "heroHeader", "headerLockButton", "立即锁定");
        row("chip label", "main", "filterChip", "filterChipLabel", "Excel");
        row("active chip label", "main", "filterChipActive", "filterChipLabelActive", "Excel", true);
        row("chip remove", "main", "filterChip", "filterRemoveButton", "×");
        row("active chip remove", "main", "filterChipActive", "filterRemoveButtonActive", "×");
        row("dialog plain", "auth", "", "", "取消");
        row("dialog primary", "auth", "", "primaryButton", "保存并进入系统");
        row("dialog secondary", "auth", "", "secondaryButton", "取消");
    }
    void disabled_buttons_fade() {
        QFETCH(QString, sheet);
        QFETCH(QString, frame);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, checked);
        QWidget host;
        host.setStyleSheet(sheet == QLatin1String("main") ? style::main_window_style_sheet()
                                                          : style::auth_dialog_style_sheet(style::AuthDialog::SignIn));
        auto* layout = new QHBoxLayout(&host);
        QWidget* parent = &host;
        // Some looks belong to a button inside a named frame, so such rows get a real parent with
        // that name. Either way parent ends up with a layout of its own, which the button is added
        // to below.
        if (!frame.isEmpty()) {
            auto* surround = new QFrame(&host);
            surround->setObjectName(frame);
            new QHBoxLayout(surround);
            layout->addWidget(surround);
            parent = surround;
        }
        auto* button = new QPushButton(text, parent);
        button->setObjectName(name);
        // The flag drives both calls, because setChecked has no effect on a button that is not
        // checkable.
        button->setCheckable(checked);
        button->setChecked(checked);
        // A very short text such as the "×" would leave little to measure. At 60 by 34,
        // lightness_spread still has 54 by 28 pixels after its margin.
        if (button->minimumWidth() < 60) button->setMinimumSize(60, 34);
        parent->layout()->addWidget(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const QImage enabled = render(button);
        button->setEnabled(false);
        const QImage disabled = render(button);
        // No real pointer moves here, so the attribute that marks a widget as hovered is set by
        // hand. Setting it does not repaint by itself, hence the update() that follows.
        button->setAttribute(Qt::WA_UnderMouse, true);  // the pointer over it: still disabled
        button->update();
        const QImage disabled_hovered = render(button);

        const int before = lightness_spread(enabled);
        const int after = lightness_spread(disabled);
        // The spread must fall below three quarters of its enabled value, in integer arithmetic:
        // with 200 enabled the limit is 600 / 4 = 150, so 149 passes and 150 fails.
        QVERIFY2(after < before * 3 / 4, qPrintable(QStringLiteral("spread %1 enabled, %2 disabled").arg(before).arg(after)));
        // Compared pixel by pixel: a hover rule that wins over the disabled rule would change the
        // picture.
        QCOMPARE(disabled_hovered, disabled);
    }

    void disabled_danger_button_is_not_bright_red() {
        QWidget host;
        host.setStyleSheet(style::main_window_style_sheet());
        auto* button = new QPushButton(QStringLiteral("删除选中项"), &host);
        button->setObjectName(QStringLiteral("dangerButton"));
        // The host has no layout, so the button has to be given its size by hand before the
        // picture is taken.
        button->resize(button->sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Six pixels in from the left at half height: past the border and before the centred text,
        // so the point shows plain background.
        const QPoint inside(6, button->height() / 2);
        QCOMPARE(QColor(render(button).pixel(inside)), QColor(QStringLiteral("#dc2626")));
        button->setEnabled(false);
        const QColor faded(render(button).pixel(inside));
        // The enabled red #dc2626 has a lightness of (220 + 38) / 2 = 129, so a button that kept
        // it would fail this bound. The exact faded colour is left open.
        QVERIFY2(faded.lightness() > 200, qPrintable(faded.name()));
    }

    void combo_boxes_show_their_arrow() {
        // Checked first, so a picture missing from the resources fails here by name and not later
        // as a puzzling pixel count.
        QVERIFY(!QPixmap(QStringLiteral(":/veskar/style/combo_arrow_down.png")).isNull());
        QWidget host;
        host.setStyleSheet(style::main_window_style_sheet());
        auto* combo = new QComboBox(&host);
        combo->addItems({QStringLiteral("最近修改"), QStringLiteral("文件名称")});
        combo->resize(combo->sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Only the last 30 pixels are searched, so dark pixels further left are not taken for the
        // arrow.
        const int arrow_area = combo->width() - 30;
        QVERIFY(pixels_near(render(combo), QColor(QStringLiteral("#475569")), arrow_area) >= 10);
        combo->setEnabled(false);
        const QImage disabled = render(combo);
        // Both halves are needed: the dark arrow must be gone and the pale one drawn. The two
        // colours differ by 112 + 113 + 109 = 334, far beyond the tolerance of pixels_near, so
        // neither can be counted as the other.
        QCOMPARE(pixels_near(disabled, QColor(QStringLiteral("#475569")), arrow_area), 0);
        QVERIFY(pixels_near(disabled, QColor(QStringLiteral("#b7c6d6")), arrow_area) >= 10);
    }

    void idle_lock_choice_shows_its_arrow() {
        test::TempCatalogue catalogue;
        // Relies on the catalogue being new: the set-up user is there only until the first
        // password has been stored.
        const User admin = *catalogue.app->auth_service->initial_setup_user();
        ChangePasswordDialog dialog(*catalogue.app->auth_service, admin);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QComboBox* combo = dialog.idle_lock_combo;
        QVERIFY(pixels_near(render(combo), QColor(QStringLiteral("#475569")), combo->width() - 30) >= 10);
    }

    // The rows carry the finished sheet texts, so each sheet is built while the table is filled,
    // before the warnings are captured.
    void sheets_parse_without_warnings_data() {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("main") << style::main_window_style_sheet();
        QTest::newRow("sign-in") << style::auth_dialog_style_sheet(style::AuthDialog::SignIn);
        QTest::newRow("password") << style::auth_dialog_style_sheet(style::AuthDialog::Password);
        QTest::newRow("lock") << style::auth_dialog_style_sheet(style::AuthDialog::Lock);
        QTest::newRow("picker") << style::directory_picker_style_sheet();
        QTest::newRow("progress") << style::index_progress_style_sheet();
        QTest::newRow("preview") << style::image_preview_style_sheet();
    }
    void sheets_parse_without_warnings() {
        QFETCH(QString, sheet);
        QVERIFY(!sheet.contains(QLatin1Char('@')));  // every placeholder filled in
        // The list is shared by all rows, so what an earlier sheet caused is dropped before the
        // handler goes in.
        captured_warnings.clear();
        previous_handler = qInstallMessageHandler(capture_warnings);
        {
            QDialog host;
            host.setStyleSheet(sheet);
            auto* layout = new QVBoxLayout(&host);
            auto* table = new QTableWidget(3, 2, &host);
            auto* combo = new QComboBox(&host);
            combo->addItem(QStringLiteral("最近修改"));
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &host);
            // A broad mix of widget kinds, so that rules for different types are matched and
            // applied, not only read. The host owns them through its parent argument.
            const QList<QWidget*> widgets = {new QLabel(QStringLiteral("标签"), &host), new QLineEdit(&host), combo,
                                             new QPushButton(QStringLiteral("按钮"), &host), new QToolButton(&host),
                                             new QListWidget(&host), new QTreeWidget(&host), table,
                                             new QProgressBar(&host), buttons};
            for (QWidget* widget : widgets) layout->addWidget(widget);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            host.grab();  // paints every part, sub-controls included
        }
        // Put back after the block has destroyed the host and its children, so warnings from their
        // destruction are captured too, and before the list is read, so it no longer grows.
        qInstallMessageHandler(previous_handler);
        // Whatever Qt has to say about a sheet (a parse failure, an unknown property) is a fault; the
        // offscreen platform's note about size hints is not the sheet's.
        for (const QString& warning : captured_warnings)
            QVERIFY2(warning.contains(QStringLiteral("propagateSizeHints")), qPrintable(warning));
    }

    void chinese_text_falls_back_to_an_installed_cjk_face() {
        // The sheets name the Windows faces first; where they are missing the font in use must
        // still cover Chinese (Noto Sans CJK SC from fonts-noto-cjk on Debian).
        QLabel label(QStringLiteral("资料管家"));
        label.setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 14px; }").arg(style::font_family_css()));
        // A sheet's font reaches the widget when it is polished, which normally happens on
        // showing. This label is never shown, so without the call the default font would be
        // examined.
        label.ensurePolished();
        const QFontInfo info(label.font());
        QVERIFY2(QFontMetrics(label.font()).inFont(QChar(0x8D44)), qPrintable(info.family()));  // 资
        // Shows that the rule was really applied: a sheet that was dropped would leave the default
        // size.
        QCOMPARE(info.pixelSize(), 14);
    }

    void window_looks_follow_names_and_properties() {
        test::WindowFixture fixture;
        fixture.open({{QStringLiteral("季度报告.txt"), "报告"}, {QStringLiteral("会议纪要.txt"), "纪要"},
                      {QStringLiteral("预算.csv"), "a,b"}});
        MainWindow& window = *fixture.window;
        window.resize(1320, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();

        // The object names the sheet selects on are all in the window.
        QSet<QString> names;
        // The search goes through all levels below the window, but does not include the window
        // itself. Names used by several objects collapse into one entry.
        for (const QObject* object : window.findChildren<QObject*>()) names.insert(object->objectName());
        for (const char* name : {"appRoot", "heroHeader", "brandLogo", "appTitle", "appSubtitle", "makerBadge",
                                 "headerLockButton", "panel", "sidePanel", "selectionBar", "basketPanel",
                                 "contentFrame", "sideScroll", "sideScrollContent", "actionsScroll", "actionsStrip",
                                 "tipText", "statusText", "detailName", "detailValue", "sectionTitle",
                                 "selectionSummary", "basketSummary", "dropHint", "basketFileList", "primaryButton",
                                 "dangerButton", "cornerSelectAllButton", "filterButton", "filterChip",
                                 "filterChipLabel", "filterRemoveButton"})
            QVERIFY2(names.contains(QString::fromLatin1(name)), name);

        // The summary label switches through its three looks at once.
        QLabel* summary = window.selection_summary_label;
        // Close to the left edge at half height, to read the label's background and not its text.
        const QPoint summary_inside(3, summary->height() / 2);
        // Renders anew on each call, since the label changes between the checks.
        const auto summary_colour = [&] { return colour_at(summary, summary_inside); };
        window._clear_result_selection();
        QVERIFY2(near(summary_colour(), QColor(QStringLiteral("#ffffff"))), qPrintable(summary_colour().name()));
        // One of the three files is selected here and all three further down, which gives the
        // partial and the complete look after the empty one.
        fixture.select_rows({0});
        QVERIFY2(near(summary_colour(), QColor(QStringLiteral("#ecfeff"))), qPrintable(summary_colour().name()));
        window._select_all_results();
        QVERIFY2(near(summary_colour(), QColor(QStringLiteral("#dff7f4"))), qPrintable(summary_colour().name()));

        // Selected rows stay teal with white text while another widget has the focus.
        fixture.select_rows({0});
        // Moving the focus away matters because item views can draw their selection differently
        // when they are not active.
        window.search_edit->setFocus();
        QApplication::processEvents();
        QVERIFY(!window.table->hasFocus());
        const QRect row = window.table->visualRect(window.table->model()->index(0, 3));
        // visualRect answers in viewport coordinates, while colour_at wants a point of the table,
        // frame and headers included. Three pixels from the cell's right end keeps clear of
        // left-aligned text.
        const QPoint in_row = window.table->viewport()->mapTo(window.table, QPoint(row.right() - 3, row.center().y()));
        QVERIFY2(near(colour_at(window.table, in_row), QColor(QStringLiteral("#0f766e"))),
                 qPrintable(colour_at(window.table, in_row).name()));

        // A drag of files over the table: teal border, pale green background; leaving restores it.
        const QPoint edge(0, window.table->height() / 2);
        const QColor border_before = colour_at(window.table, edge);
        // The drag event holds only a pointer to this data, so it has to outlive the event.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(fixture.file(QStringLiteral("季度报告.txt")))});
        QDragEnterEvent enter(window.table->viewport()->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Drag events over an item view arrive at its viewport, while the property, and with it
        // the look, belongs to the table. sendEvent returns after handling, so the property can be
        // read at once.
        QCoreApplication::sendEvent(window.table->viewport(), &enter);
        QVERIFY(window.table->property("dropActive").toBool());
        QVERIFY2(near(colour_at(window.table, edge), QColor(QStringLiteral("#14b8a6"))),
                 qPrintable(colour_at(window.table, edge).name()));
        // Five pixels above the bottom of the viewport, well below the three rows, so the empty
        // background is read and not a cell.
        const QPoint below_rows = window.table->viewport()->mapTo(window.table, QPoint(10, window.table->viewport()->height() - 5));
        QVERIFY2(near(colour_at(window.table, below_rows), QColor(QStringLiteral("#f0fdfa"))),
                 qPrintable(colour_at(window.table, below_rows).name()));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window.table->viewport(), &leave);
        // An exact comparison with the colour read before the drag, so a leftover highlight cannot
        // pass as close enough.
        QCOMPARE(colour_at(window.table, edge), border_before);

        // A message box of the window shows the window's button look.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("内容"), QMessageBox::Ok, &window);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        // The button may carry an icon as long as the style in use does not draw icons in dialog
        // buttons, so either condition is enough.
        QVERIFY(ok->icon().isNull() || !box.findChild<QDialogButtonBox*>()->style()->styleHint(
                                           QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, box.findChild<QDialogButtonBox*>()));
        // Four pixels in lies the fill, and pixel 0 is the border. Both are read at half height,
        // where the rounded corners do not reach.
        QVERIFY2(near(colour_at(ok, QPoint(4, ok->height() / 2)), QColor(QStringLiteral("#f8fafc"))),
                 qPrintable(colour_at(ok, QPoint(4, ok->height() / 2)).name()));
        QVERIFY2(near(colour_at(ok, QPoint(0, ok->height() / 2)), QColor(QStringLiteral("#b7c6d6"))),
                 qPrintable(colour_at(ok, QPoint(0, ok->height() / 2)).name()));
        // Rounded: the corner pixel is not the border's colour.
        QVERIFY(!near(colour_at(ok, QPoint(0, 0)), QColor(QStringLiteral("#b7c6d6"))));
    }

    // Last: it gives the application a style of its own.
    void drag_moves_do_not_repolish() {
        auto* counting = new CountingStyle;
        // Set before the window is built, so its widgets are polished through the counting style
        // from the start. The pointer stays usable for the counts below as long as no other style
        // replaces this one.
        QApplication::setStyle(counting);  // the application owns it
        test::WindowFixture fixture;
        fixture.open({{QStringLiteral("季度报告.txt"), "报告"}});
        MainWindow& window = *fixture.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(fixture.file(QStringLiteral("季度报告.txt")))});
        // QDragMoveEvent accepts the event type as an argument, so one helper can send both the
        // enter and the move events.
        const auto drag = [&](QWidget* target, QEvent::Type type) {
            QDragMoveEvent event(target->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier, type);
            QCoreApplication::sendEvent(target, &event);
        };
        for (QWidget* target : {static_cast<QWidget*>(window.basket_pane().tree()), window.table->viewport()}) {
            // The tree takes the events itself, whereas the table receives them through its
            // viewport. The widget to watch is the one whose look changes, which for the viewport
            // is the table.
            QWidget* looked = target == window.table->viewport() ? static_cast<QWidget*>(window.table) : target;
            drag(target, QEvent::DragEnter);
            QVERIFY(looked->property("dropActive").toBool());
            // The count after entering is the baseline, because showing and entering polish the
            // widget too. If it is 3 here, twenty moves must leave it at 3 and leaving must make
            // it 4: one restyle per change of state, none per move.
            const int after_enter = counting->polished.value(looked);
            for (int i = 0; i < 20; ++i) drag(target, QEvent::DragMove);
            QCOMPARE(counting->polished.value(looked), after_enter);
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
            QVERIFY(!looked->property("dropActive").toBool());
            QCOMPARE(counting->polished.value(looked), after_enter + 1);
        }
    }
};

// With Qt Widgets in use this creates a QApplication, which the widgets and the setStyle call
// need. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestStyleLooks)
#include "test_style_looks.moc"
