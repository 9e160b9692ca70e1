#pragma once
// Running a command's measuring on a limited number of threads (--threads N).

#include <functional>
#include <optional>

namespace Zorbel {

// Runs `work` in a task arena of `threads` threads, or in the default arena (all cores) when not
// given; the trees built meanwhile get the same concurrency. Exceptions of `work` reach the caller.
void RunOnThreads(std::optional<int> threads, const std::function<void()>& work);

}  // namespace Zorbel
