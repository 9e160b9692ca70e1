#pragma once
// Node storage of a parallel construction: per-thread chunks carved from the tree's node pool.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/NodePool.h"

namespace MeshQueries::detail {

template <class Node>
struct node_storage_t {
    // The chunk a thread is carving from and the deepest job it has run. Used by its own thread
    // only, so carving a block is a plain pointer bump.
    struct thread_storage {
        Node* next = nullptr;
        Node* end = nullptr;
        NodePool<Node>* pool = nullptr;
        std::uint64_t maxDepth = 0;

        void RecordDepth(std::uint64_t depth) noexcept { maxDepth = std::max(maxDepth, depth); }

        // k consecutive nodes of the current chunk, or of a fresh chunk when fewer than k + 1
        // remain. The rest of the old chunk stays unused until the next construction.
        Node* AllocateChildBlock(std::size_t k) {
            if (end - next > static_cast<std::ptrdiff_t>(k)) {
                Node* block = next;
                next += k;
                return block;
            }
            Node* chunk = pool->AcquireChunk();
            end = chunk + kNodesPerChunk;
            next = chunk + k;
            return chunk;
        }
    };

    struct ThreadStorageInit {
        NodePool<Node>* pool;
        thread_storage operator()() const { return thread_storage{nullptr, nullptr, pool, 0}; }
    };

    using Threads = tbb::enumerable_thread_specific<thread_storage, tbb::cache_aligned_allocator<thread_storage>>;

    NodePool<Node>* pool;
    Threads threads;
    // The calling thread's record when the construction runs in an arena of one thread, where
    // every job runs on that thread; null otherwise. Saves the per-thread lookup of every job.
    thread_storage* only = nullptr;

    explicit node_storage_t(NodePool<Node>& treePool) : pool(&treePool), threads(ThreadStorageInit{&treePool}) {
        if (tbb::this_task_arena::max_concurrency() == 1) only = &threads.local();
    }

    // The record of the calling thread, made on its first use.
    thread_storage& Local() { return only != nullptr ? *only : threads.local(); }

    // The deepest job any thread of this construction has run.
    std::uint64_t MaxDepth() const {
        std::uint64_t depth = 0;
        for (const thread_storage& t : threads) depth = std::max(depth, t.maxDepth);
        return depth;
    }
};

}  // namespace MeshQueries::detail
