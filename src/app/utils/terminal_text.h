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

// A name (or path) as one line of clipboard text. A name holding a line break would become several
// lines, and a crafted one, pasted into a terminal, would put a command on a line of its own. Such
// a name, and one holding any other control character or a line or paragraph separator, is
// written in the shell's quoted form $'...', which a shell reads back as the exact name: \n, \r
// and \t for those three, \\ and \' for the backslash and the quote, \xHH for the other ASCII
// controls and \uHHHH for the rest. Every other name comes back unchanged.
QString one_line_name(const QString& name);

}  // namespace veskar
