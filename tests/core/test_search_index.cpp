// The search answered from memory against the SQL match query it replaces: LIKE's own semantics,
// the same answers over generated catalogues, and the same answers after every kind of change.

#include "app/db/database.h"
#include "app/repositories/file_index_repository.h"
#include "app/search/index_file.h"
#include "app/search/like_match.h"
#include "app/search/search_index.h"
#include "app/utils/text.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

using namespace veskar;
using test::TempCatalogue;
using test::write_file;

namespace {

// ---------------------------------------------------------------------------------------------
// Comparing answers

// The literal query leaves the order open among hits of equal rank, time and name: those groups
// are compared as sets, everything else position by position.
QString compare_answers(const QList<FileSearchResult>& literal, const QList<FileSearchResult>& indexed) {
    if (literal.size() != indexed.size())
        return QStringLiteral("%1 hits from the query, %2 from the index").arg(literal.size()).arg(indexed.size());
    qsizetype i = 0;
    while (i < literal.size()) {
        qsizetype j = i + 1;
        const auto same_group = [](const FileSearchResult& a, const FileSearchResult& b) {
            return a.match_rank == b.match_rank && a.file.modified_at == b.file.modified_at &&
                   a.file.file_name == b.file.file_name;
        };
        while (j < literal.size() && same_group(literal.at(i), literal.at(j))) ++j;
        QStringList expected, actual;
        for (qsizetype k = i; k < j; ++k) {
            const FileSearchResult& a = literal.at(k);
            const FileSearchResult& b = indexed.at(k);
            expected << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                            .arg(a.file.file_path, a.match_summary)
                            .arg(a.match_rank)
                            .arg(a.file.id)
                            .arg(a.file.directory_id)
                            .arg(a.file.size_bytes)
                            .arg(a.file.file_ext, a.file.indexed_at);
            actual << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(b.file.file_path, b.match_summary)
                          .arg(b.match_rank)
                          .arg(b.file.id)
                          .arg(b.file.directory_id)
                          .arg(b.file.size_bytes)
                          .arg(b.file.file_ext, b.file.indexed_at);
            if (b.file.file_name != a.file.file_name || b.file.modified_at != a.file.modified_at)
                return QStringLiteral("row %1: %2 from the query, %3 from the index").arg(k).arg(a.file.file_path, b.file.file_path);
        }
        expected.sort();
        actual.sort();
        if (expected != actual)
            return QStringLiteral("rows %1..%2: %3 from the query, %4 from the index")
                .arg(i)
                .arg(j - 1)
                .arg(expected.join(QLatin1Char(';')), actual.join(QLatin1Char(';')));
        i = j;
    }
    return QString();
}

QString visible(const QString& keyword) {
    QString shown = keyword.left(60);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return keyword.size() > 60 ? shown + QStringLiteral("...(%1)").arg(keyword.size()) : shown;
}

// Every keyword through both paths; the first difference, or empty.
QString differences(FileIndexRepository& repo, const QStringList& keywords) {
    for (const QString& keyword : keywords) {
        const QString difference = compare_answers(repo.search_file_matches(keyword), repo.match_files(keyword).to_list());
        if (!difference.isEmpty()) return QStringLiteral("keyword \"%1\": %2").arg(visible(keyword), difference);
    }
    // The packed copies of each record's folder, type and tail that filters read must follow the
    // records through every change.
    const SearchResultList all = repo.match_files(QString());
    if (const CatalogueTable* table = all.table()) {
        const std::size_t slots = table->files.size();
        if (table->prefix_of.size() != slots || table->ext_of.size() != slots || table->tail_hash_of.size() != slots)
            return QStringLiteral("packed arrays of %1 slots for %2 files").arg(table->prefix_of.size()).arg(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const CatalogueFile& file = table->files[slot];
            if (table->prefix_of[slot] != file.prefix || table->ext_of[slot] != file.ext ||
                table->tail_hash_of[slot] != CatalogueTable::tail_hash(file.tail))
                return QStringLiteral("packed arrays differ from the record of %1").arg(table->path(std::uint32_t(slot)));
        }
    }
    // The library list counts files from the index while it follows the catalogue.
    QHash<std::int64_t, std::pair<std::int64_t, QString>> stored;
    auto totals = repo.conn.query("SELECT directory_id, COUNT(*), MAX(indexed_at) FROM indexed_files GROUP BY directory_id");
    while (totals->step()) stored.insert(totals->int64(0), {totals->int64(1), totals->text(2)});
    for (const ManagedDirectory& directory : repo.list_directories()) {
        const auto expected = stored.value(directory.id, {0, QString()});
        if (directory.file_count != expected.first || directory.last_indexed_at.value_or(QString()) != expected.second)
            return QStringLiteral("library %1: %2 files, last %3 in the list; %4 files, last %5 stored")
                .arg(directory.path)
                .arg(directory.file_count)
                .arg(directory.last_indexed_at.value_or(QStringLiteral("none")))
                .arg(expected.first)
                .arg(expected.second);
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Generated catalogues

enum class Style { Chinese, Mixed, English };

const QStringList& chinese_words() {
    static const QStringList words = QStringLiteral(
        "项目 合同 会议 纪要 年度 预算 报告 季度 汇总 数据 分析 管理 质量 安全 客户 服务 市场 技术 创新 财务 "
        "的 在 是 和 了 与 对 为 及 中 一丝不苟 实事求是 会议纪要 科技创新 文件 资料 目录 附件 说明 计划 完成率 "
        "增长 北京 上海 人员 岗位 绩效 考核 培训 采购 库存 物流 订单 交付 验收 ， 。 、 ；")
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

const QStringList& english_words() {
    static const QStringList words = QStringLiteral(
        "the and of report budget project data meeting contract invoice quarterly annual review design system "
        "Report BUDGET Q1 Q2 Q3 Q4 2023 2024 100% 50% file_name user_id snake_case a_c abc ABC arc finance account "
        "lumvel zyx test draft final v2 notes summary table figure")
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

QString draw_text(QRandomGenerator& rng, Style style, int words) {
    QString text;
    const int chinese_percent = style == Style::Chinese ? 85 : style == Style::Mixed ? 50 : 5;
    bool last_chinese = false;
    for (int i = 0; i < words; ++i) {
        const bool chinese = int(rng.bounded(100)) < chinese_percent;
        const QStringList& pool = chinese ? chinese_words() : english_words();
        // Skewed: the first words of a pool are the common ones.
        const int pick = int(std::min(rng.bounded(pool.size()), rng.bounded(pool.size())));
        if (!text.isEmpty() && (!chinese || !last_chinese)) text += QLatin1Char(' ');
        text += pool.at(pick);
        last_chinese = chinese;
    }
    return text;
}

QString draw_name(QRandomGenerator& rng, Style style, int index) {
    static const QStringList specials = {
        QStringLiteral("100%完成"),      QStringLiteral("file_name_v2"), QStringLiteral("季度\\汇总"),
        QStringLiteral("UPPER Case"),    QStringLiteral("ａｂｃ全角"),    QStringLiteral("😀表情"),
        QStringLiteral("two  spaces"),   QStringLiteral("a%b_c"),         QStringLiteral("Ünïcödé"),
        QStringLiteral("back\\slash_%"), QStringLiteral("_leading"),      QStringLiteral("trailing%")};
    static const QStringList exts = {".docx", ".xlsx", ".txt", ".pdf", ".jpg", ".csv", ".epub", ".mp4", ".TXT", ""};
    QString name = rng.bounded(4) == 0 ? specials.at(int(rng.bounded(specials.size()))) : draw_text(rng, style, 1 + int(rng.bounded(3)));
    if (rng.bounded(3) == 0) name += QStringLiteral("_%1").arg(index % 7);
    return name + exts.at(int(rng.bounded(exts.size())));
}

struct Generated {
    QStringList paths;
    QStringList texts;  // names, paths and content, for sampling keywords
};

// A catalogue written through the repository, as a scan would.
Generated fill(FileIndexRepository& repo, Style style, int files, quint32 seed) {
    QRandomGenerator rng(seed);
    Generated out;
    const QStringList roots = {QStringLiteral("/资料库/行政部"), QStringLiteral("/data/Reports"), QStringLiteral("/x/a_c")};
    std::vector<std::int64_t> ids;
    for (const QString& root : roots) ids.push_back(repo.ensure_directory(root));
    QStringList folders;
    for (int i = 0; i < 12; ++i) {
        QString folder = draw_text(rng, style, 1 + int(rng.bounded(2)));
        if (i % 5 == 0) folder += QStringLiteral("_Q%1").arg(i % 4);
        if (i % 7 == 0) folder = QStringLiteral("100%/") + folder;
        folders << folder;
    }
    const QStringList labels = {QStringLiteral("Word正文"), QStringLiteral("Word表格"), QStringLiteral("Sheet：汇总"),
                                QStringLiteral("Sheet：Data"), QStringLiteral("EPUB：chapter1.xhtml"), QStringLiteral("文本内容")};
    for (int i = 0; i < files; ++i) {
        const int root = int(rng.bounded(roots.size()));
        QString path = roots.at(root);
        if (rng.bounded(4) != 0) path += QLatin1Char('/') + folders.at(int(rng.bounded(folders.size())));
        path += QLatin1Char('/') + draw_name(rng, style, i);
        if (out.paths.contains(path)) continue;
        // Few distinct times, so equal times (and equal names with them) occur; some odd ones that
        // differ from the usual only late in the text, or in units beyond a byte.
        static const QStringList odd_times = {
            QStringLiteral("2024-01-10 10:00:0"), QStringLiteral("2024-01-10 10:00:00.5"), QStringLiteral("2024-01-10 10:00:0\u00ff"),
            QStringLiteral("2024-01-10 10:00:0\u00e9"), QStringLiteral("2024-01-10 10:00:0中"), QStringLiteral("2024-01-10 10:00:0\U0001D11E"),
            QStringLiteral("2024-01-10 10:00:0\uffff"), QStringLiteral("2024-01-10 10:00:00") + QChar(0), QString(),
            QStringLiteral("not a time"), QStringLiteral("2024-01-1ÿ 10:00:01"), QStringLiteral("2024-01-1\u0100 10:00:00")};
        const QString modified = rng.bounded(10) == 0
                                     ? odd_times.at(int(rng.bounded(odd_times.size())))
                                     : QStringLiteral("2024-0%1-1%2 10:00:0%3").arg(1 + rng.bounded(3)).arg(rng.bounded(3)).arg(rng.bounded(2));
        const std::int64_t id = repo.upsert_file(ids[std::size_t(root)], path, std::int64_t(rng.bounded(5000)), modified);
        ContentEntries entries;
        const int rows = int(rng.bounded(5));
        for (int r = 0; r < rows; ++r) {
            const bool capped = rng.bounded(25) == 0;
            QString text = draw_text(rng, style, capped ? 12000 : 1 + int(rng.bounded(60)));
            if (rng.bounded(40) == 0) text += QChar(0) + QStringLiteral(" after nul 隐藏");
            entries.append(ContentEntry{labels.at(int(rng.bounded(labels.size()))), text});
        }
        repo.replace_content_index(id, path, entries);
        out.paths << path;
        out.texts << file_name_of(path) << path;
        for (const ContentEntry& entry : entries) out.texts << stored_content_text(entry.text).left(300);
    }
    repo.conn.commit();
    return out;
}

// Keywords cut from stored text, some with a letter's case changed, a _ or an inner %.
QStringList sampled_keywords(const QStringList& texts, int count, quint32 seed) {
    QRandomGenerator rng(seed);
    QStringList keywords;
    while (keywords.size() < count) {
        const QString& text = texts.at(int(rng.bounded(texts.size())));
        if (text.isEmpty()) continue;
        const int length = 1 + int(rng.bounded(std::min<qsizetype>(6, text.size())));
        const int start = int(rng.bounded(std::max<qsizetype>(1, text.size() - length + 1)));
        QString keyword = text.mid(start, length);
        if (!keyword.isEmpty() && keyword.back().isHighSurrogate()) keyword.chop(1);
        if (!keyword.isEmpty() && keyword.front().isLowSurrogate()) keyword.remove(0, 1);
        switch (rng.bounded(6)) {
        case 0: keyword = keyword.toUpper(); break;
        case 1:
            if (keyword.size() > 2 && !keyword.at(1).isSurrogate()) keyword[1] = QLatin1Char('_');
            break;
        case 2:
            if (keyword.size() > 2 && !keyword.at(1).isLowSurrogate()) keyword.insert(1, QLatin1Char('%'));
            break;
        default: break;
        }
        if (!trim_white_space(keyword).isEmpty()) keywords << keyword;
    }
    return keywords;
}

const QStringList& fixed_keywords() {
    static const QStringList keywords = {
        QStringLiteral("report"), QStringLiteral("REPORT"), QStringLiteral("Re"), QStringLiteral("r"), QStringLiteral("q3"),
        QStringLiteral("项目"), QStringLiteral("的"), QStringLiteral("会议纪要"), QStringLiteral("一丝不苟"),
        QStringLiteral("画蛇添足"), QStringLiteral("龘"), QStringLiteral("100%"), QStringLiteral("a_c"),
        QStringLiteral("file_name"), QStringLiteral("_"), QStringLiteral("%"), QStringLiteral("__"), QStringLiteral("%_%"),
        QStringLiteral("_%_%_"), QStringLiteral("项目%管理"), QStringLiteral("%项目"), QStringLiteral("项目%"),
        QStringLiteral("季度\\汇总"), QStringLiteral("\\"), QStringLiteral("/"), QStringLiteral("s/"),
        QStringLiteral("/a_c/"), QStringLiteral("Q_/"), QStringLiteral("_/1"), QStringLiteral("部/"),
        QStringLiteral("Reports/the"), QStringLiteral("two  spaces"), QStringLiteral("two spaces"),
        QStringLiteral("ａｂｃ"), QStringLiteral("ABC"), QStringLiteral("😀"), QStringLiteral("_表情"),
        QStringLiteral("Ü"), QStringLiteral("ü"), QStringLiteral("隐藏"), QStringLiteral("after nul"),
        QStringLiteral("报告") + QChar(0) + QStringLiteral("x"), QChar(0) + QStringLiteral("x"),
        QStringLiteral(".docx"), QStringLiteral("x%.txt"), QStringLiteral("%.TXT"), QStringLiteral("Data%汇总"),
        QStringLiteral("  项目  "), QStringLiteral("zzzz"),
    };
    return keywords;
}

// A later start of the program on the same catalogue: a connection and repository of its own,
// whose index is prepared (from the index file when that is usable).
struct Restart {
    explicit Restart(const QString& db_path) : conn(db::get_connection(db_path)), repo(*conn) { repo.prepare_search(); }
    SearchIndex& index() { return repo.search_index(); }
    std::unique_ptr<db::Connection> conn;
    FileIndexRepository repo;
};

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::int64_t count_of(db::Connection& conn, const char* sql) {
    auto q = conn.query(sql);
    q->step();
    return q->int64(0);
}

// Random bytes for LIKE: ASCII letters of both cases, wildcards, multi-byte characters, and
// sequences that are not UTF-8.
QByteArray random_bytes(QRandomGenerator& rng, int max_pieces, bool pattern) {
    static const char* pieces[] = {"a", "A", "b", "B", "z", "%", "_", " ", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC3\xA9",
                                   "\xC3\x89", "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE4\xB8", "\xED\xA0\x80",
                                   "\xC0\x80", "\xEF\xBF\xBD", "\xF4\x90\x80\x80", "\xFF", "\xC3\xA9\xA9", "\x00", "q"};
    const int count = int(rng.bounded(max_pieces + 1));
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        int k = int(rng.bounded(int(std::size(pieces))));
        if (!pattern && (k == 5 || k == 6) && rng.bounded(2)) k = 0;  // texts hold fewer wildcards
        const char* piece = pieces[k];
        out.append(piece, k == 22 ? 1 : qsizetype(std::strlen(piece)));
    }
    return out;
}

}  // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The matcher against SQLite's own LIKE on random patterns and texts, invalid UTF-8 and NUL
    // included: every case must give the same answer.
    void like_matches_sqlite() {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT CAST(?2 AS TEXT) LIKE CAST(?1 AS TEXT)", -1, &stmt, nullptr), SQLITE_OK);
        QRandomGenerator rng(20240611);
        int matched = 0;
        for (int round = 0; round < 40000; ++round) {
            const QByteArray text = random_bytes(rng, 10, false);
            // Half of the patterns are made from the text itself, so that many of them match.
            QByteArray pattern = random_bytes(rng, 6, true);
            if (rng.bounded(2) && !text.isEmpty()) {
                const int from = int(rng.bounded(text.size())), length = int(rng.bounded(text.size() - from + 1));
                pattern = text.mid(from, length);
                for (char& b : pattern)
                    if (rng.bounded(8) == 0) b = rng.bounded(2) ? '_' : '%';
                if (rng.bounded(2)) pattern.prepend('%');
                if (rng.bounded(2)) pattern.append('%');
            }
            sqlite3_bind_blob(stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(stmt, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            const bool expected = sqlite3_column_int(stmt, 0) != 0;
            sqlite3_reset(stmt);
            const bool actual = like::sql_like(std::string_view(pattern.constData(), std::size_t(pattern.size())),
                                               std::string_view(text.constData(), std::size_t(text.size())));
            if (expected != actual)
                QFAIL(qPrintable(QStringLiteral("pattern %1, text %2: SQLite %3")
                                     .arg(QString::fromLatin1(pattern.toHex(' ')), QString::fromLatin1(text.toHex(' ')))
                                     .arg(expected)));
            matched += expected;
        }
        QVERIFY2(matched > 4000, qPrintable(QString::number(matched)));  // the cases are not all trivial refusals
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    // The main check: generated catalogues of three styles, a table of keywords and keywords cut
    // from the stored text, each answered by the SQL query and by the index on the same database.
    // The index is built both by reading a finished catalogue and by following the writes.
    void same_answers_as_the_query_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("loaded_first");
        QTest::newRow("chinese, read after writing") << int(Style::Chinese) << false;
        QTest::newRow("mixed, following the writes") << int(Style::Mixed) << true;
        QTest::newRow("english, read after writing") << int(Style::English) << false;
        QTest::newRow("chinese, following the writes") << int(Style::Chinese) << true;
    }
    void same_answers_as_the_query() {
        QFETCH(int, style);
        QFETCH(bool, loaded_first);
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        if (loaded_first) repo.prepare_search();
        const Generated generated = fill(repo, Style(style), 260, 7 + quint32(style));
        QVERIFY(count_of(c.conn(), "SELECT COUNT(*) FROM file_content_index WHERE LENGTH(content_text) = 20000") > 0);
        QCOMPARE(repo.search_ready(), loaded_first);
        QStringList keywords = fixed_keywords();
        keywords << sampled_keywords(generated.texts, 220, 99 + quint32(style));
        const QString difference = differences(repo, keywords);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The empty keyword and date bounds.
        QVERIFY(compare_answers(repo.search_file_matches(QString()), repo.match_files(QStringLiteral("  ")).to_list()).isEmpty());
        for (const QString& keyword : {QString(), QStringLiteral("项目"), QStringLiteral("_")}) {
            const auto from = QStringLiteral("2024-02-10"), to = QStringLiteral("2024-02-11");
            QVERIFY(compare_answers(repo.search_file_matches(keyword, from, to), repo.match_files(keyword, from, to).to_list())
                        .isEmpty());
            QVERIFY(compare_answers(repo.search_file_matches(keyword, from), repo.match_files(keyword, from).to_list()).isEmpty());
        }
    }

    // Keywords longer than SQLite's LIKE takes (50,000 bytes): both searches answer, and answer
    // what LIKE would.
    void very_long_keywords() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        QString chapter;
        for (int i = 0; chapter.size() < 20000; ++i) chapter += chinese_words().at(i % chinese_words().size());
        chapter = stored_content_text(chapter);
        const auto book = repo.upsert_file(d, QStringLiteral("/lib/book.epub"), 1, QStringLiteral("2024-01-01 00:00:00"));
        repo.replace_content_index(book, QStringLiteral("/lib/book.epub"), {{QStringLiteral("EPUB：c1.xhtml"), chapter}});
        const auto other = repo.upsert_file(d, QStringLiteral("/lib/x.txt"), 1, QStringLiteral("2024-01-02 00:00:00"));
        repo.replace_content_index(other, QStringLiteral("/lib/x.txt"), {{QStringLiteral("文本内容"), QStringLiteral("xyz")}});
        repo.conn.commit();

        const QString whole = chapter;                           // 20,000 characters, about 60,000 bytes
        const QString wildcards = QString(60000, QLatin1Char('%')) + QStringLiteral("xyz");
        const QString too_long = QString(70000, QLatin1Char('a'));
        const QString underscores = QString(19999, QLatin1Char('_')) + QStringLiteral("%");
        QCOMPARE(repo.search_file_matches(whole).size(), 1);
        QCOMPARE(repo.search_file_matches(whole).at(0).match_summary,
                 QStringLiteral("内容命中：%1，位置：EPUB：c1.xhtml").arg(whole));
        QCOMPARE(repo.search_file_matches(wildcards).size(), 1);
        QCOMPARE(repo.search_file_matches(too_long).size(), 0);
        QCOMPARE(repo.search_files(too_long).size(), 0);
        QCOMPARE(repo.search_files(QString(50000, QLatin1Char('%'))).size(), 2);
        const QString difference = differences(repo, {whole, wildcards, too_long, underscores, whole.left(18000) + QStringLiteral("%")});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The index follows every kind of change: scans that add, update, leave unchanged and miss
    // files, a rescan that clears first, removals of files and folders, a rename (remove and
    // index again), a scan that fails half-way, a rolled-back transaction, a write that bypasses
    // the repository and a commit by another connection.
    void stays_exact_through_changes() {
        TempCatalogue c;
        IndexingService& indexing = c.indexing();
        FileIndexRepository& repo = c.files();
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 40; ++i)
            write_file(test::native(root + QStringLiteral("/sub%1/报告_%2.txt")).arg(i % 4).arg(i),
                       QStringLiteral("项目 report %1 季度汇总").arg(i).toUtf8());
        write_file(test::native(root + QStringLiteral("/Other/notes.TXT")), "quarterly REPORT");
        const QStringList keywords = {QStringLiteral("report"), QStringLiteral("项目"), QStringLiteral("报告_1"),
                                      QStringLiteral("sub2"), QStringLiteral("_"), QStringLiteral("新内容"),
                                      QStringLiteral("renamed"), QStringLiteral("txt"), QStringLiteral("3%季度"),
                                      QStringLiteral("refused"), QStringLiteral("changed")};
        const auto check = [&](const char* step) {
            const QString difference = differences(repo, keywords);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), difference)));
        };
        repo.prepare_search();
        const std::int64_t first = indexing.index_directory(root);
        QCOMPARE(first, 41);
        QVERIFY(repo.search_ready());
        check("first scan");

        // Changed content and time, a file gone from disk, a new file, the rest unchanged.
        write_file(test::native(root + QStringLiteral("/sub1/报告_1.txt")), "新内容 only");
        QFile::remove(test::native(root + QStringLiteral("/sub2/报告_2.txt")));
        write_file(test::native(root + QStringLiteral("/sub3/added.txt")), "renamed later");
        indexing.index_directory(root);
        QVERIFY(repo.search_ready());
        check("rescan");

        indexing.remove_file(test::native(root + QStringLiteral("/sub0/报告_0.txt")));
        QCOMPARE(indexing.remove_files({test::native(root + QStringLiteral("/sub0/报告_4.txt")), test::native(root + QStringLiteral("/nowhere.txt"))}), 1);
        check("removals");

        // A rename as the window does it.
        QVERIFY(QFile::rename(test::native(root + QStringLiteral("/sub3/added.txt")), test::native(root + QStringLiteral("/sub3/renamed.txt"))));
        const auto moved = repo.get_file_by_path(test::native(root + QStringLiteral("/sub3/added.txt")));
        indexing.remove_file(test::native(root + QStringLiteral("/sub3/added.txt")));
        indexing.index_file(test::native(root + QStringLiteral("/sub3/renamed.txt")), moved->directory_id);
        check("rename");

        // Changes seen on disk: a file moved keeping its row, a new one, one gone, a folder moved.
        using Change = IndexingService::DiskChange;
        QVERIFY(QFile::rename(test::native(root + QStringLiteral("/sub3/renamed.txt")), test::native(root + QStringLiteral("/sub2/moved.txt"))));
        write_file(test::native(root + QStringLiteral("/sub1/arrived.txt")), "项目 arrived");
        QVERIFY(QFile::remove(test::native(root + QStringLiteral("/sub1/报告_5.txt"))));
        QVERIFY(QDir().rename(test::native(root + QStringLiteral("/sub0")), test::native(root + QStringLiteral("/sub9"))));
        indexing.apply_disk_changes({{Change::Kind::Moved, test::native(root + QStringLiteral("/sub2/moved.txt")), test::native(root + QStringLiteral("/sub3/renamed.txt"))},
                                     {Change::Kind::Look, test::native(root + QStringLiteral("/sub1/arrived.txt")), {}},
                                     {Change::Kind::Gone, test::native(root + QStringLiteral("/sub1/报告_5.txt")), {}},
                                     {Change::Kind::Moved, test::native(root + QStringLiteral("/sub9")), test::native(root + QStringLiteral("/sub0"))}});
        QVERIFY(repo.search_ready());
        check("disk changes");

        // Caught up with changes made while nothing followed.
        write_file(test::native(root + QStringLiteral("/sub2/报告_10.txt")), "changed 项目 text");
        QVERIFY(QFile::remove(test::native(root + QStringLiteral("/sub9/报告_8.txt"))));
        write_file(test::native(root + QStringLiteral("/sub9/报告_0.txt")), "project back in the catalogue");
        QVERIFY(indexing.catch_up_directory(indexing.list_directories().first().id));
        check("catch-up");

        // A sub-folder scanned on its own, then the whole library cleared and scanned again.
        indexing.index_directory(test::native(root + QStringLiteral("/sub1")));
        check("sub-folder");
        const auto dirs = indexing.list_directories();
        indexing.reindex_directory(dirs.first().id);
        QVERIFY(repo.search_ready());
        check("reindex");

        // A scan that fails half-way (its callback refuses at 25 files).
        write_file(test::native(root + QStringLiteral("/sub0/late.txt")), "项目 late");
        QVERIFY_THROWS_EXCEPTION(std::exception, indexing.index_directory(root, true, std::nullopt, [](std::int64_t, const QString&) {
            throw Failure(QStringLiteral("stopped"));
        }));
        check("failed scan");

        // A file whose writes fail part-way (its content refused): the store undoes that file, the
        // scan fails, and the index follows what the store kept.
        c.conn().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_content_index "
                      "WHEN NEW.content_text LIKE '%REFUSED%' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        write_file(test::native(root + QStringLiteral("/sub2/z refused.txt")), "REFUSED 项目");
        write_file(test::native(root + QStringLiteral("/sub2/报告_6.txt")), "项目 report changed");
        QVERIFY_THROWS_EXCEPTION(std::exception, indexing.index_directory(root));
        c.conn().exec("DROP TRIGGER refuse");
        check("file refused half-way");

        // A transaction rolled back: the index reads the catalogue again.
        const auto d = repo.ensure_directory(QStringLiteral("/virtual"));
        const auto id = repo.upsert_file(d, QStringLiteral("/virtual/report.txt"), 1, QStringLiteral("2024-01-01 00:00:00"));
        repo.replace_content_index(id, QStringLiteral("/virtual/report.txt"), {{QStringLiteral("文本内容"), QStringLiteral("项目")}});
        check("pending writes");
        c.conn().rollback();
        QVERIFY(!repo.search_ready());
        check("rollback");

        // A write that does not go through the repository.
        c.conn().exec("UPDATE indexed_files SET file_name = 'renamed.txt' WHERE file_name LIKE '%报告_1%'");
        c.conn().commit();
        QVERIFY(!repo.search_ready());
        check("write around the repository");

        // Another connection (another process) commits.
        {
            auto other = db::get_connection(c.db_path());
            other->exec("DELETE FROM indexed_files WHERE file_path LIKE '%sub1%'");
            other->commit();
        }
        QVERIFY(!repo.search_ready());
        check("other connection");

        indexing.remove_directory(dirs.first().id);
        check("folder removed");
        QCOMPARE(repo.match_files(QStringLiteral("report")).size(), 0);
    }

    // Writes between two searches reach the lists only at the next search; many deletions make the
    // index tidy its file slots first. Names and contents written before and after the tidying,
    // renamed ones included, must all still be found.
    void stays_exact_when_tidied() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        repo.prepare_search();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        const auto write = [&](int i, const QString& name, const QString& text) {
            const QString path = QStringLiteral("/lib/d%1/%2").arg(i % 7).arg(name);
            const std::int64_t id = repo.upsert_file(d, path, i, QStringLiteral("2024-03-%1 10:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            repo.replace_content_index(id, path, {ContentEntry{QStringLiteral("正文"), text}});
        };
        for (int i = 0; i < 6000; ++i)
            write(i, QStringLiteral("旧文件_%1.txt").arg(i), QStringLiteral("季度 report %1 项目").arg(i));
        repo.conn.commit();
        const QStringList keywords = {QStringLiteral("report 59"), QStringLiteral("项目"), QStringLiteral("旧文件_1"),
                                      QStringLiteral("新"), QStringLiteral("d3/新"), QStringLiteral("_"),
                                      QStringLiteral("later%汇总"), QStringLiteral("5999")};
        QString difference = differences(repo, keywords);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QStringList doomed;
        for (int i = 0; i < 5500; ++i) doomed << QStringLiteral("/lib/d%1/旧文件_%2.txt").arg(i % 7).arg(i);
        QCOMPARE(repo.delete_files_by_paths(doomed), 5500);
        for (int i = 0; i < 300; ++i)
            write(i, QStringLiteral("新文件_%1.txt").arg(i), QStringLiteral("later 汇总 %1").arg(i));
        repo.conn.commit();
        QVERIFY(repo.search_ready());
        difference = differences(repo, keywords);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(repo.match_files(QStringLiteral("新文件")).size(), 300);
        QCOMPARE(repo.match_files(QStringLiteral("旧文件")).size(), 500);
        // Written after the tidying: only the next search lists them.
        write(9000, QStringLiteral("新文件_last.txt"), QStringLiteral("项目 finally"));
        repo.conn.commit();
        difference = differences(repo, keywords + QStringList{QStringLiteral("finally"), QStringLiteral("_last")});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Much text written since the last search: the index still follows, but says it is not ready
    // so that the window shows progress while the text goes into the lists.
    void much_new_text_is_prepared_with_progress() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        repo.prepare_search();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        QString text;
        while (text.size() < 19000) text += QStringLiteral("季度汇总 quarterly report 项目%1 ").arg(text.size());
        for (int i = 0; i < 250; ++i) {
            const QString path = QStringLiteral("/lib/f%1.txt").arg(i);
            const std::int64_t id = repo.upsert_file(d, path, i, QStringLiteral("2024-05-01 10:00:00"));
            repo.replace_content_index(id, path, {ContentEntry{QStringLiteral("正文"), text + QString::number(i)}});
        }
        repo.conn.commit();
        QVERIFY(repo.search_index().following_writes());
        QVERIFY(!repo.search_ready());
        std::int64_t last_done = -1, last_total = -1;
        repo.prepare_search([&](std::int64_t done, std::int64_t total) {
            QVERIFY(done <= total);
            last_done = done;
            last_total = total;
        });
        QCOMPARE(last_done, last_total);
        QVERIFY(last_total > 0);
        QVERIFY(repo.search_ready());
        const QString difference = differences(repo, {QStringLiteral("项目1"), QStringLiteral("report%149"),
                                                      QStringLiteral("f14_.txt"), QStringLiteral("汇总 q")});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The index kept on disk: read back at the next start it answers as the query does; the
    // writes the index followed reach the file when the index goes; a file that does not match
    // the catalogue (another process wrote, the program ended between a commit and the file's
    // update) or was damaged is refused, built again, and never gives a wrong answer.
    void index_file_answers_exactly_or_is_refused() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const Generated generated = fill(repo, Style::Mixed, 240, 31);
        QStringList keywords = fixed_keywords();
        keywords << sampled_keywords(generated.texts, 60, 5) << QStringLiteral("written later");
        repo.prepare_search();
        QCOMPARE(repo.search_index().source(), SearchIndex::Source::Catalogue);
        const QString file = repo.search_index().file_path();
        QCOMPARE(file, QDir::toNativeSeparators(c.db_path() + QStringLiteral(".search-index")));
        QVERIFY(QFile::exists(file));
#ifndef Q_OS_WIN
        QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
#endif
        const auto exact = [&](FileIndexRepository& on, const char* step) {
            const QString difference = differences(on, keywords);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), difference)));
        };
        {
            Restart start(c.db_path());
            QCOMPARE(start.index().source(), SearchIndex::Source::File);
            exact(start.repo, "read back");
        }

        // Writes this program made and followed: in the file once the index goes.
        const QByteArray before_write = read_all(file);
        const auto d = repo.ensure_directory(QStringLiteral("/later"));
        const auto id = repo.upsert_file(d, QStringLiteral("/later/new.txt"), 5, QStringLiteral("2024-03-01 00:00:00"));
        repo.replace_content_index(id, QStringLiteral("/later/new.txt"), {{QStringLiteral("文本内容"), QStringLiteral("written later")}});
        repo.delete_file_by_path(generated.paths.at(3));
        repo.conn.commit();
        QVERIFY(repo.search_index().persist());
        {
            Restart start(c.db_path());
            QCOMPARE(start.index().source(), SearchIndex::Source::File);
            exact(start.repo, "followed writes");
        }
        const QByteArray current = read_all(file);

        // The program ended after its commit, before the file was written again.
        write_all(file, before_write);
        {
            Restart start(c.db_path());
            QCOMPARE(start.index().file_refusal(), QStringLiteral("stale"));
            QCOMPARE(start.index().source(), SearchIndex::Source::Catalogue);
            exact(start.repo, "after a crash");
        }

        // Damaged copies of a good file: cut short, or one bit changed in the header, among the
        // lists, in the text or at the very end; and a file of another format version.
        QByteArray other_version = current;
        other_version[8] = char(other_version[8] + 1);
        const std::uint64_t rehashed = search::hash_bytes(other_version.constData(), 56);
        std::memcpy(other_version.data() + 56, &rehashed, 8);
        const qsizetype size = current.size();
        struct Damage {
            const char* name;
            QByteArray bytes;
        };
        const auto flipped = [&](qsizetype at) {
            QByteArray bytes = current;
            bytes[at] = char(bytes[at] ^ 0x10);
            return bytes;
        };
        const Damage damages[] = {
            {"empty", QByteArray()},
            {"header only", current.left(64)},
            {"cut in half", current.left(size / 2)},
            {"last byte missing", current.left(size - 1)},
            {"byte added", current + QByteArray(1, '\0')},
            {"generation bit", flipped(16)},
            {"first body byte", flipped(64)},
            {"a third in", flipped(size / 3)},
            {"two thirds in", flipped(size * 2 / 3)},
            {"last byte", flipped(size - 1)},
            {"another version", other_version},
        };
        for (const Damage& damage : damages) {
            write_all(file, damage.bytes);
            {
                Restart start(c.db_path());
                QVERIFY2(!start.index().file_refusal().isEmpty(), damage.name);
                QVERIFY2(start.index().source() == SearchIndex::Source::Catalogue, damage.name);
                exact(start.repo, damage.name);
            }
            // Built again: the next start reads it.
            Restart again(c.db_path());
            QVERIFY2(again.index().source() == SearchIndex::Source::File, damage.name);
        }
        {
            Restart start(c.db_path());
            exact(start.repo, "rebuilt");
        }

        // Another process writes the catalogue: the file no longer matches it.
        {
            auto other = db::get_connection(c.db_path());
            other->exec("UPDATE indexed_files SET file_name = 'written later.txt' WHERE id = (SELECT MIN(id) FROM indexed_files)");
            other->commit();
        }
        {
            Restart start(c.db_path());
            QCOMPARE(start.index().file_refusal(), QStringLiteral("stale"));
            exact(start.repo, "foreign write");
        }
        // Deleting the file loses nothing.
        QVERIFY(QFile::remove(file));
        Restart start(c.db_path());
        QCOMPARE(start.index().file_refusal(), QStringLiteral("missing"));
        exact(start.repo, "file deleted");
    }

    // A result list keeps answering from the catalogue it was made from while the index changes.
    void results_survive_later_changes() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        repo.upsert_file(d, QStringLiteral("/lib/a report.txt"), 1, QStringLiteral("2024-01-01 00:00:00"));
        repo.conn.commit();
        const SearchResultList before = repo.match_files(QStringLiteral("report"));
        repo.upsert_file(d, QStringLiteral("/lib/a report.txt"), 2, QStringLiteral("2024-01-02 00:00:00"));
        repo.upsert_file(d, QStringLiteral("/lib/b report.txt"), 3, QStringLiteral("2024-01-03 00:00:00"));
        repo.delete_file_by_path(QStringLiteral("/lib/a report.txt"));
        QCOMPARE(before.size(), 1);
        QCOMPARE(before.at(0).file.size_bytes, 1);
        QCOMPARE(before.at(0).file.file_path, QStringLiteral("/lib/a report.txt"));
        const SearchResultList after = repo.match_files(QStringLiteral("report"));
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).file.file_path, QStringLiteral("/lib/b report.txt"));
    }

    // Writes of a batch reach the index on a thread of their own. Batches that follow each other
    // with no search between them, held result lists, renames, deletions and content all arrive,
    // in the order written.
    void follows_batches_on_a_thread() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        repo.conn.commit();
        repo.prepare_search();
        const SearchResultList held = repo.match_files(QString());
        const auto write = [&](int i, const QString& modified) {
            const QString path = QStringLiteral("/lib/sub%1/报告_%2.txt").arg(i % 7).arg(i);
            const std::int64_t id = repo.upsert_file(d, path, i, modified);
            if (i % 3 == 0) repo.replace_content_index(id, path, {ContentEntry{QStringLiteral("文本内容"), QStringLiteral("项目 %1").arg(i)}});
        };
        {
            const SearchIndex::Batch batch(repo.search_index());
            for (int i = 0; i < 700; ++i) write(i, QStringLiteral("2024-01-01 10:00:00"));
        }
        QThread::msleep(200);  // the first batch's thread done and gone before the next batch starts
        {
            const SearchIndex::Batch batch(repo.search_index());
            for (int i = 500; i < 900; ++i) write(i, QStringLiteral("2024-02-01 10:00:00"));  // 200 of them again
            repo.delete_file_by_path(QStringLiteral("/lib/sub3/报告_3.txt"));
            const QString old_path = QStringLiteral("/lib/sub1/报告_8.txt");
            const auto moved = repo.get_file_by_path(old_path);
            repo.delete_file_by_path(old_path);
            repo.upsert_file(d, QStringLiteral("/lib/sub1/renamed.txt"), moved->size_bytes, moved->modified_at);
        }
        repo.conn.commit();
        QCOMPARE(held.size(), 0);
        QCOMPARE(repo.match_files(QString()).size(), 899);
        const QString difference = differences(repo, {QStringLiteral("报告_1"), QStringLiteral("项目 6"), QStringLiteral("renamed"),
                                                      QStringLiteral("sub3"), QStringLiteral("_")});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_search_index.moc"
