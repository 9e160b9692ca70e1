#pragma once
// Pooled node memory of object trees built in parallel.
//
// Memory comes in pages of 8 chunks of 4096 nodes. A construction thread takes one chunk at a time
// from the shared queue and then carves child blocks out of it without any synchronisation, so the
// shared structures are touched once per 4096 nodes. Pages survive from one construction to the
// next: a rebuild at a similar size finds its memory again without allocating.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/concurrent_queue.h>
#include <tbb/concurrent_vector.h>

namespace MeshQueries::detail {

inline constexpr std::size_t kNodesPerChunk = 4096;
inline constexpr std::size_t kChunksPerPage = 8;
inline constexpr std::size_t kNodesPerPage = kNodesPerChunk * kChunksPerPage;

// One allocation of kNodesPerPage nodes. `available` counts the page's chunks that are offered in
// the pool's queue and not yet taken; it is kChunksPerPage when nothing of the page is in use.
template <class Node>
struct NodePage {
    std::atomic<std::size_t> available{kChunksPerPage};
    std::unique_ptr<unsigned char[]> memory;
    Node* firstNode = nullptr;

    NodePage() = default;
    NodePage(std::unique_ptr<unsigned char[]> pageMemory, Node* first) noexcept
        : memory(std::move(pageMemory)), firstNode(first) {}
    // Pages move between page lists only while no construction runs.
    NodePage(NodePage&& other) noexcept
        : available(other.available.load(std::memory_order_relaxed)),
          memory(std::move(other.memory)),
          firstNode(std::exchange(other.firstNode, nullptr)) {}
    NodePage& operator=(NodePage&& other) noexcept {
        available.store(other.available.load(std::memory_order_relaxed), std::memory_order_relaxed);
        memory = std::move(other.memory);
        firstNode = std::exchange(other.firstNode, nullptr);
        return *this;
    }

    Node* Chunk(std::size_t k) const noexcept { return firstNode + kNodesPerChunk * k; }
};

template <class Node>
class NodePool {
public:
    using Page = NodePage<Node>;
    using ChunkEntry = std::pair<Node*, std::atomic<std::size_t>*>;

    // Room for a page of nodes plus slack to place the first node on an 8-byte boundary.
    static constexpr std::size_t kPageBytes = kNodesPerPage * sizeof(Node) + 8;

    // The chunks that construction threads may take, each with the counter of its page.
    tbb::concurrent_queue<ChunkEntry, tbb::cache_aligned_allocator<ChunkEntry>> freeChunks;
    // Every page, in the order in which the pages were made. Appending never moves a page, so the
    // counter pointers in `freeChunks` stay valid while a construction runs.
    tbb::concurrent_vector<Page, tbb::cache_aligned_allocator<Page>> pages;

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A chunk of kNodesPerChunk nodes that belongs to the calling thread until the next
    // construction. Takes a queued chunk if there is one, otherwise makes a new page, keeps its
    // chunk 0 and queues chunks 1 to 7. Safe to call from many threads at once.
    Node* AcquireChunk() {
        ChunkEntry entry;
        if (freeChunks.try_pop(entry)) {
            entry.second->fetch_sub(1, std::memory_order_relaxed);
            return entry.first;
        }
        // The memory is allocated before the page is listed, so that a failed allocation never
        // leaves a page without memory in the list (a later recycle would hand out its chunks).
        std::unique_ptr<unsigned char[]> memory(new unsigned char[kPageBytes]);
        Node* first = AlignedFirstNode(memory.get());
        Page& page = *pages.emplace_back(std::move(memory), first);
        for (std::size_t k = 1; k < kChunksPerPage; ++k) freeChunks.push(ChunkEntry{page.Chunk(k), &page.available});
        page.available.fetch_sub(1, std::memory_order_relaxed);
        return page.Chunk(0);
    }

    // Offers every chunk of every page again. Runs alone, before a parallel construction starts.
    void RecyclePages() {
        freeChunks.clear();
        for (Page& page : pages) {
            page.available.exchange(kChunksPerPage);
            for (std::size_t k = 0; k < kChunksPerPage; ++k) freeChunks.push(ChunkEntry{page.Chunk(k), &page.available});
        }
    }

    // Frees the pages from which the construction that just ended took nothing; the others keep
    // their order, counters and memory. Runs alone, after every job of a construction has ended.
    void ReleaseUnusedPages() {
        std::size_t used = 0;
        for (const Page& page : pages)
            if (page.available.load(std::memory_order_relaxed) != kChunksPerPage) ++used;
        decltype(pages) kept;
        kept.reserve(used);
        for (Page& page : pages)
            if (page.available.load(std::memory_order_relaxed) != kChunksPerPage) kept.push_back(std::move(page));
        // The queue may still hold chunks of freed pages; nothing takes from it before the next
        // construction clears and refills it.
        pages.swap(kept);
    }

    // Removes every queued chunk and frees every page (a serial construction uses no pool).
    void Clear() {
        freeChunks.clear();
        decltype(pages) none;
        pages.swap(none);
    }

private:
    static Node* AlignedFirstNode(unsigned char* memory) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        return reinterpret_cast<Node*>(memory + ((8 - address % 8) % 8));
    }
};

}  // namespace MeshQueries::detail
