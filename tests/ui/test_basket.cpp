// The basket's widget-free parts: the model's rules through sequences of changes, the names of new
// folders and copies, copies made exclusively with their time stamps, deletion that never leaves a
// folder, the card states and texts, the creation dialog's name rules, failure lists, the parent
// folders offered and the volumes they come from.

#include "app/platform/file_ops.h"
#include "app/platform/volumes.h"
#include "app/services/basket_files.h"
#include "app/services/basket_service.h"
#include "app/ui/basket/basket_model.h"
#include "app/ui/basket/basket_texts.h"
#include "ui/ui_test_support.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace veskar;
using namespace veskar::ui;

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened. The callers
// compare with non-empty contents, so a missing file fails their check.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Each slot that touches the disk works in a QTemporaryDir of its own and the others need only
// strings or a model, so the slots do not depend on one another's order.
class TestBasket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void service_copies_each_source_once_and_names_what_failed() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("报告.txt"));
        const QString program = dir.filePath(QStringLiteral("工具.exe"));
        test::write_file(a, "a");
        test::write_file(program, "MZ");
        const QString folder = dir.filePath(QStringLiteral("投篮"));
        QVERIFY(QDir().mkpath(folder));
        const BasketService service;
        // A repeat, an unsupported type and a path that is not a file are skipped, not copied.
        const BasketCopyOutcome first = service.copy_into({a, a, program, dir.filePath(QStringLiteral("无"))}, folder,
                                                          [](const QString&) { return false; });
        // Four paths go in. The first is copied; the repeat, the program and the missing file make
        // the three skipped. The callback says no to everything, so the repeat has to be noticed
        // within the call itself. Skipping is not a failure, hence the empty list.
        QCOMPARE(first.copied.size(), 1);
        QCOMPARE(first.skipped, 3);
        QVERIFY(first.failures.isEmpty());
        QCOMPARE(QFileInfo(first.copied.first().target).fileName(), QStringLiteral("报告.txt"));
        // What the folder holds already is skipped too.
        const BasketCopyOutcome again = service.copy_into({a}, folder, [&](const QString& source) {
            // The comparison uses the source as reported by the first outcome, which is the form
            // of the path the service hands to this callback.
            return source == first.copied.first().source;
        });
        QCOMPARE(again.copied.size(), 0);
        QCOMPARE(again.skipped, 1);

        // Deleting: a folder that took a copy's name stays and is named with the reason; the
        // others go.
        const QString taken = dir.filePath(QStringLiteral("投篮/占位.txt"));
        // write_file creates missing parents, so this makes a folder named like a file, with
        // something inside it.
        test::write_file(taken + QStringLiteral("/里面.txt"), "x");
        // The folder that cannot be removed as a copy is listed first, which shows that a failure
        // does not stop the files after it.
        const BasketRemovalOutcome removal = service.delete_copies({taken, first.copied.first().target});
        QCOMPARE(removal.removed, QStringList{first.copied.first().target});
        QCOMPARE(removal.failures.size(), 1);
        QCOMPARE(removal.failures.first().name, QStringLiteral("占位.txt"));
        QVERIFY(QFileInfo(taken).isDir());
        // The reason is the system's wording and varies, so the test asks only that there is one.
        QVERIFY(!removal.failures.first().reason.isEmpty());
        // A folder already gone counts as deleted.
        QVERIFY(service.delete_folders({folder, dir.filePath(QStringLiteral("从未有过"))}).isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        // A new folder never takes a name in use.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("客户"))));
        // The wanted name exists already, so the folder is created under the first free number and
        // its path returned.
        QCOMPARE(QFileInfo(service.create_folder(dir.path(), QStringLiteral("客户"))).fileName(), QStringLiteral("客户_1"));
    }

    // The model keeps its rules through every change; the checks after each step name the state
    // the user would see.
    void model_through_a_session() {
        BasketModel model;
        // Asks the model for a broken rule; an empty string means there is none, and otherwise the
        // text shows up in the failure. A failing QCOMPARE returns from the lambda only, so the
        // session goes on to its next step with the test already marked as failed.
        const auto holds = [&model] { QCOMPARE(model.invariant_violation(), QString()); };
        // Plain strings: the model is exercised without these folders or files being on the disk.
        const QString a = QStringLiteral("/b/投篮_a"), b = QStringLiteral("/b/投篮_b");
        const QString report = QStringLiteral("/src/报告.docx"), other = QStringLiteral("/other/报告.docx");

        QVERIFY(model.add_folder(a));
        QVERIFY(!model.add_folder(a));  // listed once
        QVERIFY(model.add_folder(b));
        QCOMPARE(model.folders(), (QStringList{a, b}));
        QCOMPARE(model.active_folder(), a);  // the first folder is the default, the second does not replace it
        QCOMPARE(model.file_count(b), 0);
        holds();

        // A source goes into a folder once; the same source into another folder is fine.
        QVERIFY(model.add_copy(a, a + QStringLiteral("/报告.docx"), report));
        // Refused although the target path is new, because the pair of folder and source is what
        // must be unique.
        QVERIFY(!model.add_copy(a, a + QStringLiteral("/报告_1.docx"), report));
        QVERIFY(model.contains_source(a, report) && !model.contains_source(b, report));
        QVERIFY(model.add_copy(b, b + QStringLiteral("/报告.docx"), report));
        // Accepted although the file name equals that of the first source: sources are told apart
        // by their whole path.
        QVERIFY(model.add_copy(a, a + QStringLiteral("/报告_1.docx"), other));
        // A copy can be recorded only for a listed folder, so a folder has to be added before its
        // files.
        QVERIFY(!model.add_copy(QStringLiteral("/b/unlisted"), QStringLiteral("/b/unlisted/x.txt"), report));
        QCOMPARE(model.files_for_folder(a), (QStringList{a + QStringLiteral("/报告.docx"), a + QStringLiteral("/报告_1.docx")}));
        QCOMPARE(model.file_count(a), 2);
        // Two copies in the first folder and one in the second; the report is counted once in
        // each.
        QCOMPARE(model.total_count(), 3);
        QCOMPARE(model.source_of(a + QStringLiteral("/报告_1.docx")), other);
        holds();

        // "|" in a name does not make two different pairs look alike.
        const QString odd_folder = QStringLiteral("/b/x|"), odd_source = QStringLiteral("/y");
        // Joined with "|", both pairs below would read "/b/x||/y": folder "/b/x|" with source
        // "/y", and folder "/b/x" with source "|/y". Both copies must be accepted, so the key has
        // to keep its two parts distinguishable.
        QVERIFY(model.add_folder(odd_folder));
        QVERIFY(model.add_folder(QStringLiteral("/b/x")));
        QVERIFY(model.add_copy(odd_folder, QStringLiteral("/b/x|/y"), odd_source));
        QVERIFY(model.add_copy(QStringLiteral("/b/x"), QStringLiteral("/b/x/y"), QStringLiteral("|/y")));
        holds();
        // The return value is the number of folders removed, and their copies leave with them.
        QCOMPARE(model.remove_folders({odd_folder, QStringLiteral("/b/x")}), 2);
        holds();

        // Removing a copy frees its key: the source can go into that folder again.
        QVERIFY(model.set_expanded(a, true));
        QVERIFY(!model.set_expanded(QStringLiteral("/b/unlisted"), true));
        QVERIFY(model.remove_copy(a + QStringLiteral("/报告.docx")));
        // Removing an unknown copy is reported with false and changes nothing, so the count after
        // it is 1 and not 0.
        QVERIFY(!model.remove_copy(a + QStringLiteral("/报告.docx")));
        QVERIFY(!model.contains_source(a, report));
        QCOMPARE(model.file_count(a), 1);
        holds();
        QVERIFY(model.add_copy(a, a + QStringLiteral("/报告.docx"), report));
        holds();

        // A folder leaving takes its copies, keys, count, expansion and default role along.
        QCOMPARE(model.remove_folders({a}), 1);
        QCOMPARE(model.folders(), QStringList{b});
        QCOMPARE(model.paths(), QStringList{b + QStringLiteral("/报告.docx")});
        // The default role does not pass to the remaining folder. It stays empty until
        // set_active_folder picks a listed one.
        QVERIFY(model.active_folder().isEmpty());
        QVERIFY(model.expanded_folders().isEmpty());
        QVERIFY(!model.contains_source(a, other));
        holds();
        QVERIFY(!model.set_active_folder(a));
        QVERIFY(model.set_active_folder(b));
        // The default is listed, so there is nothing to reset and the call says false.
        QVERIFY(!model.reset_unlisted_active_folder());

        model.clear();
        QVERIFY(model.is_empty() && model.paths().isEmpty() && model.source_keys().isEmpty());
        QVERIFY(model.active_folder().isEmpty());
        holds();
        QVERIFY(model.add_folder(b));
        // Only an empty model makes a new folder the default by itself, as at the start of the
        // session.
        QCOMPARE(model.active_folder(), b);  // a new first folder is the default again
    }

    // Each row gives the wanted path, the paths in use, whether it is a folder and the path to
    // expect. Files get the number before the extension, folders at the end.
    void numbered_names_data() {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("/basket/");
        QTest::newRow("free") << d + "报告.docx" << QStringList{} << false << d + "报告.docx";
        QTest::newRow("first number") << d + "报告.docx" << QStringList{d + "报告.docx"} << false << d + "报告_1.docx";
        QTest::newRow("second number") << d + "报告.docx" << QStringList{d + "报告.docx", d + "报告_1.docx"} << false
                                       << d + "报告_2.docx";
        // The search starts at 1 for each call and takes the first free number; it does not
        // continue after the highest one in use.
        QTest::newRow("gap is used") << d + "报告.docx" << QStringList{d + "报告.docx", d + "报告_2.docx"} << false
                                     << d + "报告_1.docx";
        // Only the last extension is split off, so the number lands between "tar" and "gz".
        QTest::newRow("last extension") << d + "a.tar.gz" << QStringList{d + "a.tar.gz"} << false << d + "a.tar_1.gz";
        // A dot at the start of the name begins no extension, so the whole name is the stem.
        QTest::newRow("leading dot") << d + ".profile" << QStringList{d + ".profile"} << false << d + ".profile_1";
        QTest::newRow("no extension") << d + "README" << QStringList{d + "README"} << false << d + "README_1";
        // Only the name after the last slash is searched for a dot. Otherwise the number would end
        // up in the folder's part of the path.
        QTest::newRow("dot in folder") << "/a.b/README" << QStringList{"/a.b/README"} << false << "/a.b/README_1";
        // A name may hold "%1" itself. If the path were put through QString::arg() as a pattern,
        // that part would be replaced by the number.
        QTest::newRow("percent") << d + "100%1.txt" << QStringList{d + "100%1.txt"} << false << d + "100%1_1.txt";
        QTest::newRow("folder") << d + "投篮_20240315_142530" << QStringList{d + "投篮_20240315_142530"} << true
                                << d + "投篮_20240315_142530_1";
        // The ending of a folder name is no extension: with v1.2 and v1.2_1 in use the result is
        // v1.2_2. A file of that name would be numbered within, as v1_1.2.
        QTest::newRow("folder with dot") << d + "v1.2" << QStringList{d + "v1.2", d + "v1.2_1"} << true << d + "v1.2_2";
    }
    void numbered_names() {
        QFETCH(QString, wanted);
        QFETCH(QStringList, taken);
        QFETCH(bool, folder);
        QFETCH(QString, expected);
        // The question whether a name is in use is passed in as a function, here answered from the
        // row's list, so the naming rules are tested without a disk.
        const basket_files::NameTaken is_taken = [&taken](const QString& path) { return taken.contains(path); };
        QCOMPARE(folder ? basket_files::unique_folder_path(wanted, is_taken) : basket_files::unique_target_path(wanted, is_taken),
                 expected);
    }

    // Copies on a real disk: own name first, then numbers past what is there (files the user put
    // there and links to nothing included); contents, modification time and mode kept.
    void copies_into_a_folder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("basket"));
        QVERIFY(QDir().mkpath(folder));
        const QString source = dir.filePath(QStringLiteral("src/报告.docx"));
        test::write_file(source, "report");
        // The quarter second is there to show that the time is kept to the millisecond and not cut
        // to whole seconds.
        const QDateTime modified = QDateTime::fromString(QStringLiteral("2021-06-01T08:30:15.250"), Qt::ISODateWithMs);
        {
            // Qt sets file times only on an open file. ReadWrite does not truncate, so the
            // contents stay, and the block closes the file before its permissions change and it is
            // copied.
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        // The source is made read-only; the copy has to end with that mode although its contents
        // must be written first.
        QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

        const QString first = basket_files::copy_into_folder(source, folder);
        QCOMPARE(first, QDir(folder).filePath(QStringLiteral("报告.docx")));
        QCOMPARE(read_bytes(first), QByteArray("report"));
        QCOMPARE(QFileInfo(first).fileTime(QFileDevice::FileModificationTime), modified);
        // Write permission for the owner is in the mask so that its absence is checked as well.
        // Bits outside these three are left out of the comparison.
        QCOMPARE(QFileInfo(first).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup),
                 QFileDevice::ReadOwner | QFileDevice::ReadGroup);

        test::write_file(QDir(folder).filePath(QStringLiteral("报告_1.docx")), "the user's own");
#ifndef Q_OS_WIN
        // A link to nothing occupies its name, yet QFileInfo::exists() follows the link and says
        // false. A copy that relied on that answer would take _2 and write through the link.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), QDir(folder).filePath(QStringLiteral("报告_2.docx"))));
#endif
        const QString next = basket_files::copy_into_folder(source, folder);
#ifndef Q_OS_WIN
        // The plain name and _1 are files and _2 is the dangling link, so 3 is the first free
        // number. Windows gets no link here and therefore expects _2.
        QCOMPARE(next, QDir(folder).filePath(QStringLiteral("报告_3.docx")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));  // the link was not written through
#else
        QCOMPARE(next, QDir(folder).filePath(QStringLiteral("报告_2.docx")));
#endif
        QCOMPARE(read_bytes(QDir(folder).filePath(QStringLiteral("报告_1.docx"))), QByteArray("the user's own"));

        // The exclusive copy itself never replaces what is at its target.
        const QString occupied = QDir(folder).filePath(QStringLiteral("报告_1.docx"));
        // An occupied target is reported as a value and not thrown as a Failure, so a caller can
        // go on to another name.
        QCOMPARE(platform::copy_file_new(source, occupied), platform::CopyResult::TargetExists);
        QCOMPARE(read_bytes(occupied), QByteArray("the user's own"));

        // A folder that is gone: a failure with the system's reason, nothing left behind.
        bool failed = false;
        // Caught by hand, because QVERIFY_THROWS_EXCEPTION checks only the type and the message is
        // of interest here.
        try {
            basket_files::copy_into_folder(source, dir.filePath(QStringLiteral("gone")));
        } catch (const Failure& failure) {
            failed = !failure.message().isEmpty();
        }
        QVERIFY(failed);
        // The missing folder must not be created along the way, or a basket folder deleted by the
        // user would come back.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    }

    // A copy into a folder that has the name already takes the first free number; when the numbered
    // name would be longer than a name may be (the source's name is at the limit), the stem is
    // shortened by whole characters instead of the copy failing.
    void copy_of_a_name_at_the_limit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Three bytes in UTF-8 but one UTF-16 unit.
        const QString bao = QStringLiteral("报");
        // Four bytes in UTF-8 and two UTF-16 units, a surrogate pair. Cutting between the two
        // would leave half a character in the name.
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
#ifndef Q_OS_WIN
        // The limit is 255 bytes of UTF-8.
        QTest::newRow("ASCII") << QString(251, QLatin1Char('a')) + ".txt" << QString(249, QLatin1Char('a')) + "_1.txt";
        // 83 characters of 3 bytes and ".txt" make 253, so "_1" just fits and nothing is
        // shortened.
        QTest::newRow("room left") << bao.repeated(83) + ".txt" << bao.repeated(83) + "_1.txt";
        QTest::newRow("two letters go") << bao.repeated(83) + "ab.txt" << bao.repeated(83) + "_1.txt";
        // 84 characters take 252 bytes and ".md" makes it 255. "_1.md" leaves room for 250, which
        // is not a multiple of 3, so a whole character goes: 249 + 5 = 254.
        QTest::newRow("a whole Chinese character goes") << bao.repeated(84) + ".md" << bao.repeated(83) + "_1.md";
        // 63 characters of 4 bytes and ".md" make 255. Beside "_1.md" only 62 fit, 248 + 5 = 253;
        // the two bytes left over stay unused.
        QTest::newRow("a surrogate pair goes whole") << smile.repeated(63) + ".md" << smile.repeated(62) + "_1.md";
        QTest::newRow("no extension") << QString(255, QLatin1Char('n')) << QString(253, QLatin1Char('n')) + "_1";
#else
        // The limit is 255 UTF-16 units.
        QTest::newRow("ASCII") << QString(251, QLatin1Char('a')) + ".txt" << QString(249, QLatin1Char('a')) + "_1.txt";
        QTest::newRow("a surrogate pair goes whole") << smile.repeated(125) + "a.md" << smile.repeated(125) + "_1.md";
#endif
    }
    void copy_of_a_name_at_the_limit() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Tells rows apart by their size in bytes: the ASCII name has 255 and still runs, while
        // the name with 125 surrogate pairs has 504 and cannot be created there.
        if (test::under_wine() && name.toUtf8().size() > 255)
            QSKIP("under Wine the name lands on the host's file system, which holds 255 bytes, not 255 UTF-16 units");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("basket"));
        QVERIFY(QDir().mkpath(folder));
        const QString source = dir.filePath(QStringLiteral("src/") + name);
        test::write_file(source, "report");
        // The first copy finds the name free and must keep it unchanged, even at full length. Only
        // the second copy needs a number and with it the shortening.
        QCOMPARE(basket_files::copy_into_folder(source, folder), QDir(folder).filePath(name));
        const QString copy = basket_files::copy_into_folder(source, folder);
        QCOMPARE(copy, QDir(folder).filePath(expected));
        QCOMPARE(read_bytes(copy), QByteArray("report"));
    }

#ifndef Q_OS_WIN
    // Deleting a basket folder deletes what is in it, links as links: a link to a folder outside
    // and a link to a file outside leave their targets whole, and a basket folder that is itself a
    // link loses only the link.
    void deleting_a_folder_never_leaves_it() {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        // Two files outside at different depths, so that a deletion following the folder link
        // would be noticed at the top as well as further down.
        test::write_file(outside + QStringLiteral("/keep.txt"), "keep");
        test::write_file(outside + QStringLiteral("/sub/deep.txt"), "deep");
        const QString folder = dir.filePath(QStringLiteral("投篮_x"));
        test::write_file(folder + QStringLiteral("/copy.docx"), "copy");
        test::write_file(folder + QStringLiteral("/nested/added by hand.txt"), "mine");
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link to outside")));
        // A link one level down checks that the rule also holds inside nested folders and not just
        // at the top.
        QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), folder + QStringLiteral("/nested/link to file")));

        platform::remove_tree(folder);
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(read_bytes(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
        QCOMPARE(read_bytes(outside + QStringLiteral("/sub/deep.txt")), QByteArray("deep"));

        const QString linked_folder = dir.filePath(QStringLiteral("投篮_link"));
        QVERIFY(QFile::link(outside, linked_folder));
        platform::remove_tree(linked_folder);
        // Asks about the entry itself and not about the folder it pointed to, which must still be
        // there.
        QVERIFY(!QFileInfo(linked_folder).isSymLink());
        QCOMPARE(read_bytes(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));

        platform::remove_tree(dir.filePath(QStringLiteral("never there")));  // already gone: no failure

        // What cannot be deleted is reported; the rest goes.
        if (::geteuid() != 0) {
            const QString locked = dir.filePath(QStringLiteral("投篮_locked"));
            test::write_file(locked + QStringLiteral("/ro/inner.txt"), "x");
            test::write_file(locked + QStringLiteral("/free.txt"), "x");
            // On POSIX systems deleting a file needs write permission on its folder, not on the
            // file, so mode 0555 on the folder protects inner.txt. Mode 0755 is put back at the
            // end so that QTemporaryDir can clear the folder.
            QVERIFY(::chmod(QFile::encodeName(locked + QStringLiteral("/ro")).constData(), 0555) == 0);
            bool failed = false;
            try {
                platform::remove_tree(locked);
            } catch (const Failure& failure) {
                // The message has to name the entry that could not be deleted, so the user can
                // find it.
                failed = failure.message().contains(QStringLiteral("inner.txt"));
            }
            QVERIFY(failed);
            // The deletion goes on past the failure: the file beside the locked folder is gone
            // although inner.txt stayed.
            QVERIFY(!QFileInfo::exists(locked + QStringLiteral("/free.txt")));
            QVERIFY(QFileInfo::exists(locked + QStringLiteral("/ro/inner.txt")));
            ::chmod(QFile::encodeName(locked + QStringLiteral("/ro")).constData(), 0755);
        }
    }
#endif

    void remove_file_deletes_files_and_links_only() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("copy.txt"));
        test::write_file(file, "x");
        // On Windows the read-only attribute by itself blocks deletion, so remove_file has to cope
        // with it there. Copies keep the mode of their source, which makes this an ordinary case.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        platform::remove_file(file);
        QVERIFY(!QFileInfo::exists(file));
        platform::remove_file(file);  // gone already
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        // The folder is empty, so a plain removal could succeed. It has to be refused all the
        // same, as a path recorded as a copy may have become a folder.
        QVERIFY_THROWS_EXCEPTION(Failure, platform::remove_file(folder));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void creating_a_folder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("D/投篮_1"));
        platform::create_directory_new(folder);  // with its missing parent
        QVERIFY(QFileInfo(folder).isDir());
        // Unlike QDir::mkpath(), which is content with an existing folder, this call fails for
        // one, so a caller knows that the folder is its own.
        QVERIFY_THROWS_EXCEPTION(Failure, platform::create_directory_new(folder));
    }

    // Covers how three conditions combine into one look. A flash beats hovering and hovering beats
    // being the default target; the texts assume 4 files in the folder and 3 just added.
    void card_states_data() {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("flashed");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("item_text");
        QTest::newRow("plain") << false << false << false << "basketFolder" << "basketFolderTitle" << "已投篮 4 项"
                               << "A\n已投篮 4 项";
        QTest::newRow("default") << false << false << true << "basketFolderActive" << "basketFolderTitleHot"
                                 << "默认目标 · 已投篮 4 项" << "A\n默认投篮目标";
        QTest::newRow("hover beats default") << true << false << true << "basketFolderHot" << "basketFolderTitleHot"
                                             << "松开鼠标投到这里" << "A\n松开鼠标投到这里";
        QTest::newRow("flash beats default") << false << true << true << "basketFolderShot" << "basketFolderTitleHot"
                                             << "已入框 +3" << "A\n已入框 +3";
        // On the card the flash beats the drag highlight; the item's own text puts the drag first.
        QTest::newRow("flash beats hover") << true << true << false << "basketFolderShot" << "basketFolderTitleHot"
                                           << "已入框 +3" << "A\n松开鼠标投到这里";
    }
    void card_states() {
        QFETCH(bool, hovered);
        QFETCH(bool, flashed);
        QFETCH(bool, active);
        // The 4 is the number of files and the 3 the number just added, which appear in the rows
        // as "已投篮 4 项" and "+3".
        const basket::CardLook look = basket::card_look(basket::card_state(hovered, flashed, active), 4, 3);
        QTEST(look.frame_name, "frame");
        QTEST(look.title_name, "title");
        QTEST(look.subtitle, "subtitle");
        // The subtitle's style name follows from the title's, so basketFolderTitleHot goes with
        // basketFolderSubtitleHot. A new state has to keep the pair alike.
        QCOMPARE(look.subtitle_name, QString(look.title_name).replace(QStringLiteral("Title"), QStringLiteral("Subtitle")));
        QTEST(basket::folder_item_text(QStringLiteral("A"), 4, hovered, flashed, active, 3, true), "item_text");
    }

    void item_texts() {
        // "%2" in a folder name must come through unchanged, and the last argument, false, adds
        // the note that the folder does not exist.
        QCOMPARE(basket::folder_item_text(QStringLiteral("A%2"), 0, false, false, false, 0, false),
                 QStringLiteral("A%2\n已投篮 0 项（文件夹不存在）"));
        QCOMPARE(basket::copy_item_text(QStringLiteral("/b/报告_1.docx"), QStringLiteral("/s/报告.docx")),
                 QStringLiteral("报告_1.docx\n原文件：报告.docx"));
        // Without a known source the item falls back on the copy's own name, while the tooltip
        // says outright that the source is unknown.
        QCOMPARE(basket::copy_item_text(QStringLiteral("/b/报告_1.docx"), QString()), QStringLiteral("报告_1.docx\n原文件：报告_1.docx"));
        QCOMPARE(basket::copy_item_tooltip(QStringLiteral("/b/x.txt"), QString()),
                 QStringLiteral("投篮文件：/b/x.txt\n原文件：未知"));
        QCOMPARE(basket::summary_text(0, 0), test::EMPTY_BASKET_SUMMARY);
        QCOMPARE(basket::summary_text(2, 5), QStringLiteral("已建立 2 个文件夹 / 已投篮 5 项"));
        // The time is passed in, so the name can be checked exactly: year, month and day, then
        // hour, minute and second.
        QCOMPARE(basket::default_folder_name(QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30))),
                 QStringLiteral("投篮_20240315_142530"));
        QCOMPARE(basket::removal_menu_entry(1, 0), QStringLiteral("从投篮文件夹删除选中文件（1）"));
        QCOMPARE(basket::removal_menu_entry(0, 2), QStringLiteral("移除选中文件夹（2）"));
        // With files and folders selected together the entry gives no number, since a single count
        // would mix the two.
        QCOMPARE(basket::removal_menu_entry(1, 1), QStringLiteral("移除选中"));
        QCOMPARE(basket::copy_status(3, 1, QStringLiteral("/b")), QStringLiteral("已复制投篮 3 个文件，跳过 1 个重复或不可用文件"));
        QCOMPARE(basket::copy_status(0, 2, QStringLiteral("/b")), QStringLiteral("这些文件已在投篮中，或不是软件支持的资料格式"));
        // Nothing copied and nothing skipped gives no text at all, and the caller has to handle
        // the empty optional.
        QVERIFY(!basket::copy_status(0, 0, QStringLiteral("/b")));
        // The entry holds the name and the full path, so folders of the same name in different
        // places can be told apart.
        QCOMPARE(basket::folder_choice_entries({QDir::toNativeSeparators(QStringLiteral("/d/投篮_1"))}),
                 QStringList{QStringLiteral("投篮_1（%1）").arg(QDir::toNativeSeparators(QStringLiteral("/d/投篮_1")))});
    }

    void folder_name_rules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // The set includes both kinds of slash and is the same on each platform, so a name
        // accepted here does not turn into a path.
        const QString chars = QStringLiteral("文件夹名称不能包含这些字符：<>:\"/\\|?*");
        const QString dots = QStringLiteral("文件夹名称不能只由句点组成，也不能以句点或空格结尾");
        QTest::newRow("default") << "投篮_20240315_142530" << "";
        QTest::newRow("inner dot and blank") << "v1.2 客户 A" << "";
        QTest::newRow("slash") << "a/b" << chars;
        QTest::newRow("bar") << "a|b" << chars;
        // "." and ".." mean the folder itself and its parent, and other names made only of dots
        // are refused by the same rule.
        QTest::newRow("one dot") << "." << dots;
        QTest::newRow("two dots") << ".." << dots;
        QTest::newRow("three dots") << "..." << dots;
        QTest::newRow("trailing dot") << "客户." << dots;
        // U+3000 is the ideographic space, which a Chinese input method produces easily. The rule
        // on trailing blanks has to cover it as well as the ASCII one.
        QTest::newRow("trailing blank") << QStringLiteral("客户\u3000") << dots;
        QTest::newRow("leading dot") << ".hidden" << "";
        const QString controls = QStringLiteral("文件夹名称不能包含控制字符（如制表符、换行）");
        QTest::newRow("line feed") << "客户\nrm -rf ~" << controls;
        QTest::newRow("carriage return") << "a\rb" << controls;
        QTest::newRow("tab") << "a\tb" << controls;
        QTest::newRow("escape") << "a\x1b[31mb" << controls;
        // DEL is code 127, far from the other control characters below 32, so a test for small
        // codes alone would let it pass.
        QTest::newRow("DEL") << "a\x7f" << controls;
        // Built with QChar(0), because a string made from a plain C literal would end at the NUL
        // and the row would test just "a".
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << controls;
    }
    void folder_name_rules() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // No problem is an empty optional, which value_or turns into the empty string that
        // accepted rows expect.
        QCOMPARE(basket::folder_name_problem(name).value_or(QString()), problem);
    }

    void dialog_name_and_preview() {
        // Blanks around a typed name are dropped, and a name of blanks only gives way to the
        // suggested one.
        QCOMPARE(basket::final_folder_name(QStringLiteral("  客户A  "), QStringLiteral("投篮_1")), QStringLiteral("客户A"));
        QCOMPARE(basket::final_folder_name(QStringLiteral("   "), QStringLiteral("投篮_1")), QStringLiteral("投篮_1"));
        // An empty name field previews the suggested name, so the user sees the folder that would
        // really be created.
        QCOMPARE(basket::creation_preview(QStringLiteral("/media/d"), QString(), QStringLiteral("投篮_1")),
                 QStringLiteral("将创建：%1").arg(QDir::toNativeSeparators(QStringLiteral("/media/d/投篮_1"))));
    }

    void failure_lists() {
        QStringList failures;
        for (int i = 1; i <= 7; ++i) failures.append(basket::failure_line(QStringLiteral("f%1.txt").arg(i), QStringLiteral("磁盘已满")));
        const QStringList lines = basket::failure_list_text(failures).split(QLatin1Char('\n'));
        // Five of the seven failures are listed and a sixth line gives the total. That total
        // counts all seven and not the two left out.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QStringLiteral("f1.txt：磁盘已满"));
        QCOMPARE(lines.at(4), QStringLiteral("f5.txt：磁盘已满"));
        QCOMPARE(lines.last(), QStringLiteral("……等 7 个失败"));
        // Exactly five failures fit without a closing line, so the limit itself is still listed in
        // full.
        QCOMPARE(basket::failure_list_text(failures.mid(0, 5)).split(QLatin1Char('\n')).size(), 5);
    }

    void confirmations() {
        // A single file gets a heading of its own without a number.
        const basket::Confirmation one = basket::copy_removal_confirmation({QStringLiteral("报告.docx")});
        QCOMPARE(one.heading, QStringLiteral("将要从投篮文件夹删除这个文件"));
        QCOMPARE(one.detail, QStringLiteral("报告.docx\n\n只删除投篮文件夹里的复制件，不删除原始资料。"));
        QStringList names;
        for (int i = 1; i <= 9; ++i) names.append(QStringLiteral("n%1").arg(i));
        const basket::Confirmation many = basket::copy_removal_confirmation(names);
        QCOMPARE(many.heading, QStringLiteral("将要从投篮文件夹删除 9 个文件"));
        QVERIFY(many.detail.startsWith(QStringLiteral("n1\n")));
        // Nine names are one more than the eight that are shown, so n9 must be missing and the
        // closing line gives the total of 9. Folders below follow the same limit.
        QVERIFY(!many.detail.contains(QStringLiteral("n9")));
        QVERIFY(many.detail.contains(QStringLiteral("n8\n……等 9 个文件\n\n只删除")));
        QVERIFY(basket::folder_removal_detail(names).contains(QStringLiteral("n8\n……等 9 个文件夹\n\n请选择处理方式：")));
        QVERIFY(basket::clear_confirmation(2, 5).detail.startsWith(QStringLiteral("当前共有 2 个投篮文件夹、5 个已投文件。")));
    }

    void parent_candidates_data() {
        using Roots = QList<basket_files::StorageRoot>;
        QTest::addColumn<Roots>("roots");
        QTest::addColumn<bool>("desktop_exists");
        QTest::addColumn<QStringList>("expected");
        // The two flags say whether the root is the system's and whether it can be written to.
        const basket_files::StorageRoot c{QStringLiteral("C:/"), true, true};
        const basket_files::StorageRoot d{QStringLiteral("D:/"), false, true};
        const basket_files::StorageRoot slash{QStringLiteral("/"), true, false};
        const basket_files::StorageRoot usb{QStringLiteral("/media/u/USB"), false, true};
        const basket_files::StorageRoot cdrom{QStringLiteral("/media/u/CD"), false, false};
        // Writable volumes other than the system's come first, and when there is one, neither the
        // system drive nor the desktop is offered.
        QTest::newRow("C and D: D only") << Roots{c, d} << true << QStringList{"D:/"};
        QTest::newRow("C alone: desktop") << Roots{c} << true << QStringList{"/home/u/Desktop"};
        // Without another volume and without a desktop the system root is offered if it is
        // writable, as here. In the last row "/" is not, and the home folder takes its place.
        QTest::newRow("C alone, no desktop: C") << Roots{c} << false << QStringList{"C:/"};
        // The disc is not writable and drops out, so only the stick remains. In the next row the
        // disc is the sole extra volume, and the desktop is used as if there were none.
        QTest::newRow("root and a stick: the stick") << Roots{slash, usb, cdrom} << true << QStringList{"/media/u/USB"};
        QTest::newRow("root and a read-only disc: desktop") << Roots{slash, cdrom} << true << QStringList{"/home/u/Desktop"};
        QTest::newRow("root alone, no desktop: home") << Roots{slash} << false << QStringList{"/home/u"};
    }
    void parent_candidates() {
        QFETCH(QList<basket_files::StorageRoot>, roots);
        QFETCH(bool, desktop_exists);
        QTEST(basket_files::parent_candidates(roots, QStringLiteral("/home/u/Desktop"), desktop_exists, QStringLiteral("/home/u")),
              "expected");
    }

#ifndef Q_OS_WIN
    void mounted_volumes() {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Builds a small tree that stands in for the file system. The first five are expected
        // among the results; the last four belong to another user, lie outside the usual places,
        // are hidden or serve the desktop.
        for (const char* folder : {"media/u/USB STICK", "media/u/CD", "media/data", "run/media/u/Backup", "mnt",
                                   "media/other/theirs", "srv/disk", "media/u/.hidden", "run/user/1000/gvfs"})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QString::fromUtf8(folder)));
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/media/u/CD")).constData(), 0555) == 0);
        const QString table = dir.filePath(QStringLiteral("mounts"));
        // Lines as in the system's mount table, where a blank in a path is written as \040. The
        // USB stick is listed twice and must come out once, and /media/u, which only contains
        // mount points, must not come out at all.
        test::write_file(table, "/dev/vda / ext4 rw 0 0\n"
                                "proc /proc proc rw 0 0\n"
                                "/dev/sdb1 /media/u/USB\\040STICK vfat rw 0 0\n"
                                "/dev/sr0 /media/u/CD iso9660 ro 0 0\n"
                                "/dev/sdc1 /media/data ext4 rw 0 0\n"
                                "/dev/sdd1 /run/media/u/Backup btrfs rw 0 0\n"
                                "/dev/sde1 /mnt ext4 rw 0 0\n"
                                "/dev/sdf1 /media/other/theirs ext4 rw 0 0\n"
                                "/dev/sdg1 /srv/disk ext4 rw 0 0\n"
                                "/dev/sdh1 /media/u/.hidden ext4 rw 0 0\n"
                                "tmpfs /media/u tmpfs rw 0 0\n"
                                "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw 0 0\n"
                                "/dev/sdb1 /media/u/USB\\040STICK vfat rw 0 0\n");
        QStringList paths;
        QList<bool> writable;
        // The tree's root, the table and the user name are all passed in, so the result does not
        // depend on the machine's real mounts.
        const QList<platform::StorageVolume> volumes = platform::storage_volumes(root, table, QStringLiteral("u"));
        for (const platform::StorageVolume& volume : volumes) {
            // Made relative to the temporary root, so the expected list is the same on each run;
            // the root itself becomes ".".
            paths.append(QDir(root).relativeFilePath(volume.path));
            writable.append(volume.writable);
        }
        // The root comes first and the rest is sorted by path, not in the order of the table,
        // where the stick precedes media/data.
        QCOMPARE(paths, (QStringList{".", "media/data", "media/u/CD", "media/u/USB STICK", "mnt", "run/media/u/Backup"}));
        QVERIFY(volumes.first().system);
        for (qsizetype i = 1; i < volumes.size(); ++i) QVERIFY(!volumes.at(i).system);
        // Position 2 is the disc in the list above and position 3 the stick. Root can write
        // despite mode 0555, so the disc is checked only for other users.
        if (::geteuid() != 0) QCOMPARE(writable.at(2), false);  // the disc
        QCOMPARE(writable.at(3), true);
        ::chmod(QFile::encodeName(root + QStringLiteral("/media/u/CD")).constData(), 0755);

        // Without a readable mount table: the root alone.
        QCOMPARE(platform::storage_volumes(root, dir.filePath(QStringLiteral("none")), QStringLiteral("u")).size(), 1);
    }

    void the_volume_a_file_lies_on() {
        // The longest mount point that holds the path, by whole folder names; "/" for the rest.
        const platform::MountPoints mounts({QStringLiteral("/"), QStringLiteral("/media/张三/U盘"), QStringLiteral("/media"),
                                            QStringLiteral("/home")});
        // Both /media and the stick's mount point hold this path; the longer one wins although the
        // list is not given in order of length.
        QCOMPARE(mounts.of(QStringLiteral("/media/张三/U盘/合同/a.docx")), QStringLiteral("/media/张三/U盘"));
        QCOMPARE(mounts.of(QStringLiteral("/media/张三/U盘")), QStringLiteral("/media/张三/U盘"));
        // The path begins with the same letters as the stick's mount point but lies in another
        // folder, so it belongs to /media. A comparison of plain prefixes would get this wrong,
        // and /homework below likewise.
        QCOMPARE(mounts.of(QStringLiteral("/media/张三/U盘2/a.txt")), QStringLiteral("/media"));
        // The ".." parts are resolved before the search: two steps up from /home/张三 is "/", so the
        // file lies on the stick and not on /home.
        QCOMPARE(mounts.of(QStringLiteral("/home/张三/../../media/张三/U盘/a")), QStringLiteral("/media/张三/U盘"));
        QCOMPARE(mounts.of(QStringLiteral("/homework/a.txt")), QStringLiteral("/"));
    }
#endif
};

// Starts a QCoreApplication without a GUI, so these tests need no display. A test that creates a
// widget would not work here.
QTEST_GUILESS_MAIN(TestBasket)
#include "test_basket.moc"
