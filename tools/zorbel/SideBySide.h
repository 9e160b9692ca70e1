#pragma once
// Running two independent steps of a command at the same time.

#include <functional>

namespace Zorbel {

// Runs `first` as a task of the current task arena while the calling thread runs `second`, and
// returns when both are done. When both throw, the exception of `first` reaches the caller;
// otherwise whichever was thrown.
void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace Zorbel
