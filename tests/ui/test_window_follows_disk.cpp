// The window follows the disk in the background: the catch-up's outcome in the status line, files
// saved on disk in the table, and a library whose folder is gone marked offline in the list.

#include "app/ui/library/library_panel.h"
#include "window_test_support.h"

#include <QDir>
#include <QListWidget>
#include <QTest>

using namespace veskar;

namespace {

constexpr int ARRIVAL_MS = 20000;

}  // namespace

class TestWindowFollowsDisk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void follows_the_disk() {
        test::WindowFixture f;
        f.open({{QStringLiteral("季度报告.txt"), "revenue"}});
        // Written while the window was not following yet: the catch-up takes it up.
        test::write_file(f.file(QStringLiteral("早.txt")), "early");
        f.window->_follow_disk();
        QTRY_COMPARE_WITH_TIMEOUT(f.window->status_label->text(),
                                  QStringLiteral("已与磁盘同步：新增 1 个，更新 0 个，移除 0 个，改名 0 个"), ARRIVAL_MS);
        QTRY_VERIFY_WITH_TIMEOUT(f.shown_names().contains(QStringLiteral("早.txt")), ARRIVAL_MS);

        test::write_file(f.file(QStringLiteral("新文件.txt")), "fresh");
        QTRY_VERIFY_WITH_TIMEOUT(f.shown_names().contains(QStringLiteral("新文件.txt")), ARRIVAL_MS);
        QTRY_COMPARE_WITH_TIMEOUT(f.window->status_label->text(),
                                  QStringLiteral("已按磁盘变化更新：新增 1 个，更新 0 个，移除 0 个，改名 0 个"), ARRIVAL_MS);

        // The folder goes away as an unplugged disk would: its rows stay, the list says offline.
        QVERIFY(QDir().rename(f.library, f.library + QStringLiteral(".away")));
        QTRY_VERIFY_WITH_TIMEOUT(f.window->library_panel().list()->item(0)->text().endsWith(QStringLiteral("（离线）")), ARRIVAL_MS);
        QVERIFY(f.shown_names().contains(QStringLiteral("季度报告.txt")));
        QVERIFY(QDir().rename(f.library + QStringLiteral(".away"), f.library));
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->library_panel().list()->item(0)->text().endsWith(QStringLiteral("（离线）")), ARRIVAL_MS);
    }
};

QTEST_MAIN(TestWindowFollowsDisk)
#include "test_window_follows_disk.moc"
