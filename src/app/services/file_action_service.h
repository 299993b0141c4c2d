#pragma once

namespace veskar {

// File-level operations that need no window (rename rules, clipboard texts, path checks). Its
// operations arrive with the file operations on results; start-up already builds it and hands it
// to the window.
class FileActionService {};

}  // namespace veskar
