/*
 * Paces the progress callback by a moving threshold, nextAsk, which Advance checks before it calls
 * Ask.
 */
#include "MeshQueries/detail/parallel/CallControl.h"

#include <algorithm>

namespace MeshQueries::detail {

namespace {
// How often, in parts of the total, the progress callback is asked.
constexpr std::uint64_t kAsksPerCall = 1024;
}  // namespace

void CallControl::SetProgress(BatchProgressCallback callback, std::uint64_t parts) {
    progress = std::move(callback);
    total = parts;
    done.store(0, std::memory_order_relaxed);
    // Zero lets the owner's first Advance ask at once.
    nextAsk.store(0, std::memory_order_relaxed);
}

void CallControl::Ask() {
    if (std::this_thread::get_id() != owner || !progress || Cancelled()) return;
    const std::uint64_t now = done.load(std::memory_order_relaxed);
    // The step is at least 1, as totals below 1024 divide to 0; with total 4096 and 10 done, the
    // threshold becomes 14.
    nextAsk.store(now + std::max<std::uint64_t>(1, total / kAsksPerCall), std::memory_order_relaxed);
    try {
        // The count can pass the total, so it is capped.
        if (progress(BatchProgress{std::min(now, total), total}) == ProgressAnswer::Stop) context.cancel_group_execution();
    } catch (...) {
        progressError = std::current_exception();
        context.cancel_group_execution();
    }
}

}  // namespace MeshQueries::detail
