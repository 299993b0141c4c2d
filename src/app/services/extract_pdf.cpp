// PDF text through poppler's pdftotext, run as a separate process under limits: a damaged or
// hostile file can make the helper fail, never this program.

#include "app/platform/limited_run.h"
#include "app/platform/programs.h"
#include "app/services/content_extraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace veskar::extraction {
namespace {

// Generous for a long document on a slow disk, short enough that a file built to stall the reader
// holds a scan up only this long.
constexpr int PDF_TIMEOUT_MS = 30000;
constexpr std::int64_t PDF_MEMORY_BYTES = std::int64_t(1) << 30;

platform::RunLimits pdf_limits() {
    platform::RunLimits limits;
    limits.timeout_ms = PDF_TIMEOUT_MS;
    limits.memory_bytes = PDF_MEMORY_BYTES;
    // A page's entry keeps at most its first 20,000 characters and the document a bounded number
    // of pages, so more text than this is never stored.
    limits.output_bytes = std::int64_t(64) << 20;
    return limits;
}

// PDF writers that share one glyph between an ideograph and its radical form (the same drawing)
// may map that glyph back to the radical: 一 comes out as U+2F00 and 长 as U+2ED3, and a search for
// the ideograph would miss it. Kangxi radicals have a compatibility mapping to their ideographs;
// the radicals of the supplement that stand for a simplified ideograph are listed here.
QString fold_radicals(const QString& text) {
    static const QHash<char16_t, char16_t> supplement = {
        {0x2E9F, 0x6BCD}, {0x2EA0, 0x6C11}, {0x2EA9, 0x738B}, {0x2EB0, 0x7E9F}, {0x2EC4, 0x897F}, {0x2EC5, 0x89C1},
        {0x2EC6, 0x89D2}, {0x2EC8, 0x8BA0}, {0x2EC9, 0x8D1D}, {0x2ECB, 0x8F66}, {0x2ED0, 0x9485}, {0x2ED1, 0x9577},
        {0x2ED3, 0x957F}, {0x2ED4, 0x95E8}, {0x2ED7, 0x96E8}, {0x2ED8, 0x9752}, {0x2ED9, 0x97E6}, {0x2EDA, 0x9875},
        {0x2EDB, 0x98CE}, {0x2EDC, 0x98DE}, {0x2EDD, 0x98DF}, {0x2EE0, 0x9963}, {0x2EE2, 0x9A6C}, {0x2EE3, 0x9AA8},
        {0x2EE4, 0x9B3C}, {0x2EE5, 0x9C7C}, {0x2EE6, 0x9E1F}, {0x2EE7, 0x5364}, {0x2EE8, 0x9EA6}, {0x2EE9, 0x9EC4},
        {0x2EEA, 0x9EFE}, {0x2EEC, 0x9F50}, {0x2EEE, 0x9F7F}, {0x2EF0, 0x9F99}, {0x2EF3, 0x9F9F},
    };
    QString folded = text;
    for (QChar& c : folded) {
        const char16_t unit = c.unicode();
        if (unit >= 0x2F00 && unit <= 0x2FD5) c = QString(c).normalized(QString::NormalizationForm_KC).at(0);
        else if (unit >= 0x2E80 && unit <= 0x2EFF) c = QChar(supplement.value(unit, unit));
    }
    return folded;
}

}  // namespace

QString pdf_page_label(int page) { return QStringLiteral("PDF第%1页").arg(page); }

QString pdf_helper(const QString& name) {
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".exe");
#else
    const QString& file = name;
#endif
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()), file);
        if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    }
    return platform::find_on_search_path(file, qEnvironmentVariable("PATH"));
}

ContentEntries extract_pdf_entries(const QString& path) {
    const QString program = pdf_helper(QStringLiteral("pdftotext"));
    if (program.isEmpty()) return {};
    // Pages beyond the document's bound of entries are not asked for. The path is absolute, so it
    // can never be read as an option.
    const platform::LimitedRun run = platform::run_limited(
        program,
        {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-eol"),
         QStringLiteral("unix"), QStringLiteral("-l"), QString::number(DOCUMENT_ENTRY_LIMIT),
         QFileInfo(path).absoluteFilePath(), QStringLiteral("-")},
        pdf_limits());
    // A password it lacks, a file it cannot read, a limit passed: no text at all.
    if (!run.finished || run.exit_code != 0) return {};
    // Pages end with a form feed; a page without a text layer is an empty one.
    const QList<QByteArray> pages = run.output.split('\f');
    ContentEntries entries;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString text = fold_radicals(QString::fromUtf8(pages.at(i)).trimmed());
        if (!text.isEmpty()) entries.append(ContentEntry{pdf_page_label(int(i + 1)), text});
    }
    return entries;
}

int pdf_page_count(const QString& path) {
    const QString program = pdf_helper(QStringLiteral("pdfinfo"));
    if (program.isEmpty()) return -1;
    platform::RunLimits limits = pdf_limits();
    limits.output_bytes = 1 << 20;
    const platform::LimitedRun run = platform::run_limited(program, {QFileInfo(path).absoluteFilePath()}, limits);
    if (!run.finished || run.exit_code != 0) return -1;
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(QString::fromUtf8(run.output));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace veskar::extraction
