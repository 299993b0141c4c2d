// The catalogue following the disk: real folders, real change events, the catch-up at start, a
// library whose folder goes away, and the search staying equal to the literal query throughout.

#include "app/db/sqlite.h"
#include "app/platform/platform.h"
#include "app/platform/folder_watch.h"
#include "app/repositories/file_index_repository.h"
#include "app/services/disk_follower.h"
#include "app/utils/text.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

using namespace veskar;
using test::TempCatalogue;
using test::native;
using test::write_file;

namespace {

// Generous: the machine may be busy; how fast changes arrive is measured in the benchmarks.
constexpr int ARRIVAL_MS = 15000;

// Wine follows a tree with inotify watches it adds as folders appear: changes in a folder made or
// renamed a moment before, and parts of a burst, go unreported, a different part in every run.
const char* const WINE_LOSES_EVENTS = "Wine loses change events of new or renamed folders and of bursts";

// Gives the paths of the hits in sorted order, so a result can be compared with a literal list; an
// expected list of several paths must be written in that order too. Repeats are kept: a file
// listed twice by the index would fail the comparison.
QStringList found(IndexingService& indexing, const QString& keyword) {
    QStringList paths;
    const SearchResultList hits = indexing.match_files(keyword);
    for (qsizetype i = 0; i < hits.size(); ++i) paths.append(hits.at(i).file.file_path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The in-memory answer against the literal query, hit by hit (order aside).
QString differs_from_query(FileIndexRepository& repo, const QStringList& keywords) {
    // Stops at the first keyword whose answers differ and returns a text holding both lists, so a
    // failing test shows the keyword and the hits on either side.
    for (const QString& keyword : keywords) {
        QStringList literal, memory;
        for (const FileSearchResult& r : repo.search_file_matches(keyword))
            literal.append(QStringLiteral("%1|%2|%3").arg(r.file.file_path).arg(r.match_rank).arg(r.match_summary));
        // The same three fields are taken from both answers. A file found by both but with another
        // rank or summary therefore counts as a difference, not only a missing or extra path.
        const SearchResultList hits = repo.match_files(keyword);
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const FileSearchResult r = hits.at(i);
            memory.append(QStringLiteral("%1|%2|%3").arg(r.file.file_path).arg(r.match_rank).arg(r.match_summary));
        }
        // Sorting takes the order out of the comparison but keeps repeats, so one hit on one side
        // and two on the other still differ.
        std::sort(literal.begin(), literal.end());
        std::sort(memory.begin(), memory.end());
        if (literal != memory)
            return QStringLiteral("%1: query %2, memory %3").arg(keyword, literal.join(QLatin1Char(',')), memory.join(QLatin1Char(',')));
    }
    // An empty text means that the answers agreed for every keyword; the caller tests it with
    // isEmpty().
    return {};
}

// Counts the openings stored under exactly this path. COUNT(*) yields one row even when nothing
// matches, so a single step() is enough and an unknown path gives 0. The path is bound, not pasted
// into the SQL, so quotes in it do no harm.
std::int64_t opened_rows(db::Connection& conn, const QString& path) {
    auto select = conn.query("SELECT COUNT(*) FROM recent_opened_files WHERE file_path = ?1");
    select->bind(1, path);
    select->step();
    return select->int64(0);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own TempCatalogue, so
// no rows or folders carry over between them. Where a DiskFollower is used, the QTRY macros
// matter: they keep the event loop turning while they poll, which plain QVERIFY and QCOMPARE do
// not.
class TestDiskFollow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Calls the catch-up directly, with no follower running, so the counts and records checked
    // here come from that call alone. Each file holds a word of its own, which lets a search tell
    // which text of which file is in the index.
    void catch_up_reads_only_what_changed() {
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/same.txt")), "alpha");
        write_file(native(root + QStringLiteral("/edited.txt")), "bravo");
        write_file(native(root + QStringLiteral("/gone.txt")), "charlie");
        write_file(native(root + QStringLiteral("/sub/kept.txt")), "delta");
        indexing.index_directory(root);
        // Only one library has been indexed in this catalogue, so the first entry is the one just
        // made.
        const std::int64_t id = indexing.list_directories().first().id;

        // Same size and time, other text: a catch-up does not read it again.
        write_file(native(root + QStringLiteral("/same.txt")), "omega");
        // The text grows from 5 bytes to 9, so the size gives the edit away even if both writes
        // fall into the same second.
        write_file(native(root + QStringLiteral("/edited.txt")), "bravo two");
        QFile::remove(native(root + QStringLiteral("/gone.txt")));
        write_file(native(root + QStringLiteral("/sub/new.txt")), "echo");
        // The stored time of same.txt is taken as it now is on disk, as if nothing had changed.
        c.conn().exec(QStringLiteral("UPDATE indexed_files SET modified_at = '%1' WHERE file_name = 'same.txt'")
                          .arg(platform::stat_file(native(root + QStringLiteral("/same.txt"))).modified_local).toStdString());
        // The altered time is committed before the catch-up compares stored times with the disk.
        c.conn().commit();

        const auto sync = indexing.catch_up_directory(id);
        QVERIFY(sync);
        // One each: sub/new.txt was added, edited.txt updated and gone.txt removed. same.txt and
        // sub/kept.txt must appear in none of the counts.
        QCOMPARE(sync->added, 1);
        QCOMPARE(sync->updated, 1);
        QCOMPARE(sync->removed, 1);
        // The old word still finds the file although the disk now holds "omega". That is the proof
        // that the file was judged by size and time and not read again.
        QCOMPARE(found(indexing, QStringLiteral("alpha")), QStringList{native(root + QStringLiteral("/same.txt"))});
        QVERIFY(found(indexing, QStringLiteral("omega")).isEmpty());
        QCOMPARE(found(indexing, QStringLiteral("two")), QStringList{native(root + QStringLiteral("/edited.txt"))});
        // "gone" stands in the file's name, not in its text, so this shows that the row itself has
        // left.
        QVERIFY(found(indexing, QStringLiteral("gone")).isEmpty());
        QCOMPARE(found(indexing, QStringLiteral("echo")), QStringList{native(root + QStringLiteral("/sub/new.txt"))});
        // Its record says what it applied (records of one second come in no set order).
        const auto history = indexing.list_scan_history(id);
        // One record comes from index_directory() and one from the catch-up.
        QCOMPARE(history.size(), 2);
        QVERIFY(std::any_of(history.cbegin(), history.cend(), [](const ScanHistoryRecord& record) {
            return record.failure_summary == QStringLiteral("已与磁盘同步：新增 1 个，更新 1 个，移除 1 个，改名 0 个") &&
                   record.added_count == 1 && record.updated_count == 1 && record.status == QStringLiteral("success");
        }));

        // Nothing changed: nothing is written, not even a record.
        const auto again = indexing.catch_up_directory(id);
        // The result is present but reports no change. This must stay distinct from the absent
        // result checked below for a folder that cannot be reached.
        QVERIFY(again && !again->any());
        QCOMPARE(indexing.list_scan_history(id).size(), history.size());

        // A folder that is gone (its disk away) keeps its rows.
        QVERIFY(QDir(root).rename(root, native(root + QStringLiteral(".away"))));
        // An absent result means that no comparison took place. Were the missing folder treated as
        // an empty one, its files would count as removed and their rows would be lost.
        QVERIFY(!indexing.catch_up_directory(id));
        QCOMPARE(found(indexing, QStringLiteral("delta")), QStringList{native(root + QStringLiteral("/sub/kept.txt"))});
    }

    // One long sequence on a single follower: each step starts from the files the previous ones
    // left, so steps cannot be reordered or dropped alone. Each change is waited for through the
    // search and then checked against the literal query.
    void follows_changes_on_disk() {
        if (test::under_wine()) QSKIP(WINE_LOSES_EVENTS);
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        FileIndexRepository& repo = c.files();
        const QString root = c.path(QStringLiteral("lib"));
        const QString outside = c.path(QStringLiteral("outside"));
        write_file(native(root + QStringLiteral("/report.txt")), "quarterly figures");
        write_file(native(root + QStringLiteral("/sub/notes.txt")), "meeting notes");
        write_file(native(outside + QStringLiteral("/incoming.txt")), "arrived from outside");
        write_file(native(outside + QStringLiteral("/tree/deep.txt")), "a whole folder arrives");
        indexing.index_directory(root);
        // Done before the first change, so the steps below act on a search that was already
        // prepared and not on one built after the fact.
        repo.prepare_search();

        QList<DiskFollower::Step> steps;
        // The callback holds steps by reference, so the list is declared first: it is then
        // destroyed after the follower.
        DiskFollower follower(indexing, [&](const DiskFollower::Step& step) { steps.append(step); });
        follower.start();
        // Checked without waiting: start() has already reported the catch-up when it returns.
        // There is one library, hence one step, and it was indexed just before, hence no changes
        // in it.
        QCOMPARE(steps.size(), 1);
        QVERIFY(steps.first().caught_up && !steps.first().sync.any());

        // A mix of words from file texts, from names and from folders. "txt" matches the names of
        // the supported files used here, so it compares nearly the whole catalogue at each step.
        const QStringList keywords = {QStringLiteral("quarterly"), QStringLiteral("txt"), QStringLiteral("notes"),
                                      QStringLiteral("outside"), QStringLiteral("folder"), QStringLiteral("lib")};
        // Call this only after a wait has seen the change arrive. The step's label goes into the
        // message, since a failure is reported from this one line whichever step called it.
        const auto check = [&](const char* step) {
            const QString difference = differs_from_query(repo, keywords);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), difference)));
        };

        // Created.
        write_file(native(root + QStringLiteral("/new.txt")), "fresh words");
        // The search is run anew at each poll until it matches or ARRIVAL_MS has passed, so the
        // test goes on as soon as the change is in.
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("fresh")), QStringList{native(root + QStringLiteral("/new.txt"))}, ARRIVAL_MS);
        check("created");

        // Saved again with other text.
        write_file(native(root + QStringLiteral("/new.txt")), "rewritten words");
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("rewritten")), QStringList{native(root + QStringLiteral("/new.txt"))}, ARRIVAL_MS);
        // No second wait is needed: the new text is already searchable, so the old text of the
        // same file must have been replaced with it.
        QVERIFY(found(indexing, QStringLiteral("fresh")).isEmpty());
        check("modified");

        // Renamed: the same row, and its openings follow it.
        const std::int64_t id = repo.stored_file(native(root + QStringLiteral("/report.txt")))->id;
        // Openings are stored by path and not by row id, so a rename has to rewrite them. One is
        // put in by hand here to have something to carry over.
        c.conn().exec(QStringLiteral("INSERT INTO recent_opened_files (file_path, file_name, opened_at) "
                                     "VALUES ('%1', 'report.txt', '2024-01-01 00:00:00')")
                          .arg(native(root + QStringLiteral("/report.txt"))).toStdString());
        c.conn().commit();
        QVERIFY(QFile::rename(native(root + QStringLiteral("/report.txt")), native(root + QStringLiteral("/sub/summary.txt"))));
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("quarterly")), QStringList{native(root + QStringLiteral("/sub/summary.txt"))}, ARRIVAL_MS);
        // An unchanged id shows that the row was renamed in place. A removal followed by an
        // addition would find the file just as well but lose what is tied to the row.
        QCOMPARE(repo.stored_file(native(root + QStringLiteral("/sub/summary.txt")))->id, id);
        // One row under the new path and none under the old: the opening was moved, not copied or
        // left behind.
        QCOMPARE(opened_rows(c.conn(), native(root + QStringLiteral("/sub/summary.txt"))), 1);
        QCOMPARE(opened_rows(c.conn(), native(root + QStringLiteral("/report.txt"))), 0);
        check("renamed");

        // Deleted: the row leaves.
        QVERIFY(QFile::remove(native(root + QStringLiteral("/new.txt"))));
        QTRY_VERIFY_WITH_TIMEOUT(found(indexing, QStringLiteral("rewritten")).isEmpty(), ARRIVAL_MS);
        check("deleted");

        // Moved in from outside, a file and a whole folder.
        QVERIFY(QFile::rename(native(outside + QStringLiteral("/incoming.txt")), native(root + QStringLiteral("/incoming.txt"))));
        // The folder arrives by a single rename, with no separate creation of deep.txt. The file
        // is found only if the contents of an arriving folder are looked through.
        QVERIFY(QDir().rename(native(outside + QStringLiteral("/tree")), native(root + QStringLiteral("/tree"))));
        // Both texts contain "arrive" ("arrived from outside", "a whole folder arrives"), so one
        // query waits for the file and the folder together. The paths are listed in sorted order,
        // as found() returns them.
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("arrive")),
                                  (QStringList{native(root + QStringLiteral("/incoming.txt")), native(root + QStringLiteral("/tree/deep.txt"))}), ARRIVAL_MS);
        check("moved in");

        // A folder renamed keeps its files' rows; a file in it is then followed under the new name.
        const std::int64_t deep = repo.stored_file(native(root + QStringLiteral("/tree/deep.txt")))->id;
        QVERIFY(QDir().rename(native(root + QStringLiteral("/tree")), native(root + QStringLiteral("/forest"))));
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("whole folder")), QStringList{native(root + QStringLiteral("/forest/deep.txt"))}, ARRIVAL_MS);
        QCOMPARE(repo.stored_file(native(root + QStringLiteral("/forest/deep.txt")))->id, deep);
        // Written only after the wait above has seen the rename applied, so this tests following
        // under the new name and not a race with the rename.
        write_file(native(root + QStringLiteral("/forest/later.txt")), "written after the rename");
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("after the rename")), QStringList{native(root + QStringLiteral("/forest/later.txt"))}, ARRIVAL_MS);
        check("folder renamed");

        // Moved out: the rows leave, the files stay on disk.
        QVERIFY(QDir().rename(native(root + QStringLiteral("/forest")), native(outside + QStringLiteral("/forest"))));
        QVERIFY(QFile::rename(native(root + QStringLiteral("/incoming.txt")), native(outside + QStringLiteral("/incoming.txt"))));
        // The same shared word now covers both departures: the result is empty only when
        // incoming.txt and forest/deep.txt have both left.
        QTRY_VERIFY_WITH_TIMEOUT(found(indexing, QStringLiteral("arrive")).isEmpty(), ARRIVAL_MS);
        // later.txt does not contain "arrive" and is checked on its own. It left with the same
        // folder as deep.txt, so it needs no further wait.
        QVERIFY(found(indexing, QStringLiteral("after the rename")).isEmpty());
        check("moved out");

        // Unsupported files are passed over; the scan history says what was applied.
        write_file(native(root + QStringLiteral("/binary.unknownext")), "quarterly");
        // Written after the unsupported file as a marker. Once it is found, the follower has had
        // changes to handle since then, which makes the next check more than a look taken too
        // early.
        write_file(native(root + QStringLiteral("/marker.txt")), "marker");
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("marker")), QStringList{native(root + QStringLiteral("/marker.txt"))}, ARRIVAL_MS);
        // The unsupported file contains "quarterly" as well, yet only the renamed report may be
        // found by it.
        QCOMPARE(found(indexing, QStringLiteral("quarterly")), QStringList{native(root + QStringLiteral("/sub/summary.txt"))});
        const auto history = indexing.list_scan_history();
        // Only the beginning of the summary is compared, because the counts after it depend on how
        // the changes happened to be grouped. A record without a summary is read as an empty text
        // and does not match.
        QVERIFY(std::any_of(history.cbegin(), history.cend(), [](const ScanHistoryRecord& record) {
            return record.failure_summary.value_or(QString()).startsWith(QStringLiteral("磁盘变化："));
        }));
        check("unsupported");
    }

    void a_burst_is_applied_in_batches() {
        if (test::under_wine()) QSKIP(WINE_LOSES_EVENTS);
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        const QString root = c.path(QStringLiteral("lib"));
        // The library must exist but be empty when it is indexed, so that the first scan adds
        // nothing to the sum taken at the end.
        QVERIFY(QDir().mkpath(root));
        indexing.index_directory(root);
        DiskFollower follower(indexing);
        follower.start();
        constexpr int FILES = 1500;
        // The files spread over 15 folders, d0 to d14, with 100 in each; i = 17 gives
        // d2/file17.txt. The folders themselves are new too, so they have to be picked up while
        // files are already being written into them.
        for (int i = 0; i < FILES; ++i)
            write_file(native(root + QStringLiteral("/d%1/file%2.txt")).arg(i % 15).arg(i), QByteArray("burst ") + QByteArray::number(i));
        QTRY_COMPARE_WITH_TIMEOUT(indexing.match_files(QStringLiteral("burst")).size(), FILES, 60000);
        // One record per applied transaction: a few, not one per file.
        const auto history = indexing.list_scan_history(std::nullopt, std::nullopt, 1000);
        // The bound also covers the record of the first scan. With a record per file there would
        // be some 1500, far above it.
        QVERIFY2(history.size() <= 40, qPrintable(QString::number(history.size())));
        // The added counts over all records must come to exactly 1500: a file whose creation and
        // writing fell into different batches may be counted as added only once.
        std::int64_t added = 0;
        for (const ScanHistoryRecord& record : history) added += record.added_count;
        QCOMPARE(added, FILES);
    }

    void a_watch_limit_falls_back_to_a_rescan() {
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 6; ++i) write_file(native(root + QStringLiteral("/f%1/a.txt")).arg(i), "limited");
        indexing.index_directory(root);
        // Written after the indexing, so it can be found only if the library is read again.
        write_file(native(root + QStringLiteral("/f5/b.txt")), "limited too");
#ifdef Q_OS_WIN
        // One watch follows a whole library there: fewer watches than libraries is the limit.
        const QString other = c.path(QStringLiteral("other"));
        write_file(native(other + QStringLiteral("/a.txt")), "limited");
        indexing.index_directory(other);
        write_file(native(other + QStringLiteral("/b.txt")), "limited too");
        constexpr std::size_t budget = 1;
        const QStringList libraries = {root, other};
        // Six a.txt and f5/b.txt in the first library make 7, and the two files of the other
        // library bring it to 9.
        constexpr qsizetype files = 9;
#else
        // Fewer watches than folders: the library is rescanned instead of followed in part.
        constexpr std::size_t budget = 3;
        // The library has seven folders, the root and f0 to f5, against a budget of three.
        const QStringList libraries = {root};
        // Six a.txt from the first indexing and f5/b.txt, written later.
        constexpr qsizetype files = 7;
#endif
        QList<DiskFollower::Step> steps;
        DiskFollower follower(indexing, [&](const DiskFollower::Step& step) { steps.append(step); });
        // Set before start(), so the limit already holds when the libraries are first watched.
        follower.set_folder_budget(budget);
        follower.start();
        // One step naming any of the libraries is enough: with two of them, the test does not
        // depend on which one got the watch.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(steps.cbegin(), steps.cend(),
                                             [&](const DiskFollower::Step& s) {
                                                 return std::any_of(libraries.cbegin(), libraries.cend(),
                                                                    [&](const QString& l) { return s.rescanned.contains(l); });
                                             }),
                                 ARRIVAL_MS);
        // The watches in use come to exactly the budget, neither beyond it nor given up
        // altogether.
        QCOMPARE(follower.watched_folders(), budget);
        QCOMPARE(indexing.match_files(QStringLiteral("limited")).size(), files);
    }

    void an_unplugged_library_is_offline_until_it_returns() {
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        // The library lies one level below the folder that is renamed, so its path vanishes along
        // with its parent, without the library folder being renamed itself.
        const QString disk = c.path(QStringLiteral("disk"));
        const QString root = native(disk + QStringLiteral("/lib"));
        write_file(native(root + QStringLiteral("/kept.txt")), "still here");
        indexing.index_directory(root);
        const std::int64_t id = indexing.list_directories().first().id;
        QList<DiskFollower::Step> steps;
        DiskFollower follower(indexing, [&](const DiskFollower::Step& step) { steps.append(step); });
        follower.start();
        QVERIFY(follower.offline().isEmpty());

        // The folder disappears as a mount point would: its rows stay and it is offline.
        QVERIFY(QDir().rename(disk, native(disk + QStringLiteral(".away"))));
        // Offline libraries are listed by directory id, so the row in the catalogue must outlive
        // the folder for this to work.
        QTRY_VERIFY_WITH_TIMEOUT(follower.offline().contains(id), ARRIVAL_MS);
        QCOMPARE(found(indexing, QStringLiteral("still")), QStringList{native(root + QStringLiteral("/kept.txt"))});

        // It returns with a change made meanwhile: online again and caught up.
        write_file(native(disk + QStringLiteral(".away/lib/while away.txt")), "made elsewhere");
        QVERIFY(QDir().rename(native(disk + QStringLiteral(".away")), disk));
        // Being online again and having the missed file in the index are waited for one after the
        // other, so the test does not require both to happen in the same step.
        QTRY_VERIFY_WITH_TIMEOUT(!follower.offline().contains(id), ARRIVAL_MS);
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("elsewhere")), QStringList{native(root + QStringLiteral("/while away.txt"))}, ARRIVAL_MS);
        // The file made while away could have come from the catch-up alone. One written after the
        // return shows that live changes are followed again.
        write_file(native(root + QStringLiteral("/after.txt")), "followed again");
        QTRY_COMPARE_WITH_TIMEOUT(found(indexing, QStringLiteral("followed again")), QStringList{native(root + QStringLiteral("/after.txt"))}, ARRIVAL_MS);
    }
};

// Runs the tests under a QCoreApplication, which gives the follower an event loop without needing
// a display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestDiskFollow)
#include "test_disk_follow.moc"
