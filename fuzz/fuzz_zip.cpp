// ZipReader over arbitrary bytes: list the members and read each one under a small cap.

#include "app/formats/zip_archive.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

// Opens the input as an archive and traps if a listed name cannot be found or a read returns more
// than 64 KiB. An exception while opening or listing simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        veskar::formats::ZipReader archive(bytes);
        const QStringList names = archive.names();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (archive.find(names.at(i)) < 0) __builtin_trap();
            archive.find_case_insensitive(names.at(i).toUpper());
            // Caught per member, so one that cannot be read does not stop the rest.
            try {
                const QByteArray member = archive.read(i, 64 * 1024);
                if (member.size() > 64 * 1024) __builtin_trap();
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
