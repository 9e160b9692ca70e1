#pragma once
// The `threads` argument of the package's calls: how many cores a call may use.

#include <optional>

#include <tbb/task_arena.h>

namespace ZorbelPython {

// The largest `threads` a call takes.
inline constexpr int kMaxThreads = 4096;

// Runs `work` in a task arena of `threads` threads, or in the calling thread's arena (all cores)
// when not given. The trees built meanwhile get the same concurrency. Exceptions reach the caller.
template <class Work>
auto RunOnThreads(std::optional<int> threads, Work&& work) {
    if (!threads) return work();
    tbb::task_arena arena(*threads);
    return arena.execute(work);
}

}  // namespace ZorbelPython
