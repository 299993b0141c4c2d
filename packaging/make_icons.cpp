// Writes the logo as icons of the hicolor theme: OUT/NxN/apps/NAME.png for each size given.
//   veskar-icons LOGO OUT NAME SIZE...

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

// Loads the logo once, then scales and saves it for each size in turn. The first failure ends the
// run, leaving icons already written in place; bad arguments exit with 2, image and file errors
// with 1.
int main(int argc, char* argv[]) {
    if (argc < 5) {
        std::fputs("usage: veskar-icons LOGO OUT NAME SIZE...\n", stderr);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull()) {
        std::fprintf(stderr, "veskar-icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        // toInt gives 0 for text that is not a number, so this catches that too.
        if (size <= 0) {
            std::fprintf(stderr, "veskar-icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        // The aspect ratio is kept: a 200x100 logo at size 48 becomes 48x24.
        const QImage icon = logo.size() == QSize(size, size)
                                ? logo
                                : logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The folder comes first because save does not create it.
        if (!QDir().mkpath(folder) || !icon.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "veskar-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
