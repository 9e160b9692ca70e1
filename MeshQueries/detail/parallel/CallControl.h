#pragma once
// The cancellation and the progress of one exported call that runs parallel work.
//
// A parallel_for, parallel_sort or parallel_reduce whose task group is cancelled returns as if it
// had finished, with its body not run for part of its range. So an exported call runs its work in
// a task group context of its own, bound to the caller's (a cancellation of the caller's group
// reaches every loop of the call), checks after each parallel step, and answers a cancellation by
// throwing OperationCancelled instead of reading what the step left unfilled.

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"

namespace MeshQueries::detail {

// After a parallel step: throws OperationCancelled when the task group that the calling thread
// works for has been cancelled. Outside every task (a thread that is not running oneTBB work) and
// in the isolated groups of the records' builds nothing cancels it.
inline void ThrowIfCancelled() {
    if (tbb::is_current_task_group_canceling()) throw OperationCancelled();
}

// What the parallel steps of one exported call share besides their task group: the progress
// callback and the count of parts done. Made by RunCancellably on the calling thread.
class CallControl {
public:
    explicit CallControl(tbb::task_group_context& callContext)
        : context(callContext), owner(std::this_thread::get_id()) {}
    CallControl(const CallControl&) = delete;
    CallControl& operator=(const CallControl&) = delete;

    // Whether the call was cancelled, through its caller's task group or by its progress callback.
    // Any thread.
    bool Cancelled() const { return context.is_group_execution_cancelled(); }

    // The steps that follow count their parts towards `total` (from none done) and tell `callback`;
    // empty: nobody is told. On the call's thread, between parallel steps.
    void SetProgress(BatchProgressCallback callback, std::uint64_t total);

    // `parts` more parts are done. Any thread; allocates nothing. On the call's own thread it asks
    // the progress callback whenever about another thousandth of the total is done.
    void Advance(std::uint64_t parts) {
        if (!progress) return;
        const std::uint64_t now = done.fetch_add(parts, std::memory_order_relaxed) + parts;
        if (now >= nextAsk.load(std::memory_order_relaxed) && std::this_thread::get_id() == owner) Ask();
    }

    // Asks the progress callback, with the parts done so far, when called on the call's own thread
    // (the thread that runs the call may also be running a build of a mesh's record for it);
    // elsewhere, and without a callback, does nothing. A Stop cancels the call, and so does an
    // exception the callback throws, which is kept for RunCancellably to throw.
    void Ask();

    // The exception the progress callback threw, if it threw one.
    std::exception_ptr ProgressError() const { return progressError; }

private:
    tbb::task_group_context& context;
    const std::thread::id owner;
    BatchProgressCallback progress;
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> nextAsk{0};
    std::exception_ptr progressError;
};

// Runs work(call), the work of one exported call, in a task of a context of its own, bound to the
// context of the task that the caller runs in, and gives its result. Throws OperationCancelled when
// the call was cancelled before it finished (nothing it made is kept), the exception its progress
// callback threw, or what the work threw, with its own type.
template <class Work>
auto RunCancellably(const Work& work) -> std::invoke_result_t<const Work&, CallControl&> {
    using Result = std::invoke_result_t<const Work&, CallControl&>;
    tbb::task_group_context context(tbb::task_group_context::bound);
    CallControl call(context);
    // The work of a cancelled group ends in OperationCancelled, which oneTBB swallows: the group is
    // cancelled already. So the outcome is read from the context afterwards.
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            if constexpr (std::is_void_v<Result>) {
                work(call);
                result = true;
            } else {
                result.emplace(work(call));
            }
        },
        tbb::simple_partitioner(), context);
    if (const std::exception_ptr error = call.ProgressError()) std::rethrow_exception(error);
    if (context.is_group_execution_cancelled() || !result) throw OperationCancelled();
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace MeshQueries::detail
