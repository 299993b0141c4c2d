#pragma once

// Accumulates extracted text in the form the catalogue keeps of it: every run of white space
// collapses into one blank as it arrives. With a limit, text that arrives after the limit's worth of
// non-space characters is dropped: those characters already fill the stored prefix of the compacted
// text (stored_content_text), so nothing after them can change what is stored, and a huge document
// costs no more memory than that prefix.

#include <QString>
#include <QStringView>

namespace veskar::extraction {

class ExtractedText {
public:
    static constexpr qsizetype UNLIMITED = -1;

    // limit counts code points that are not white space.
    explicit ExtractedText(qsizetype limit);

    void append(QStringView text);
    void append(char32_t c);
    // A separator between pieces; costs nothing when a blank is there already.
    void append_space() { append(char32_t(' ')); }

    // Whether later text can no longer change the stored result.
    bool full() const { return full_; }
    // Length held so far in UTF-16 units (a position for slice()).
    qsizetype size() const { return text_.size(); }
    // Characters held so far that are not white space.
    qsizetype non_space() const { return non_space_; }
    // Empties the text (the limit stays).
    void clear();
    QStringView slice(qsizetype begin, qsizetype end) const { return QStringView(text_).sliced(begin, end - begin); }
    // The text with its ends trimmed: white space compacted, never longer than needed for storage.
    QString text() const;

private:
    QString text_;
    qsizetype limit_;
    qsizetype non_space_ = 0;
    bool full_ = false;
};

}  // namespace veskar::extraction
