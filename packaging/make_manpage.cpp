// Writes a program's manual page (section 1) from what the program prints for --help and --version,
// so that the page says what the program says.
//   veskar-manpage PROGRAM OUT DATE SUMMARY
// The help text's layout: "usage: NAME ARGS" on the first line, then paragraphs; a heading is a
// paragraph's first line, unindented, ending with a colon; an item's name is indented two spaces, its
// text six on the following lines or after two spaces on the same line; an example is indented eight.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

QString run(const QString& program, const QString& option) {
    QProcess process;
    // The programs answer these without a display; none is offered, so a window cannot slip in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, {option});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "veskar-manpage: %s %s failed\n", qPrintable(program), qPrintable(option));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One line of running text: backslashes and minus signs escaped, a leading control character
// neutralised.
QString roff(const QString& text) {
    QString out = text.trimmed();
    out.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    out.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\''))) out.prepend(QStringLiteral("\\&"));
    return out;
}

int indent_of(const QString& line) {
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' ')) ++n;
    return n;
}

QString section_title(QString heading) {
    heading.chop(1);  // the colon
    heading.remove(QRegularExpression(QStringLiteral(" *\\(.*\\)$")));
    heading = heading.toUpper();
    if (heading == QLatin1String("EXIT CODES")) return QStringLiteral("EXIT STATUS");
    return heading;
}

QString page(const QString& help, const QString& version, const QString& date, const QString& summary) {
    QStringList lines = help.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("usage: "))) return {};
    const QString usage = lines.takeFirst().mid(7);
    const QString name = usage.section(QLatin1Char(' '), 0, 0);
    const QString arguments = usage.section(QLatin1Char(' '), 1);

    QStringList out;
    out << QStringLiteral("'\\\" -*- coding: UTF-8 -*-")
        << QStringLiteral(".\\\" Written by the build from \"%1 --help\"; edit the program's help text instead.").arg(name)
        << QStringLiteral(".TH %1 1 %2 \"%3\" \"User Commands\"").arg(roff(name.toUpper()), date, roff(version))
        << QStringLiteral(".SH NAME") << QStringLiteral("%1 \\- %2").arg(roff(name), roff(summary))
        << QStringLiteral(".SH SYNOPSIS") << QStringLiteral(".B %1").arg(roff(name)) << roff(arguments)
        << QStringLiteral(".SH DESCRIPTION");

    enum class Mode { None, Text, Example };
    Mode mode = Mode::None;
    const auto end_example = [&] {
        if (mode == Mode::Example) out << QStringLiteral(".fi");
    };
    static const QRegularExpression name_and_text(QStringLiteral("^(\\S.*?)  +(\\S.*)$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const int indent = indent_of(line);
        if (line.trimmed().isEmpty()) {
            end_example();
            mode = Mode::None;
        } else if (indent == 0 && line.endsWith(QLatin1Char(':')) && (i == 0 || lines.at(i - 1).trimmed().isEmpty())) {
            end_example();
            out << QStringLiteral(".SH %1").arg(roff(section_title(line)));
            mode = Mode::None;
        } else if (indent >= 8) {
            // Unfilled, the indentation stays: examples stand out from the item's text.
            if (mode != Mode::Example) out << QStringLiteral(".nf");
            out << QStringLiteral("    ") + roff(line);
            mode = Mode::Example;
        } else if (indent == 2) {
            end_example();
            const QRegularExpressionMatch both = name_and_text.match(line.mid(2));
            const bool text_follows = i + 1 < lines.size() && indent_of(lines.at(i + 1)) >= 6 &&
                                      indent_of(lines.at(i + 1)) < 8;
            if (both.hasMatch()) {
                out << QStringLiteral(".TP") << QStringLiteral(".B %1").arg(roff(both.captured(1))) << roff(both.captured(2));
            } else if (text_follows) {
                out << QStringLiteral(".TP") << QStringLiteral(".B %1").arg(roff(line));
            } else {
                if (mode != Mode::Text) out << QStringLiteral(".PP");
                out << roff(line);
            }
            mode = Mode::Text;
        } else {
            end_example();
            if (mode == Mode::None) out << QStringLiteral(".PP");
            out << roff(line);
            mode = Mode::Text;
        }
    }
    end_example();
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fputs("usage: veskar-manpage PROGRAM OUT DATE SUMMARY\n", stderr);
        return 2;
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString help = run(program, QStringLiteral("--help"));
    const QString version = run(program, QStringLiteral("--version")).trimmed();
    if (help.isEmpty() || version.isEmpty()) return 1;
    const QString text = page(help, version, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    if (text.isEmpty()) {
        std::fprintf(stderr, "veskar-manpage: %s --help does not start with \"usage: \"\n", argv[1]);
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "veskar-manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
