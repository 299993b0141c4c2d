#pragma once

// Text bound for a terminal. File names and extracted text come from outside: a name may hold an
// escape sequence that recolours the terminal, moves the cursor or sets its title, or a
// bidirectional override that shows the text in another order.

#include <QString>

namespace veskar {

// The text with every control character (C0, DEL, C1) and every bidirectional formatting character
// written as an escape: \t, \n and \r for those three, \xHH below U+0100, \uHHHH above. Everything
// else, backslashes included, is kept, so ordinary names and Windows paths read as they are.
QString terminal_safe_text(const QString& text);

}  // namespace veskar
