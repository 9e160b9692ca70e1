#pragma once
// Where a tree record keeps its wide view: built on request while searches read the tree, and
// published once whole.
//
// A construction leaves the tree without a view (unless the library is built to give every tree
// one, see WideViewInEveryTree) and costs what it cost before; a caller that will run many queries
// asks for the view afterwards (Build). Until the view is published the searches walk the tree's
// records, whose answers the view's are to the last bit, so a search finds the same whether it
// started before, during or after the build. One caller builds at a time; another that asks
// meanwhile does not wait for it (it searches the records until the view is published), so
// nothing ever blocks on the slot: not a thread of the same arena, not a forked child whose parent
// was building. Readers take no lock (one acquire load). The view stays until the next
// construction or the tree's end.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <tbb/task_group.h>

#include "MeshQueries/detail/index/WideView.h"

namespace MeshQueries::detail {

class WideViewSlot {
public:
    WideViewSlot() = default;
    WideViewSlot(const WideViewSlot&) = delete;
    WideViewSlot& operator=(const WideViewSlot&) = delete;

    // The view, or null while there is none: not asked for, being built, a tree too small for one,
    // or a build that was cancelled.
    const WideView* Get() const { return state.load(std::memory_order_acquire) == kReady ? &view : nullptr; }

    // Bytes of the published view (0 without one), counted into the tree's memory.
    std::size_t Bytes() const {
        const WideView* const published = Get();
        return published != nullptr ? published->Bytes() : 0;
    }

    // Drops the view and its memory. Only while no search reads the tree and no Build runs (the
    // construction does it first).
    void Clear() {
        state.store(kNone, std::memory_order_relaxed);
        view.Clear();
    }

    // Builds the view of the finished tree below `root` (its range [0, objectCount)) unless it is
    // there or being built, in parallel in the caller's arena, and publishes it. Any thread, while
    // searches read the tree. Returns whether the view is published when it returns: not for trees
    // of fewer than WideView::kMinObjects objects, not while another caller's build runs, nor when
    // the caller's task group was cancelled during the build (nothing is kept; asking again builds
    // anew). Passes on allocation failures, keeping nothing.
    template <class TreeNode>
    bool Build(const TreeNode& root, std::uint64_t objectCount) const {
        if (Get() != nullptr) return true;
        if (objectCount < WideView::kMinObjects) return false;  // no view to build
        int expected = kNone;
        if (!state.compare_exchange_strong(expected, kBuilding, std::memory_order_acquire)) return expected == kReady;
        try {
            view.Build(root, objectCount);
        } catch (...) {
            view.Clear();
            state.store(kNone, std::memory_order_release);
            throw;
        }
        if (view.Empty() || tbb::is_current_task_group_canceling()) {
            view.Clear();
            state.store(kNone, std::memory_order_release);
            return false;
        }
        state.store(kReady, std::memory_order_release);
        return true;
    }

private:
    static constexpr int kNone = 0, kBuilding = 1, kReady = 2;

    mutable WideView view;
    mutable std::atomic<int> state{kNone};
};

}  // namespace MeshQueries::detail
