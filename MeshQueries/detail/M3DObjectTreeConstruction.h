#pragma once
// Construction of M3DObjectTree: the split rule, the serial schedule for small trees and the
// parallel schedule with pooled node memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/detail/M3DObjectTree.h"
#include "MeshQueries/detail/NodeStorage.h"
#include "MeshQueries/detail/ScratchNodes.h"

namespace MeshQueries::detail {

namespace object_tree_detail {

// Union of n boxes; large arrays are reduced in parallel (the union is exact, so the result does
// not depend on how the range is divided).
template <class Box>
Box UnionOfBoxes(const Box* boxes, std::uint64_t n) {
    const auto unionOf = [boxes](std::uint64_t begin, std::uint64_t end, Box box) {
        for (std::uint64_t i = begin; i < end; ++i) box.Add(boxes[i]);
        return box;
    };
    constexpr std::uint64_t kGrain = std::uint64_t{1} << 15;
    if (n < 2 * kGrain) return unionOf(0, n, Box::Empty());
    return tbb::parallel_reduce(
        tbb::blocked_range<std::uint64_t>(0, n, kGrain), Box::Empty(),
        [&](const tbb::blocked_range<std::uint64_t>& r, Box box) { return unionOf(r.begin(), r.end(), box); },
        [](Box x, const Box& y) {
            x.Add(y);
            return x;
        });
}

}  // namespace object_tree_detail

template <class Params>
void M3DObjectTree<Params>::_Construct(const TreeParams& params,
                                       std::pair<Box*, std::unique_ptr<unsigned char[]>> boxes) {
    // Held locally so the box memory is gone when this function returns or throws, whatever the
    // caller does with its argument.
    const std::unique_ptr<unsigned char[]> boxMemory = std::move(boxes.second);

    const std::uint64_t n = objects.size();
    if (n > std::uint64_t{0xFFFFFFFFu}) throw std::runtime_error("Too many objects");

    // Until this construction succeeds the tree must not be searched; the root no longer points
    // into node memory that is about to be released or rewritten.
    maxDepth = kNotBuilt;
    root.children = nullptr;
    leafIndex.Clear();

    const BuildContext context{boxes.first, &params, this};
    root.box = object_tree_detail::UnionOfBoxes(boxes.first, n);
    const BuildJob rootJob{&root.box, &root.children, 0, static_cast<std::uint32_t>(n), 0, 0};

    if (n < kSerialThreshold) {
        nodePool.Clear();
        nodes.reset();
        ScratchNodes<Node> scratch(n);
        // A private arena of one thread: the task code is the same as in the parallel schedule,
        // but every task runs on this thread, which is what makes the scratch storage safe.
        tbb::task_arena arena(1, 1);
        arena.initialize();
        try {
            arena.execute([&] { BuildNode(context, scratch, rootJob); });
        } catch (...) {
            arena.terminate();
            throw;
        }
        arena.terminate();

        nodes.reset(new Node[scratch.count]);
        Node* const from = scratch.nodes.get();
        for (std::size_t i = 0; i < scratch.count; ++i) {
            nodes[i] = from[i];
            if (nodes[i].children != nullptr) nodes[i].children = nodes.get() + (from[i].children - from);
        }
        if (root.children != nullptr) root.children = nodes.get() + (root.children - from);
        maxDepth = scratch.maxDepth;
    } else {
        nodePool.RecyclePages();
        nodes.reset();
        node_storage_t<Node> storage(nodePool);
        BuildNode(context, storage, rootJob);
        maxDepth = storage.MaxDepth();
        nodePool.ReleaseUnusedPages();
    }
    root.startOrCount = 0;
    if constexpr (LeafIndexCorners<Object>::kAvailable) {
        try {
            leafIndex.Build(root, n, [this](std::uint64_t i) { return LeafIndexCorners<Object>::Of(objects[i]); });
        } catch (...) {
            maxDepth = kNotBuilt;
            throw;
        }
    }
}

template <class Params>
template <class Storage>
void M3DObjectTree<Params>::BuildNode(const BuildContext& context, Storage& storage, BuildJob job) {
    using UCoord = std::make_unsigned_t<Coord>;
    constexpr std::uint32_t kAllAxes = (1u << kDim) - 1;

    auto& local = storage.Local();
    Box* const boxes = context.boxes;
    Object* const objs = context.tree->objects.data();
    const std::uint32_t b = job.begin;
    const std::uint32_t e = job.end;

    // The node's box, the union of its objects' boxes, was written by whoever made the job: the
    // partition of the parent computes its children's boxes on the way, saving a pass per level.
    const Box box = *job.boxOut;

    // A split that leaves a single group retries on the next axis within this job: same node,
    // same range, same depth.
    for (;;) {
        local.RecordDepth(job.depth);
        if (job.exhaustedAxes == kAllAxes) break;
        if (std::uint64_t{e - b} <= context.params->maxLeafSize) break;

        // Extents in wrapping unsigned arithmetic are exact over the whole coordinate range.
        UCoord extent[kDim];
        for (int a = 0; a < kDim; ++a)
            extent[a] = (job.exhaustedAxes & (1u << a)) ? UCoord{0}
                                                        : static_cast<UCoord>(static_cast<UCoord>(box.max[a]) -
                                                                              static_cast<UCoord>(box.min[a]));
        // The longest axis; ties go to the later axis.
        int axis = 0;
        for (int a = 1; a < kDim; ++a)
            if (extent[a] >= extent[axis]) axis = a;
        if (extent[axis] == 0) break;

        // floor((min + max) / 2) without overflow.
        const Coord mid =
            static_cast<Coord>(static_cast<UCoord>(static_cast<UCoord>(box.min[axis]) + (extent[axis] >> 1)));

        Box groupBox[3] = {Box::Empty(), Box::Empty(), Box::Empty()};
        std::uint32_t lo = b;
        std::uint32_t hi = e;
        std::uint32_t i = b;
        while (i < hi) {
            const Box candidate = boxes[i];
            if (candidate.max[axis] < mid) {
                groupBox[0].Add(candidate);
                std::swap(boxes[lo], boxes[i]);
                std::swap(objs[lo], objs[i]);
                ++lo;
                ++i;
            } else if (candidate.min[axis] <= mid) {
                groupBox[1].Add(candidate);
                ++i;
            } else {
                groupBox[2].Add(candidate);
                --hi;
                std::swap(boxes[hi], boxes[i]);
                std::swap(objs[hi], objs[i]);
            }
        }

        const std::uint32_t groups = (lo != b) + (hi != lo) + (e != hi);
        const std::uint32_t axisBit = 1u << axis;
        if (groups == 1) {
            job.exhaustedAxes |= axisBit;
            continue;
        }

        Node* const block = local.AllocateChildBlock(groups);
        *job.childrenOut = block;

        const std::uint32_t starts[3] = {b, lo, hi};
        const std::uint32_t ends[3] = {lo, hi, e};
        tbb::task_group children;
        std::uint32_t j = 0;
        for (int g = 0; g < 3; ++g) {
            if (starts[g] == ends[g]) continue;
            Node& child = block[j++];
            child.startOrCount = starts[g];
            child.box = groupBox[g];
            const BuildJob childJob{&child.box, &child.children, starts[g], ends[g],
                                    g == 1 ? (job.exhaustedAxes | axisBit) : job.exhaustedAxes, job.depth + 1};
            const BuildContext* const ctx = &context;
            Storage* const st = &storage;
            children.run([ctx, st, childJob] { BuildNode(*ctx, *st, childJob); });
        }
        block[0].startOrCount = groups;
        children.wait();
        return;
    }
    *job.childrenOut = nullptr;
}

}  // namespace MeshQueries::detail
