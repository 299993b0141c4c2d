// Arbitrary bytes through the compound file reader and the xls workbook reader, as extraction and
// the workbook outline use them: every failure must be a veskar::Failure, never a crash, a hang
// or an unbounded allocation. An input that starts with 'W' is the workbook stream itself and is
// put into a well-formed compound file first, so that mutations reach the records more often.

#include "app/formats/compound_file.h"
#include "app/formats/xls_reader.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"
#include "../tests/core/xls_builder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace veskar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size > 0 && data[0] == 'W') bytes = test::xls::compound_file({{QStringLiteral("Workbook"), bytes.mid(1)}}).bytes;
    try {
        formats::CompoundFile file(bytes);
        for (const QString& name : file.root_entry_names()) {
            try {
                (void)file.read_root_stream(name);
            } catch (const Failure&) {
            }
        }
    } catch (const Failure&) {
    }
    try {
        formats::XlsWorkbook workbook(bytes);
        for (qsizetype i = 0; i < workbook.sheet_names().size(); ++i) {
            const formats::XlsSheet sheet = workbook.load_sheet(i);
            (void)sheet.values_text(CONTENT_TEXT_LIMIT);
            (void)sheet.row_count();
        }
    } catch (const Failure&) {
    }
    return 0;
}
