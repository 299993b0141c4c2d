#pragma once

// How workbook cell values are shown as text: stored numbers, dates from date-formatted numbers
// and from ISO 8601 date cells, and the number-format test that tells them apart.

#include "app/formats/float_repr.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace veskar::formats {

// Whether a number format code shows a date or time: its first section contains a date or time
// letter outside quotes, escapes and brackets ([h], [mm], [ss] elapsed-time brackets count).
bool is_date_format_code(QStringView code);
// Built-in number formats 14-22 and 45-47 are dates and times.
bool is_builtin_date_format(int id);

// Whole numbers in plain decimal (exact, however large), anything else as float_repr_text.
QString number_text(double value);
// A stored number's text: integer literals exactly as integers, others through number_text;
// nullopt when the text is not a number.
std::optional<QString> stored_number_text(QStringView stored);
std::optional<double> parse_stored_number(QStringView stored);
// A date serial as "YYYY-MM-DD HH:MM:SS" (or "HH:MM:SS" for a time of day below 1), with the
// 1900 system's leap-year quirk; nullopt when outside years 1-9999.
std::optional<QString> serial_date_text(double serial, bool date1904);
// ISO 8601 text, as cells of type "d" hold it, in the same form as serial_date_text ("HH:MM:SS"
// for a time alone); nullopt when it is not such a date or time.
std::optional<QString> iso_date_text(QStringView text);

}  // namespace veskar::formats
