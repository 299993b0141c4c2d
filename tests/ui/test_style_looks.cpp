// What the style sheets draw, read back from rendered pixels: every kind of button looks faded
// while disabled (also under the pointer), and combo boxes show their drop-down arrow.

#include "app/services/auth_service.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/style/style_sheets.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QComboBox>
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
    QApplication::processEvents();
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of the right end of a combo box (where its arrow belongs) close to a colour.
int pixels_near(const QImage& image, const QColor& colour, int from_x) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from_x; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

}  // namespace

class TestStyleLooks : public QObject {
    Q_OBJECT
    QTemporaryDir environment;

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        style::install_application_font();
    }

    void disabled_buttons_fade_data() {
        QTest::addColumn<QString>("sheet");       // "main" or "auth"
        QTest::addColumn<QString>("frame");       // object name of a frame around the button, or empty
        QTest::addColumn<QString>("name");        // the button's object name
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        const auto row = [](const char* tag, const char* sheet, const char* frame, const char* name, const char* text,
                            bool checked = false) {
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
        if (!frame.isEmpty()) {
            auto* surround = new QFrame(&host);
            surround->setObjectName(frame);
            new QHBoxLayout(surround);
            layout->addWidget(surround);
            parent = surround;
        }
        auto* button = new QPushButton(text, parent);
        button->setObjectName(name);
        button->setCheckable(checked);
        button->setChecked(checked);
        if (button->minimumWidth() < 60) button->setMinimumSize(60, 34);
        parent->layout()->addWidget(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const QImage enabled = render(button);
        button->setEnabled(false);
        const QImage disabled = render(button);
        button->setAttribute(Qt::WA_UnderMouse, true);  // the pointer over it: still disabled
        button->update();
        const QImage disabled_hovered = render(button);

        const int before = lightness_spread(enabled);
        const int after = lightness_spread(disabled);
        QVERIFY2(after < before * 3 / 4, qPrintable(QStringLiteral("spread %1 enabled, %2 disabled").arg(before).arg(after)));
        QCOMPARE(disabled_hovered, disabled);
    }

    void disabled_danger_button_is_not_bright_red() {
        QWidget host;
        host.setStyleSheet(style::main_window_style_sheet());
        auto* button = new QPushButton(QStringLiteral("删除选中项"), &host);
        button->setObjectName(QStringLiteral("dangerButton"));
        button->resize(button->sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QPoint inside(6, button->height() / 2);
        QCOMPARE(QColor(render(button).pixel(inside)), QColor(QStringLiteral("#dc2626")));
        button->setEnabled(false);
        const QColor faded(render(button).pixel(inside));
        QVERIFY2(faded.lightness() > 200, qPrintable(faded.name()));
    }

    void combo_boxes_show_their_arrow() {
        QVERIFY(!QPixmap(QStringLiteral(":/veskar/style/combo_arrow_down.png")).isNull());
        QWidget host;
        host.setStyleSheet(style::main_window_style_sheet());
        auto* combo = new QComboBox(&host);
        combo->addItems({QStringLiteral("最近修改"), QStringLiteral("文件名称")});
        combo->resize(combo->sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const int arrow_area = combo->width() - 30;
        QVERIFY(pixels_near(render(combo), QColor(QStringLiteral("#475569")), arrow_area) >= 10);
        combo->setEnabled(false);
        const QImage disabled = render(combo);
        QCOMPARE(pixels_near(disabled, QColor(QStringLiteral("#475569")), arrow_area), 0);
        QVERIFY(pixels_near(disabled, QColor(QStringLiteral("#b7c6d6")), arrow_area) >= 10);
    }

    void idle_lock_choice_shows_its_arrow() {
        test::TempCatalogue catalogue;
        const User admin = *catalogue.app->auth_service->initial_setup_user();
        ChangePasswordDialog dialog(*catalogue.app->auth_service, admin);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QComboBox* combo = dialog.idle_lock_combo;
        QVERIFY(pixels_near(render(combo), QColor(QStringLiteral("#475569")), combo->width() - 30) >= 10);
    }
};

QTEST_MAIN(TestStyleLooks)
#include "test_style_looks.moc"
