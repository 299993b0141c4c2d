// The file action service: clipboard texts, the rename rules and the rename on disk, save-as,
// path checks, opening through the shell, and the status texts; and the platform operations under
// them.

#include "app/platform/file_ops.h"
#include "app/platform/shell.h"
#include "app/services/file_action_service.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <functional>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace veskar;
using test::write_file;

namespace {

QString refusal_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Refusal& refusal) {
        return refusal.message();
    }
    return QStringLiteral("<no refusal>");
}

QString failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

const QString FORBIDDEN = QStringLiteral("文件名不能包含这些字符：<>:\"/\\|?*");
const QString EXTENSION_CHANGED = QStringLiteral("当前只支持修改文件名，不支持修改扩展名。");
const QString EMPTY_NAME = QStringLiteral("新文件名不能为空。");

// Stands in for the desktop: records what it was asked to open, and fails when told to.
class RecordingShell : public platform::Shell {
public:
    QStringList opened;
    QString fail_with;
    void open_path(const QString& path, platform::OpenDone done) override {
        if (!fail_with.isEmpty()) {
            done(fail_with);
            return;
        }
        opened.append(path);
        done(std::nullopt);
    }
};

struct ShellOverride {
    explicit ShellOverride(platform::Shell& shell) : previous(platform::set_shell(&shell)) {}
    ~ShellOverride() { platform::set_shell(previous); }
    platform::Shell* previous;
};

}  // namespace

class TestFileActions : public QObject {
    Q_OBJECT

    FileActionService service;

private Q_SLOTS:
    void clipboard_text() {
        const QStringList paths{QStringLiteral("/d/a.txt"), QStringLiteral("/d//b.txt"), QStringLiteral("/d/a.txt"),
                                QStringLiteral("/e/./a.txt")};
        // Repeats go (the first kept, order kept); paths come out in normal form; no line feed at the end.
        QCOMPARE(service.build_clipboard_text(paths, QStringLiteral("path")),
                 QDir::toNativeSeparators(QStringLiteral("/d/a.txt\n/d/b.txt\n/e/a.txt")));
        QCOMPARE(service.build_clipboard_text(paths, QStringLiteral("name")), QStringLiteral("a.txt\nb.txt\na.txt"));
        QCOMPARE(service.build_clipboard_text({}, QStringLiteral("path")), QString());
        QCOMPARE(refusal_of([&] { service.build_clipboard_text(paths, QStringLiteral("url")); }),
                 QStringLiteral("不支持的复制模式。"));
        QCOMPARE(service.get_copyable_name(QStringLiteral("/d/报告.docx")), QStringLiteral("报告.docx"));
    }

    // A name with a line break would make lines of its own (a crafted one a command line when
    // pasted into a terminal): it stays on its line, in the shell's quoted form.
    void clipboard_text_keeps_one_line_per_file_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
#ifndef Q_OS_WIN  // Windows names cannot hold line breaks
        QTest::newRow("paths") << "path" << "/d/a.txt\n$'/d/x\\nrm -rf ~\\n.txt'\n$'/d/it\\'s\\r.txt'";
#endif
        QTest::newRow("names") << "name" << "a.txt\n$'x\\nrm -rf ~\\n.txt'\n$'it\\'s\\r.txt'";
    }
    void clipboard_text_keeps_one_line_per_file() {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QStringList paths{QStringLiteral("/d/a.txt"), QStringLiteral("/d/x\nrm -rf ~\n.txt"),
                                QStringLiteral("/d/it's\r.txt")};
        const QString text = service.build_clipboard_text(paths, mode);
        QCOMPARE(text, expected);
        QCOMPARE(text.split(QLatin1Char('\n')).size(), paths.size());
    }

    void rename_rules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");  // the file's name afterwards, or the refusal
        QTest::newRow("trimmed, trailing dot and blank dropped, extension added")
            << QStringLiteral("  报告 . ") << QStringLiteral("报告.docx");
        QTest::newRow("trailing dots and blanks mixed") << QStringLiteral("报告. . ..") << QStringLiteral("报告.docx");
        QTest::newRow("matching extension keeps its typed case") << QStringLiteral("报告.DOCX") << QStringLiteral("报告.DOCX");
        QTest::newRow("other extension") << QStringLiteral("报告.pdf") << EXTENSION_CHANGED;
        QTest::newRow("version number counts as an extension") << QStringLiteral("版本1.2") << EXTENSION_CHANGED;
        QTest::newRow("leading dot is no extension") << QStringLiteral(".隐藏") << QStringLiteral(".隐藏.docx");
        QTest::newRow("only dots") << QStringLiteral("...") << EMPTY_NAME;
        QTest::newRow("only blanks") << QStringLiteral(" \u3000 ") << EMPTY_NAME;
        QTest::newRow("colon") << QStringLiteral("a:b") << FORBIDDEN;
        QTest::newRow("question mark") << QStringLiteral("what?") << FORBIDDEN;
        QTest::newRow("separator") << QStringLiteral("../escape") << FORBIDDEN;
        QTest::newRow("control character") << QStringLiteral("a\tb")
                                           << QStringLiteral("文件名不能包含控制字符（如制表符、换行）。");
        QTest::newRow("same name") << QStringLiteral("a") << QStringLiteral("a.docx");
        QTest::newRow("existing target") << QStringLiteral("其他") << QStringLiteral("目标文件已存在：\n其他.docx");
        // Refusal order: a forbidden character before a changed extension, a changed extension
        // before an existing target.
        QTest::newRow("forbidden before extension") << QStringLiteral("a*b.pdf") << FORBIDDEN;
        QTest::newRow("extension before existing target") << QStringLiteral("其他.pdf") << EXTENSION_CHANGED;
    }

    void rename_rules() {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("a.docx"));
        write_file(source, "source");
        write_file(dir.filePath(QStringLiteral("其他.docx")), "other");
        write_file(dir.filePath(QStringLiteral("其他.pdf")), "other pdf");
        QString renamed;
        const QString refusal = refusal_of([&] { renamed = service.rename_file(source, typed); });
        if (refusal != QLatin1String("<no refusal>")) {
            QCOMPARE(refusal, result);
            QCOMPARE(read_all(source), QByteArray("source"));
            QCOMPARE(read_all(dir.filePath(QStringLiteral("其他.docx"))), QByteArray("other"));
            QCOMPARE(entries(dir.path()).size(), 3);
            return;
        }
        QCOMPARE(renamed, QDir::toNativeSeparators(dir.filePath(result)));
        QCOMPARE(read_all(renamed), QByteArray("source"));
        QCOMPARE(QFileInfo::exists(source), result == QLatin1String("a.docx"));
        QCOMPARE(entries(dir.path()).size(), 3);
    }

    void rename_edge_cases() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("gone.docx"));
        // A missing source comes first, whatever the name.
        QCOMPARE(refusal_of([&] { service.rename_file(missing, QStringLiteral("")); }),
                 QStringLiteral("文件不存在或无法访问：\n") + QDir::toNativeSeparators(missing));

        // A source without an extension keeps none; typing one is a change of extension.
        const QString plain = dir.filePath(QStringLiteral("Makefile"));
        write_file(plain, "x");
        QCOMPARE(service.normalize_new_file_name(plain, QStringLiteral("Build")), QStringLiteral("Build"));
        QCOMPARE(refusal_of([&] { service.normalize_new_file_name(plain, QStringLiteral("Build.txt")); }),
                 EXTENSION_CHANGED);

        // The appended extension is the source's as written; the comparison ignores case.
        const QString upper = dir.filePath(QStringLiteral("b.TXT"));
        write_file(upper, "x");
        QCOMPARE(service.normalize_new_file_name(upper, QStringLiteral("c")), QStringLiteral("c.TXT"));
        QCOMPARE(service.normalize_new_file_name(upper, QStringLiteral("c.txt")), QStringLiteral("c.txt"));

#ifndef Q_OS_WIN
        // A link whose file is gone still holds its name: it is neither replaced nor followed.
        const QString source = dir.filePath(QStringLiteral("s.txt"));
        write_file(source, "s");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("t.txt"))));
        QCOMPARE(refusal_of([&] { service.rename_file(source, QStringLiteral("t")); }),
                 QStringLiteral("目标文件已存在：\nt.txt"));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("t.txt"))).isSymLink());
        QCOMPARE(read_all(source), QByteArray("s"));
#endif
    }

    // The file system's rename without replace, and both fallbacks, against a target that exists
    // (as if it had appeared after the service's check).
    void rename_never_replaces_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("rename without replace") << 0;
        QTest::newRow("link and unlink") << 1;
        QTest::newRow("reserved name") << 2;
    }

    void rename_never_replaces() {
        QFETCH(int, how);
        const std::function<platform::RenameResult(const QString&, const QString&)> rename[] = {
            &platform::rename_no_replace, &platform::detail::rename_by_link,
            &platform::detail::rename_by_reservation};
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        const QString b = dir.filePath(QStringLiteral("b.txt"));
        const QString c = dir.filePath(QStringLiteral("c.txt"));
        write_file(a, "A");
        write_file(b, "B");
        QCOMPARE(rename[how](a, b), platform::RenameResult::TargetExists);
        QCOMPARE(read_all(a), QByteArray("A"));
        QCOMPARE(read_all(b), QByteArray("B"));
        QCOMPARE(rename[how](a, c), platform::RenameResult::Renamed);
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(read_all(c), QByteArray("A"));
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
        // A missing source is the system's refusal, with its reason; nothing is left behind.
        QVERIFY(failure_of([&] { rename[how](a, dir.filePath(QStringLiteral("d.txt"))); }).contains(QStringLiteral("a.txt")));
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    void save_copy_as() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("报告.docx"));
        QByteArray contents(3 * 1024 * 1024 + 17, 'x');
        for (int i = 0; i < contents.size(); i += 4099) contents[i] = char('a' + i % 26);
        write_file(source, contents);
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1600000000);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        // A new file, and an existing one replaced.
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        const QString target = dir.filePath(QStringLiteral("out/副本.docx"));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(service.save_copy_as(source, target), QDir::toNativeSeparators(target));
            QCOMPARE(read_all(target), contents);
            QCOMPARE(QFileInfo(target).lastModified(), modified);
            QCOMPARE(QFile::permissions(target), QFile::permissions(source));
            QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("副本.docx")});
            write_file(target, "old");
        }

        // A read-only file is not replaced, as a file manager would not (even for an administrator).
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QCOMPARE(refusal_of([&] { service.save_copy_as(source, target); }),
                 QStringLiteral("目标文件是只读的，不能替换。请换一个文件名或位置：\n") + QDir::toNativeSeparators(target));
        QCOMPARE(read_all(target), QByteArray("old"));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // The file itself, under its own name, another spelling of it, or a link to it.
        const QString self_refusal = QStringLiteral("不能把文件另存为它自己，请换一个文件名或位置：\n");
        QCOMPARE(refusal_of([&] { service.save_copy_as(source, source); }), self_refusal + QDir::toNativeSeparators(source));
        QVERIFY(refusal_of([&] { service.save_copy_as(source, dir.path() + QStringLiteral("/./报告.docx")); })
                    .startsWith(self_refusal));
#ifndef Q_OS_WIN
        const QString hard_link = dir.filePath(QStringLiteral("硬链接.docx"));
        QVERIFY(::link(QFile::encodeName(source).constData(), QFile::encodeName(hard_link).constData()) == 0);
        QVERIFY(refusal_of([&] { service.save_copy_as(source, hard_link); }).startsWith(self_refusal));
        const QString soft_link = dir.filePath(QStringLiteral("链接.docx"));
        QVERIFY(QFile::link(source, soft_link));
        QVERIFY(refusal_of([&] { service.save_copy_as(source, soft_link); }).startsWith(self_refusal));
#endif
        QCOMPARE(read_all(source), contents);

        // Missing source or folder.
        QCOMPARE(refusal_of([&] { service.save_copy_as(dir.filePath(QStringLiteral("无.docx")), target); }),
                 QStringLiteral("文件不存在或无法访问：\n") + QDir::toNativeSeparators(dir.filePath(QStringLiteral("无.docx"))));
        QCOMPARE(refusal_of([&] { service.save_copy_as(source, dir.filePath(QStringLiteral("无/x.docx"))); }),
                 QStringLiteral("目录不存在或无法访问：\n") + QDir::toNativeSeparators(dir.filePath(QStringLiteral("无"))));

        // The system refuses the last step (a folder holds the name): its reason comes back, the
        // folder is untouched and no temporary file stays.
        QDir(dir.path()).mkpath(QStringLiteral("out/占用.docx/inner"));
        const QString refused = failure_of([&] { service.save_copy_as(source, dir.filePath(QStringLiteral("out/占用.docx"))); });
        QVERIFY2(refused.contains(QStringLiteral("占用.docx")), qPrintable(refused));
        // Told in Chinese: no text of the system's own reaches the user.
        QVERIFY2(!QString(refused)
                      .remove(QDir::toNativeSeparators(dir.filePath(QStringLiteral("out/占用.docx"))))
                      .contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(refused));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("out/占用.docx/inner"))).isDir());
        QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("副本.docx")});
    }

#ifdef Q_OS_LINUX
    // A read that fails part-way (this file fails at the first read) leaves the target as it was.
    void failed_copy_leaves_target() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.txt"));
        write_file(target, "keep me");
        QVERIFY(!failure_of([&] { platform::copy_file_replacing(QStringLiteral("/proc/self/mem"), target); })
                     .startsWith(QLatin1String("<no")));
        QCOMPARE(read_all(target), QByteArray("keep me"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("target.txt")});
    }
#endif

#ifndef Q_OS_WIN
    // A copy is its owner's alone from the moment it exists until its last byte is written; only
    // then does it take the source's bits. The source is a pipe, so that the copy waits, part
    // written, while the test looks at it; the new file (the target, or the temporary file a
    // replacing copy writes first) must not be readable by others at that point.
    void copy_is_private_until_complete_data() {
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<int>("source_mode");
        QTest::newRow("new copy of a private file") << false << 0600;
        QTest::newRow("new copy of a shared file") << false << 0644;
        QTest::newRow("save-as of a private file") << true << 0600;
        QTest::newRow("save-as of a shared file") << true << 0644;
    }
    void copy_is_private_until_complete() {
        QFETCH(bool, replacing);
        QFETCH(int, source_mode);
        QTemporaryDir dir;
        const mode_t previous_mask = ::umask(022);
        const QString source = dir.filePath(QStringLiteral("source.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(source).constData(), mode_t(source_mode)), 0);
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString target = QDir(out).filePath(QStringLiteral("copy.txt"));
        if (replacing) write_file(target, "old");

        QString failure;
        std::thread copier([&] {
            try {
                if (replacing) platform::copy_file_replacing(source, target);
                else platform::copy_file_new(source, target);
            } catch (const std::exception& error) {
                failure = failure_message(error);
            }
        });
        const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "secret ", 7), ssize_t(7));
        // The file being written: for a replacing copy the one besides the old target.
        QString in_progress;
        QDeadlineTimer deadline(10000);
        while (in_progress.isEmpty() && !deadline.hasExpired()) {
            for (const QString& name : entries(out))
                if (replacing ? name != QStringLiteral("copy.txt") : true) in_progress = QDir(out).filePath(name);
            if (in_progress.isEmpty()) QThread::msleep(5);
        }
        struct stat during {};
        const bool seen = !in_progress.isEmpty() && ::stat(QFile::encodeName(in_progress).constData(), &during) == 0;
        QCOMPARE(::write(writer, "rest", 4), ssize_t(4));
        ::close(writer);
        copier.join();
        ::umask(previous_mask);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(seen);
        QCOMPARE(int(during.st_mode & 07777), 0600);
        QCOMPARE(read_all(target), QByteArray("secret rest"));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
        QCOMPARE(int(after.st_mode & 07777), source_mode);
    }
#endif

    void paths_and_availability() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        write_file(file, "a");
        const QString gone = dir.filePath(QStringLiteral("gone.txt"));
        const QString orphan = dir.filePath(QStringLiteral("nofolder/x.txt"));
        QVERIFY(service.path_exists(file));
        QVERIFY(service.path_exists(dir.path()));
        QVERIFY(!service.path_exists(gone));
        QVERIFY(service.directory_exists(gone));
        QVERIFY(!service.directory_exists(orphan));
        QCOMPARE(service.get_containing_directory_path(file),
                 QDir::toNativeSeparators(dir.path()));
        QCOMPARE(refusal_of([&] { service.get_containing_directory_path(orphan); }),
                 QStringLiteral("目录不存在或无法访问：\n") + QDir::toNativeSeparators(dir.filePath(QStringLiteral("nofolder"))));
        QCOMPARE(service.get_missing_path_message(dir.path() + QStringLiteral("//x"), false),
                 QStringLiteral("文件不存在或无法访问：\n") + QDir::toNativeSeparators(dir.filePath(QStringLiteral("x"))));

        struct Case {
            QString path;
            bool allow;
            bool open_file;
            bool open_dir;
            std::optional<QString> file_reason;
            std::optional<QString> dir_reason;
        };
        const QString file_missing = QStringLiteral("文件不存在，无法打开所在目录");
        const QList<Case> cases = {
            {file, true, true, true, std::nullopt, std::nullopt},
            {file, false, false, true, std::nullopt, std::nullopt},
            {gone, true, false, false, QStringLiteral("文件不存在，无法重新预览"), file_missing},
            {gone, false, false, false, std::nullopt, file_missing},
            {orphan, true, false, false, QStringLiteral("文件不存在，无法重新预览"), file_missing},
        };
        for (const Case& c : cases) {
            const RecentMenuAvailability a = service.get_recent_menu_availability(c.path, c.allow);
            QVERIFY(a.can_view_path && a.can_copy_path);
            QCOMPARE(a.can_open_file, c.open_file);
            QCOMPARE(a.can_open_directory, c.open_dir);
            QCOMPARE(a.open_file_reason, c.file_reason);
            QCOMPARE(a.open_directory_reason, c.dir_reason);
        }
        QCOMPARE(status_feedback::disabled_open_directory_reason(false), QStringLiteral("目录不存在，无法打开所在目录"));
    }

    void status_texts() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        write_file(file, "a");
        QCOMPARE(service.copy_success_message(file), QStringLiteral("已复制完整路径"));
        QCOMPARE(service.copy_success_message(dir.filePath(QStringLiteral("gone"))), QStringLiteral("路径已复制，目标可能已不存在"));
        QCOMPARE(service.copy_names_success_message(0), QStringLiteral("已复制文件名"));
        QCOMPARE(service.copy_names_success_message(1), QStringLiteral("已复制文件名"));
        QCOMPARE(service.copy_names_success_message(3), QStringLiteral("已复制 3 个文件名"));
        QCOMPARE(service.copy_paths_success_message(1, false), QStringLiteral("路径已复制，目标可能已不存在"));
        QCOMPARE(service.copy_paths_success_message(1, true), QStringLiteral("已复制完整路径"));
        QCOMPARE(service.copy_paths_success_message(4, false), QStringLiteral("已复制 4 个完整路径"));
        QCOMPARE(service.rename_success_message(QStringLiteral("报告.docx")), QStringLiteral("已重命名为：报告.docx"));
        QCOMPARE(service.open_file_success_message(), QStringLiteral("已重新加载文件"));
        QCOMPARE(service.open_directory_success_message(), QStringLiteral("已打开所在目录"));
        QCOMPARE(status_feedback::open_failed_message(QStringLiteral("没有程序")), QStringLiteral("打开失败：没有程序"));
        QCOMPARE(status_feedback::save_as_failed_message(QStringLiteral("磁盘已满")), QStringLiteral("另存为失败：磁盘已满"));
    }

    void opening_goes_through_the_shell() {
        RecordingShell shell;
        const ShellOverride use(shell);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        write_file(file, "a");
        QObject context;
        QStringList outcomes;
        const auto record = [&](const platform::OpenFailure& failure) { outcomes.append(failure.value_or(QStringLiteral("ok"))); };
        service.open_file(file, &context, record);
        QCOMPARE(service.open_containing_directory(file, &context, record), QDir::toNativeSeparators(dir.path()));
        QCOMPARE(shell.opened, (QStringList{QDir::toNativeSeparators(file), QDir::toNativeSeparators(dir.path())}));
        QCOMPARE(outcomes, (QStringList{QStringLiteral("ok"), QStringLiteral("ok")}));

        // A missing file never reaches the shell; the shell's own failure comes back with its reason.
        QVERIFY(refusal_of([&] { service.open_file(dir.filePath(QStringLiteral("gone")), &context, record); })
                    .startsWith(QStringLiteral("文件不存在或无法访问")));
        shell.fail_with = QStringLiteral("没有与之关联的程序");
        service.open_file(file, &context, record);
        QCOMPARE(outcomes.last(), QStringLiteral("没有与之关联的程序"));
        QCOMPARE(shell.opened.size(), 2);
    }

#ifndef Q_OS_WIN
    // The desktop opener as a process: its exit and error output decide the outcome.
    void process_shell() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("带 空格 的 文件.txt"));
        write_file(file, "a");
        const QString sh = QStringLiteral("/bin/sh");
        const auto run = [&](const QList<QStringList>& openers, int wait_ms = 5000) {
            platform::ProcessShell shell(openers, wait_ms);
            std::optional<platform::OpenFailure> outcome;
            shell.open_path(file, [&](const platform::OpenFailure& failure) {
                QVERIFY2(!outcome, "told twice");
                outcome = failure;
            });
            // The call returns before the opener has ended; the outcome comes from the event loop.
            if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) return QStringLiteral("<no outcome>");
            return outcome->value_or(QStringLiteral("<no failure>"));
        };
        // The path arrives as one argument, however it is spelt.
        const QString seen = dir.filePath(QStringLiteral("seen"));
        QCOMPARE(run({{sh, QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > '") + seen + QStringLiteral("'"),
                       QStringLiteral("opener")}}),
                 QStringLiteral("<no failure>"));
        QCOMPARE(QString::fromUtf8(read_all(seen)), file);
        // The first opener found is used.
        QCOMPARE(run({{QStringLiteral("no-such-opener-here")}, {sh, QStringLiteral("-c"), QStringLiteral("exit 0")}}),
                 QStringLiteral("<no failure>"));
        // The user reads the cause in Chinese; what the opener wrote (a locale warning, a mailcap
        // complaint, the file's URL) goes to the log only.
        const struct {
            const char* script;
            const char* reason;
        } failures[] = {
            {"echo 'perl: warning: Setting locale failed.' >&2; echo 'no application is registered' >&2; exit 4",
             "没有可以打开此类文件的程序"},
            {"echo 'Error: no \"view\" mailcap rules found for type text/plain' >&2; exit 9", "没有可以打开此类文件的程序"},
            {"echo \"gio: $1: No such file or directory\" >&2; exit 2", "文件不存在"},
            {"exit 5", "sh 未能打开（状态 5），详情见日志"},
            {"kill -9 $$", "打开程序 sh 意外退出"},
        };
        for (const auto& failure : failures)
            QCOMPARE(run({{sh, QStringLiteral("-c"), QString::fromUtf8(failure.script), QStringLiteral("opener")}}),
                     QString::fromUtf8(failure.reason));
        // xdg-open's statuses have fixed meanings, whatever it wrote.
        const QString xdg = dir.filePath(QStringLiteral("xdg-open"));
        write_file(xdg, "#!/bin/sh\necho 'Error: no \"view\" mailcap rules found' >&2\nexit 3\n");
        QFile::setPermissions(xdg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(run({{xdg}}), QStringLiteral("没有可以打开此类文件的程序"));
        QCOMPARE(run({{QStringLiteral("no-such-opener-here")}}),
                 QStringLiteral("找不到打开文件的程序（no-such-opener-here），请安装桌面的 xdg-utils"));
        // An opener that stays (waiting for the program it started) counts as a success. Its process
        // object is left to go once it ends, which is after this test.
        const test::LeakCheckPaused left_running;
        QCOMPARE(run({{sh, QStringLiteral("-c"), QStringLiteral("sleep 1")}}, 100), QStringLiteral("<no failure>"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestFileActions)
#include "test_file_actions.moc"
