#pragma once
// Construction of M3DObjectTree: its jobs, the steps that build one node (choose the axis,
// partition, start the children), the serial schedule for small trees and the parallel schedule
// with pooled node memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/detail/index/CornerCopyWriter.h"
#include "MeshQueries/detail/tree/BufferPages.h"
#include "MeshQueries/detail/tree/M3DObjectTree.h"
#include "MeshQueries/detail/tree/NodeStorage.h"
#include "MeshQueries/detail/tree/ScratchNodes.h"
#include "MeshQueries/detail/tree/ThreeWayPartition.h"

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

// The two ways a construction runs its jobs: all on the calling thread into a scratch array that
// is then compacted, or as tasks of the caller's arena with nodes carved from the tree's pool.
// _Construct picks by size (kSerialThreshold); both give the same tree and object order.
enum class ConstructionSchedule { Serial, Parallel };

template <class Tree>
struct ObjectTreeConstruction {
    using Box = typename Tree::Box;
    using Node = typename Tree::Node;
    using TreeParams = typename Tree::TreeParams;

    // Whether the leaves write the corner copy: for objects with integer corners in int32 boxes.
    static constexpr bool kWritesCorners =
        CornerCopyCorners<typename Tree::Object>::kAvailable && std::is_same_v<typename Tree::Coord, std::int32_t>;

    // Trees with a corner copy get the slab index too below this many objects (see Construct).
    static constexpr std::uint64_t kSlabsBesideCopyBelow = std::uint64_t{1} << 19;

    using PartitionWorkspace = ThreeWayPartitionWorkspace<Box, typename Tree::Object>;
    using CornerWriters = tbb::enumerable_thread_specific<
        CornerCopyWriter<typename Tree::Object, CornerCopyCorners<typename Tree::Object>>>;

    // What the jobs of one construction share, read only. A parallel construction of a large tree
    // adds the working memory of the parallel partition, which its top levels use. That partition
    // writes its range to the other pair of arrays (the workspace's or the construction's own), so
    // a subtree's boxes and objects may live in the workspace: its jobs get a context saying so, and
    // its leaves copy their objects back into the tree's object array.
    struct BuildContext {
        Box* boxes;
        const TreeParams* params;
        Tree* tree;
        const PartitionWorkspace* partitionWorkspace = nullptr;
        bool inWorkspace = false;
        // The corner copy's values, written leaf by leaf through each thread's writer; null when
        // the tree gets no copy. In an arena of one thread every leaf is made by that thread, and
        // its one writer is given directly (`onlyWriter`), saving the per-thread lookup per leaf.
        CornerCopy::Value* cornerValues = nullptr;
        CornerWriters* cornerWriters = nullptr;
        typename CornerWriters::value_type* onlyWriter = nullptr;

        Box* CurrentBoxes() const { return inWorkspace ? partitionWorkspace->Boxes() : boxes; }
        typename Tree::Object* CurrentObjects() const {
            return inWorkspace ? partitionWorkspace->Objects() : tree->objects.data();
        }
    };

    // The top levels of a large tree are partitioned with the threads of the arena, the rest
    // serially; both give the same arrangement. The parallel form moves about three times the
    // memory of the serial one, so it pays only while most threads would otherwise wait: for a
    // range of at least kParallelPartitionThreshold objects that holds at least four times each
    // thread's share of the tree (with 15 threads the root and its children, with 4 the root alone,
    // with fewer never). Below that size its fixed costs outweigh what it saves.
    static constexpr std::uint32_t kParallelPartitionThreshold = std::uint32_t{1} << 16;
    static constexpr std::uint64_t kParallelPartitionShare = 4;
    static bool PartitionsInParallel(std::uint64_t range, std::uint64_t objects, int threads) {
        return range >= kParallelPartitionThreshold &&
               range * static_cast<std::uint64_t>(std::max(threads, 1)) >= kParallelPartitionShare * objects;
    }

    // The work of building one node and, through child jobs, its whole subtree.
    struct BuildJob {
        Box* boxOut;
        Node** childrenOut;
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t exhaustedAxes;  // bit a set: axis a is not split again in this subtree
        std::uint64_t depth;
    };

    // Where a node is split: on `axis` at the value `mid`. `axis` is kNoAxis when every axis not
    // yet exhausted has extent 0, and the node stays a leaf.
    struct SplitPlane {
        int axis;
        typename Tree::Coord mid;
    };
    static constexpr int kNoAxis = -1;

    // A range [begin, end) after its partition: [begin, lo) holds the boxes wholly below the split
    // value, [lo, hi) those containing it and [hi, end) those wholly above; `box` holds the union of
    // each group's boxes, lower, middle, upper.
    struct Groups {
        std::uint32_t lo;
        std::uint32_t hi;
        Box box[3];
    };

    // The schedule _Construct picks for a tree of `objects` objects.
    static ConstructionSchedule ScheduleFor(std::uint64_t objects) {
        return objects < Tree::kSerialThreshold ? ConstructionSchedule::Serial : ConstructionSchedule::Parallel;
    }

    // The working memory that a parallel construction of `objects` objects in the current task arena
    // takes for the parallel partitions of its top levels, uninitialised; nothing when that
    // construction partitions every range serially (too few objects or threads) or the memory
    // cannot be had. Throws nothing. A caller that allocates it before it gathers the objects and
    // hands it to Construct can have its pages touched while the gathering keeps most threads
    // waiting, instead of by the root's partition.
    static std::optional<PartitionWorkspace> PartitionWorkspaceFor(std::uint64_t objects);

    // Everything _Construct does, with the schedule given: the schedule _Construct picks by size,
    // or either one for any size (the tree comparison of the fuzz targets runs the parallel one on
    // small trees). Same guarantees, throws and release of the box memory as _Construct. The
    // parallel schedule takes `workspace` (from PartitionWorkspaceFor for this tree's size) as its
    // working memory instead of allocating its own; it is freed before the call returns either way.
    // `rootBox`, when given, must be the union of all the boxes (as the gathering computes it on
    // the way): the root's box, which is otherwise computed here. The tree and the object order do
    // not depend on either.
    static void Construct(Tree& tree, const TreeParams& params,
                          std::pair<Box*, std::unique_ptr<unsigned char[]>> boxes, ConstructionSchedule schedule,
                          std::optional<PartitionWorkspace> workspace = std::nullopt,
                          const std::optional<Box>& rootBox = std::nullopt);

    // Builds the job's node and subtree, taking child blocks from `storage` (ScratchNodes or
    // node_storage_t). Returns when every job of the subtree has finished.
    template <class Storage>
    static void BuildNode(const BuildContext& context, Storage& storage, BuildJob job);

    // The split of a node with box `box`: the longest axis not in `exhaustedAxes` (ties go to the
    // later axis) and the middle of the box on it, floor((min + max) / 2).
    static SplitPlane ChooseAxis(const Box& box, std::uint32_t exhaustedAxes);

    // Partitions [begin, end) of `boxes` and `objects` in place, moving box and object together, in
    // one pass: lower boxes are swapped to the front, upper ones to the back (which reverses their
    // order), middle ones stay between. Touches nothing outside the range.
    static Groups Partition(Box* boxes, typename Tree::Object* objects, std::uint32_t begin, std::uint32_t end, int axis,
                            typename Tree::Coord mid);

    // The partition step of a job: Partition's arrangement, computed with the threads of the arena
    // for a range of kParallelPartitionThreshold objects or more when the context has a workspace.
    // The parallel form writes the range to the other pair of arrays. Its work is isolated, so that a
    // thread waiting for it takes no unrelated job, and runs under a context of its own, so that it
    // always completes: a sibling's failure never leaves the range written in part.
    // `moved` tells whether the range now lives in the other pair of arrays.
    static Groups PartitionStep(const BuildContext& context, std::uint32_t begin, std::uint32_t end,
                                const SplitPlane& split, bool& moved);

    // Fills `block`, the job's new child block of `count` nodes (2 or 3, the non-empty groups), one
    // node per non-empty group in the order lower, middle, upper, each with its start and box; runs
    // one child job per group as a task and waits for them all. The middle group's subtree does not
    // split on `axis` again.
    template <class Storage>
    static void StartChildren(const BuildContext& context, Storage& storage, const BuildJob& job, const Groups& groups,
                              int axis, Node* block, std::uint32_t count);

private:
    static void RunSerialSchedule(Tree& tree, const BuildContext& context, const BuildJob& rootJob);
    // Leaves in `workspace` the working memory it used (the caller's, or its own), for the caller
    // to hand its pages back.
    static void RunParallelSchedule(Tree& tree, const BuildContext& context, const BuildJob& rootJob,
                                    std::optional<PartitionWorkspace>& workspace);
};

template <class Params>
void M3DObjectTree<Params>::_Construct(const TreeParams& params,
                                       std::pair<Box*, std::unique_ptr<unsigned char[]>> boxes) {
    using Construction = ObjectTreeConstruction<M3DObjectTree>;
    Construction::Construct(*this, params, std::move(boxes), Construction::ScheduleFor(objects.size()));
}

template <class Tree>
std::optional<typename ObjectTreeConstruction<Tree>::PartitionWorkspace>
ObjectTreeConstruction<Tree>::PartitionWorkspaceFor(std::uint64_t objects) {
    std::optional<PartitionWorkspace> workspace;
    if (objects > std::uint64_t{0xFFFFFFFFu} ||
        !PartitionsInParallel(objects, objects, tbb::this_task_arena::max_concurrency()))
        return workspace;
    workspace.emplace(static_cast<std::size_t>(objects));
    if (!workspace->Valid()) workspace.reset();
    return workspace;
}

template <class Tree>
void ObjectTreeConstruction<Tree>::Construct(Tree& tree, const TreeParams& params,
                                             std::pair<Box*, std::unique_ptr<unsigned char[]>> boxes,
                                             ConstructionSchedule schedule,
                                             std::optional<PartitionWorkspace> workspace,
                                             const std::optional<Box>& rootBox) {
    // Held locally so the box memory is gone when this function returns or throws, whatever the
    // caller does with its argument.
    std::unique_ptr<unsigned char[]> boxMemory = std::move(boxes.second);

    const std::uint64_t n = tree.objects.size();
    if (n > std::uint64_t{0xFFFFFFFFu}) throw std::runtime_error("Too many objects");

    // Until this construction succeeds the tree must not be searched; the root no longer points
    // into node memory that is about to be released or rewritten.
    tree.maxDepth = Tree::kNotBuilt;
    tree.root.children = nullptr;
    tree.leafIndex.Clear();
    tree.slabIndex.Clear();
    tree.wideView.Clear();
    tree.cornerCopy.Clear();

    BuildContext context{boxes.first, &params, &tree};
    std::optional<CornerWriters> cornerWriters;
    if constexpr (kWritesCorners) {
        if (tree.cornerCopy.Allocate(n)) {
            context.cornerValues = tree.cornerCopy.MutableValues();
            context.cornerWriters = &cornerWriters.emplace();
            // The serial schedule runs every job on this thread too.
            if (schedule == ConstructionSchedule::Serial || tbb::this_task_arena::max_concurrency() == 1)
                context.onlyWriter = &context.cornerWriters->local();
            // Mapped with all threads, so that the leaves do not take its page faults one by one.
            if (tree.cornerCopy.FreshMemory()) TouchPages(context.cornerValues, tree.cornerCopy.Bytes());
        }
    }
    tree.root.box = rootBox ? *rootBox : object_tree_detail::UnionOfBoxes(boxes.first, n);
    const BuildJob rootJob{&tree.root.box, &tree.root.children, 0, static_cast<std::uint32_t>(n), 0, 0};

    try {
        if (schedule == ConstructionSchedule::Serial) {
            RunSerialSchedule(tree, context, rootJob);
        } else {
            RunParallelSchedule(tree, context, rootJob, workspace);
        }
    } catch (...) {
        tree.cornerCopy.Clear();
        throw;
    }
    // Nothing reads the box array or the working memory any more. Large ones go to a task enqueued
    // in the current arena, which one of the arena's workers runs once it is free, while the rest of
    // the build goes on or after it has returned: it hands their pages back piece by piece (a call
    // holds the memory map for one piece, so the threads that map memory meanwhile wait little) and
    // frees them. In an arena of one thread, and when the task cannot be had, they are freed here.
    {
        const std::size_t boxBytes = static_cast<std::size_t>(n) * sizeof(Box);
        const std::size_t workspaceBytes = workspace ? workspace->Bytes() : 0;
        std::unique_ptr<unsigned char[]> workspaceMemory = workspace ? workspace->TakeMemory() : nullptr;
        workspace.reset();
        if (std::max(boxBytes, workspaceBytes) >= kParallelReleaseThreshold &&
            tbb::this_task_arena::max_concurrency() > 1) {
            try {
                tbb::this_task_arena::enqueue([workspaceMemory = std::move(workspaceMemory), workspaceBytes,
                                               boxMemory = std::move(boxMemory), boxBytes] {
                    // The blocks are freed with the task, on the same thread, right after this.
                    ReleasePagesInPieces(workspaceMemory.get(), workspaceBytes);
                    ReleasePagesInPieces(boxMemory.get(), boxBytes);
                });
            } catch (...) {
                // Not enqueued: the task's function and the memory it held are gone with it.
            }
        }
        workspaceMemory.reset();
        boxMemory.reset();
    }
    if constexpr (kWritesCorners) {
        if (context.cornerWriters != nullptr) {
            for (auto& writer : *context.cornerWriters) writer.Flush(context.cornerValues, tree.objects.data());
        }
    }
    tree.root.startOrCount = 0;
    if constexpr (LeafIndexCorners<typename Tree::Object>::kAvailable) {
        try {
            tree.leafIndex.Build(tree.objects.data());
            // A large tree with a corner copy gets no slabs: fitting them reads every object's
            // records once more, about a fifth of a one-thread build at a million objects, while
            // the copy alone speeds bounded searches there up more than the slabs do. Below that
            // the records are mostly in the caches, the fitting costs a tenth of a build, and
            // bounded searches on smooth patches gain 5 to 10% from the slabs beside the copy.
            if (tree.cornerCopy.Empty() || n < kSlabsBesideCopyBelow) {
                tree.slabIndex.Build(tree.root, n, tree.objects.data());
            }
            if (WideViewInEveryTree()) tree.wideView.Build(tree.root, n);
        } catch (...) {
            tree.maxDepth = Tree::kNotBuilt;
            tree.cornerCopy.Clear();
            throw;
        }
    }
}

template <class Tree>
void ObjectTreeConstruction<Tree>::RunSerialSchedule(Tree& tree, const BuildContext& context,
                                                     const BuildJob& rootJob) {
    tree.nodePool.Clear();
    tree.nodes.reset();
    tree.compactNodeCount = 0;
    ScratchNodes<Node> scratch(tree.objects.size());
    // A private arena of one thread: the task code is the same as in the parallel schedule, but
    // every task runs on this thread, which is what makes the scratch storage safe.
    tbb::task_arena arena(1, 1);
    arena.initialize();
    try {
        arena.execute([&] { BuildNode(context, scratch, rootJob); });
    } catch (...) {
        arena.terminate();
        throw;
    }
    arena.terminate();

    tree.nodes.reset(new Node[scratch.count]);
    tree.compactNodeCount = scratch.count;
    Node* const from = scratch.nodes.get();
    for (std::size_t i = 0; i < scratch.count; ++i) {
        tree.nodes[i] = from[i];
        if (tree.nodes[i].children != nullptr) tree.nodes[i].children = tree.nodes.get() + (from[i].children - from);
    }
    if (tree.root.children != nullptr) tree.root.children = tree.nodes.get() + (tree.root.children - from);
    tree.maxDepth = scratch.maxDepth;
}

template <class Tree>
void ObjectTreeConstruction<Tree>::RunParallelSchedule(Tree& tree, const BuildContext& context,
                                                       const BuildJob& rootJob,
                                                       std::optional<PartitionWorkspace>& workspace) {
    tree.nodePool.RecyclePages();
    tree.nodes.reset();
    tree.compactNodeCount = 0;
    node_storage_t<Node> storage(tree.nodePool);
    // Working memory for the parallel partitions of the top levels, over the whole array, freed
    // when the construction ends: the caller's, or else its own. Without it (too few objects or
    // threads, too little memory) every partition is serial.
    BuildContext jobs = context;
    const std::uint64_t n = tree.objects.size();
    if (workspace && (!workspace->Valid() || workspace->Size() != n)) workspace.reset();
    if (!workspace) workspace = PartitionWorkspaceFor(n);
    if (workspace) jobs.partitionWorkspace = &*workspace;
    BuildNode(jobs, storage, rootJob);
    tree.maxDepth = storage.MaxDepth();
    tree.nodePool.ReleaseUnusedPages();
}

template <class Tree>
template <class Storage>
void ObjectTreeConstruction<Tree>::BuildNode(const BuildContext& context, Storage& storage, BuildJob job) {
    constexpr std::uint32_t kAllAxes = (1u << Tree::kDim) - 1;

    auto& local = storage.Local();
    const std::uint32_t b = job.begin;
    const std::uint32_t e = job.end;
    // Where this job's range lives; a parallel partition moves it to the other pair of arrays, and
    // the children then get this context.
    BuildContext here = context;

    // The node's box, the union of its objects' boxes, was written by whoever made the job: the
    // partition of the parent computes its children's boxes on the way, saving a pass per level.
    const Box box = *job.boxOut;

    // A split that leaves a single group retries on the next axis within this job: same node,
    // same range, same depth.
    for (;;) {
        local.RecordDepth(job.depth);
        if (job.exhaustedAxes == kAllAxes) break;
        if (std::uint64_t{e - b} <= context.params->maxLeafSize) break;

        const SplitPlane split = ChooseAxis(box, job.exhaustedAxes);
        if (split.axis == kNoAxis) break;

        bool moved = false;
        const Groups groups = PartitionStep(here, b, e, split, moved);
        if (moved) here.inWorkspace = !here.inWorkspace;
        const std::uint32_t count = (groups.lo != b) + (groups.hi != groups.lo) + (e != groups.hi);
        if (count == 1) {
            job.exhaustedAxes |= 1u << split.axis;
            continue;
        }
        Node* const block = local.AllocateChildBlock(count);
        *job.childrenOut = block;
        StartChildren(here, storage, job, groups, split.axis, block, count);
        return;
    }
    if (here.inWorkspace) {
        const auto* const from = here.CurrentObjects();
        std::copy(from + b, from + e, context.tree->objects.data() + b);
    }
    *job.childrenOut = nullptr;
    if constexpr (kWritesCorners) {
        if (context.onlyWriter != nullptr)
            context.onlyWriter->Add(context.cornerValues, context.tree->objects.data(), b, e, box.min);
        else if (context.cornerWriters != nullptr)
            context.cornerWriters->local().Add(context.cornerValues, context.tree->objects.data(), b, e, box.min);
    }
    // The large-leaf index is built over the leaves noted here, without a walk of the tree.
    if (job.end - job.begin > LeafIndex::kMinObjects) context.tree->leafIndex.NoteLargeLeaf(job.begin, job.end);
}

template <class Tree>
typename ObjectTreeConstruction<Tree>::SplitPlane ObjectTreeConstruction<Tree>::ChooseAxis(
    const Box& box, std::uint32_t exhaustedAxes) {
    using Coord = typename Tree::Coord;
    using UCoord = std::make_unsigned_t<Coord>;
    constexpr int kDim = Tree::kDim;
    // Extents in wrapping unsigned arithmetic are exact over the whole coordinate range.
    UCoord extent[kDim];
    for (int a = 0; a < kDim; ++a)
        extent[a] = (exhaustedAxes & (1u << a))
                        ? UCoord{0}
                        : static_cast<UCoord>(static_cast<UCoord>(box.max[a]) - static_cast<UCoord>(box.min[a]));
    // The longest axis; ties go to the later axis.
    int axis = 0;
    for (int a = 1; a < kDim; ++a)
        if (extent[a] >= extent[axis]) axis = a;
    if (extent[axis] == 0) return SplitPlane{kNoAxis, Coord{}};

    // floor((min + max) / 2) without overflow.
    const Coord mid = static_cast<Coord>(static_cast<UCoord>(static_cast<UCoord>(box.min[axis]) + (extent[axis] >> 1)));
    return SplitPlane{axis, mid};
}

template <class Tree>
typename ObjectTreeConstruction<Tree>::Groups ObjectTreeConstruction<Tree>::Partition(
    Box* boxes, typename Tree::Object* objects, std::uint32_t begin, std::uint32_t end, int axis,
    typename Tree::Coord mid) {
    const auto result = PartitionSerially(boxes, objects, begin, end, axis, mid);
    return Groups{result.lo, result.hi, {result.groupBox[0], result.groupBox[1], result.groupBox[2]}};
}

template <class Tree>
typename ObjectTreeConstruction<Tree>::Groups ObjectTreeConstruction<Tree>::PartitionStep(
    const BuildContext& context, std::uint32_t begin, std::uint32_t end, const SplitPlane& split, bool& moved) {
    moved = false;
    Box* const boxes = context.CurrentBoxes();
    auto* const objects = context.CurrentObjects();
    if (context.partitionWorkspace == nullptr ||
        !PartitionsInParallel(end - begin, context.tree->objects.size(), tbb::this_task_arena::max_concurrency()))
        return Partition(boxes, objects, begin, end, split.axis, split.mid);
    const PartitionWorkspace& workspace = *context.partitionWorkspace;
    Box* const outBoxes = context.inWorkspace ? context.boxes : workspace.Boxes();
    auto* const outObjects = context.inWorkspace ? context.tree->objects.data() : workspace.Objects();
    ThreeWayPartitionResult<Box> result;
    tbb::this_task_arena::isolate([&] {
        tbb::task_group_context own(tbb::task_group_context::isolated);
        result = PartitionInto(boxes, objects, outBoxes, outObjects, begin, end, split.axis, split.mid, workspace,
                               moved, 0, &own);
    });
    return Groups{result.lo, result.hi, {result.groupBox[0], result.groupBox[1], result.groupBox[2]}};
}

template <class Tree>
template <class Storage>
void ObjectTreeConstruction<Tree>::StartChildren(const BuildContext& context, Storage& storage, const BuildJob& job,
                                                 const Groups& groups, int axis, Node* block,
                                                 std::uint32_t count) {
    const std::uint32_t axisBit = 1u << axis;
    const std::uint32_t starts[3] = {job.begin, groups.lo, groups.hi};
    const std::uint32_t ends[3] = {groups.lo, groups.hi, job.end};
    tbb::task_group children;
    std::uint32_t j = 0;
    for (int g = 0; g < 3; ++g) {
        if (starts[g] == ends[g]) continue;
        Node& child = block[j++];
        child.startOrCount = starts[g];
        child.box = groups.box[g];
        const BuildJob childJob{&child.box, &child.children, starts[g], ends[g],
                                g == 1 ? (job.exhaustedAxes | axisBit) : job.exhaustedAxes, job.depth + 1};
        const BuildContext* const ctx = &context;
        Storage* const st = &storage;
        children.run([ctx, st, childJob] { BuildNode(*ctx, *st, childJob); });
    }
    // The first node's start is its owner's start, which walks know already: it holds the block
    // size instead.
    block[0].startOrCount = count;
    children.wait();
}

}  // namespace MeshQueries::detail
