/*
 * Runs two functions at the same time, one as a TBB task and one on the calling thread, and holds
 * back their exceptions until both have ended.
 */
#include "tools/zorbel/SideBySide.h"

#include <exception>

#include <tbb/task_group.h>

namespace Zorbel {

void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second) {
    std::exception_ptr firstProblem, secondProblem;
    tbb::task_group group;
    group.run([&] {
        try {
            first();
        } catch (...) {
            firstProblem = std::current_exception();
        }
    });
    try {
        second();
    } catch (...) {
        secondProblem = std::current_exception();
    }
    // Has to precede both rethrows, since the task still uses first and firstProblem through
    // references to this frame.
    group.wait();
    if (firstProblem) std::rethrow_exception(firstProblem);
    if (secondProblem) std::rethrow_exception(secondProblem);
}

}  // namespace Zorbel
