/*
 * Calls work directly or, when a thread count is given, inside a TBB arena of that size.
 */
#include "tools/zorbel/ThreadLimit.h"

#include <tbb/task_arena.h>

namespace Zorbel {

void RunOnThreads(std::optional<int> threads, const std::function<void()>& work) {
    if (!threads) {
        work();
        return;
    }
    tbb::task_arena arena(*threads);
    arena.execute(work);
}

}  // namespace Zorbel
