#pragma once

// How a failure records where it was raised: the platform layer's walk of the stack, which that
// layer hands in as the program starts (without it, traces are empty).

#include <QString>

#include <vector>

namespace veskar {

struct StackWalk {
    std::vector<void*> (*capture)() = nullptr;
    QString (*describe)(const std::vector<void*>& frames) = nullptr;
};
void set_stack_walk(StackWalk walk);

}  // namespace veskar
