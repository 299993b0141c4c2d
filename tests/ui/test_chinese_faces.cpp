// Chinese text needs a CJK face: the preferred ones where installed, else whichever CJK font the
// machine has, so that the package need not insist on one font.

#include "app/ui/style/style_sheets.h"

#include <QTest>

using namespace veskar::ui;

class TestChineseFaces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chosen_faces_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("expected");
        const QStringList preferred = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
        QTest::newRow("a preferred face installed")
            << QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")} << preferred;
        QTest::newRow("named in other letter case") << QStringList{QStringLiteral("noto sans cjk sc")} << preferred;
        QTest::newRow("only other CJK fonts")
            << QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("Droid Sans Fallback")}
            << preferred + QStringList{QStringLiteral("AR PL UMing CN")};
        QTest::newRow("no CJK font at all") << QStringList{} << preferred;
    }
    void chosen_faces() {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, expected);
        QCOMPARE(style::chinese_faces({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")}, installed),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestChineseFaces)
#include "test_chinese_faces.moc"
