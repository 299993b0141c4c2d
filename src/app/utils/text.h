#pragma once

// Text rules shared by the store and the extractors. "Characters" are Unicode code points, never
// UTF-16 units, and white space is the Unicode White_Space set.

#include <QString>

namespace veskar {

// Current UTC time as exactly 19 characters, "YYYY-MM-DD HH:MM:SS".
QString utc_now_text();

// A moment (seconds since the epoch) as local time "YYYY-MM-DD HH:MM:SS", the text QDateTime gives.
QString local_time_text(qint64 secs);

// Lower-case extension of the last path component with its dot, or empty text when the last dot is
// the component's first or last character (".txt" and "notes.txt." have none).
QString file_extension(const QString& path);

// Last component of a path, split at the platform's separators only: on Linux a backslash is an
// ordinary character of a name, on Windows both slashes separate.
QString file_name_of(const QString& path);

// Whether a name holds a control character (C0 or DEL: a pasted tab or line break, or a NUL that
// would cut the name short on its way to the system). No file or folder name the program makes
// may hold one.
bool has_control_character(const QString& name);

bool is_white_space(char32_t c);

// White space trimmed at both ends.
QString trim_white_space(const QString& text);

// Every run of white space becomes one blank; the ends are trimmed.
QString compact_white_space(const QString& text);

// Number of code points.
qsizetype code_point_count(const QString& text);

// The first max_code_points code points (a surrogate pair is never split).
QString left_code_points(const QString& text, qsizetype max_code_points);

// Content text as the catalogue stores it: U+0000 dropped, white space compacted, at most 20,000
// code points.
constexpr qsizetype CONTENT_TEXT_LIMIT = 20000;
QString stored_content_text(const QString& text);

// UTF-8 decoding that drops every invalid byte sequence instead of replacing it.
QString decode_utf8_dropping_invalid(const QByteArray& bytes);
// The same decoding, with every byte of an invalid sequence shown as \xNN (for messages and logs).
QString decode_utf8_escaping_invalid(const QByteArray& bytes);

// Order of texts by Unicode code point (which is also the byte order of their UTF-8): negative,
// zero or positive.
int compare_code_points(const QString& a, const QString& b);

// Seconds since the epoch of a stored local time "YYYY-MM-DD HH:MM:SS"; 0.0 for any other text.
double local_time_seconds(const QString& text);

// For bytes that arrive in pieces: passes on the valid UTF-8 sequences and drops what
// decode_utf8_dropping_invalid drops, however the bytes are cut into pieces.
class Utf8Filter {
public:
    // The valid UTF-8 of the next piece; `last` marks the end (chunk may then be empty).
    QByteArray filter(const QByteArray& chunk, bool last);

private:
    QByteArray carry_;  // a sequence that the next piece may complete
};

}  // namespace veskar
