#pragma once

// The filter that sits between an archive member's inflated bytes and QXmlStreamReader.
// QXmlStreamReader holds a whole text node, tag or comment in memory and checks attributes
// quadratically, so before the parser sees them: comments are dropped, tags and declarations are
// size- and attribute-limited, and each text node (or CDATA section) keeps at most
// Options::text_limit non-white-space characters and white-space runs of at most
// Options::white_space_run_limit. Cuts fall between whole characters and whole entity references,
// so well-formed input stays well-formed; and what makes a document ill-formed (a character XML
// does not allow, a byte that is not of the encoding, an unknown or broken reference, "]]>" in
// text, and with validate_comments a broken comment) still reaches the parser from the cut-off
// part, so a cut never turns a document the parser would refuse into one it accepts.

#include "app/utils/errors.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace veskar::formats::detail {

// Every refusal of the workbook reader reads "XLSX: <what>".
Failure xlsx_failure(const QString& what);

class XmlGuard {
public:
    struct Options {
        qsizetype text_limit;
        qsizetype white_space_run_limit;
        int max_attributes;
        // Failures read "<failure_prefix>: <what>".
        QString failure_prefix;
        // The bytes are UTF-8 text whatever the document declares: the encoding named in the XML
        // declaration is changed to UTF-8 so that the parser reads them as such.
        bool utf8_text = false;
        // A comment that XML does not allow is passed on as one the parser refuses, and so is a
        // comment that does not end.
        bool validate_comments = false;
    };
    // The limits of the workbook reader.
    static Options workbook_options();

    XmlGuard() : XmlGuard(workbook_options()) {}
    explicit XmlGuard(Options options);

    // Filters the next piece of the part; `last` marks the end (chunk may then be empty).
    QByteArray feed(const QByteArray& chunk, bool last);

private:
    enum class Encoding { Undecided, Utf8, Utf16LE, Utf16BE, Other8 };
    enum class State { Text, Lt, LtBang, LtBangDash, LtCdata, Tag, Pi, Decl, Comment, CData };
    static constexpr char32_t UNSAFE_BYTE = 0x110000;  // a non-ASCII byte of an unknown encoding
    static constexpr char32_t BAD_SEQUENCE = 0x110001;  // bytes that are not of the encoding

    Failure failure(const QString& what) const;
    // Whether the first bytes suffice to decide the encoding (or to rewrite the declaration).
    bool head_complete(bool last) const;
    // Looks at the first 1024 bytes only, so that the outcome does not depend on chunk sizes.
    void detect();
    void declare_utf8();

    // --- decoding into whole characters, each passed on with its raw bytes ---

    void decode(const char* data, qsizetype size, QByteArray& out);
    void utf8_byte(unsigned char byte, QByteArray& out);
    void utf16_byte(unsigned char byte, QByteArray& out);
    void flush_pending(QByteArray& out);
    void finish(QByteArray& out);
    void emit_ascii(char c, QByteArray& out) const;

    // --- the markup state machine, one character at a time ---

    void unit(char32_t cp, const char* raw, int len, QByteArray& out);
    void start_markup();
    void emit_lt(QByteArray& out);
    void count_markup(qint64 len);
    void tag_char(char32_t cp, const char* raw, int len, QByteArray& out);
    void decl_char(char32_t cp, const char* raw, int len, QByteArray& out);
    void enter_declaration(char32_t cp, const char* raw, int len, QByteArray& out);
    void flush_brackets(QByteArray& out);
    void finish_entity(QByteArray& out);
    void reset_text_run();
    // Passes on one character of text unless it is cut; whether it went out.
    bool text_char(char32_t cp, const char* raw, int len, QByteArray& out);
    void comment_char(char32_t cp, QByteArray& out);
    void emit_ascii_text(const char* text, QByteArray& out) const;

    Options options_;
    Encoding encoding_ = Encoding::Undecided;
    QByteArray head_;
    State state_ = State::Text;
    char pending_[4] = {};
    int pending_len_ = 0;
    int pending_need_ = 0;
    char32_t pending_cp_ = 0;
    char half_[2] = {};
    int half_len_ = 0;
    QByteArray lt_raw_;
    int cdata_matched_ = 0;
    qint64 markup_bytes_ = 0;
    int attributes_ = 0;
    char32_t quote_ = 0;
    int brackets_depth_ = 0;
    bool last_was_question_ = false;
    int dashes_ = 0;
    qint64 brackets_ = 0;
    bool in_entity_ = false;
    QByteArray entity_raw_;
    std::string entity_text_;
    qsizetype visible_ = 0;
    qsizetype white_run_ = 0;
    bool dropping_ = false;
    qint64 run_bytes_ = 0;
    bool after_unsafe_ = false;
    int text_brackets_ = 0;  // "]" just before, in text: "]]>" is not allowed there
    bool comment_refused_ = false;
};

// The bytes the XML parser is given for a part stored as `bytes`, fed in pieces of `chunk` bytes
// (the result must not depend on the piece size). Throws Failure where the reader refuses.
QByteArray guarded_xml(const QByteArray& bytes, qsizetype chunk);

}  // namespace veskar::formats::detail
