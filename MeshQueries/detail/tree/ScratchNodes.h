#pragma once
// Node storage of a serial construction: one scratch array, handed out front to back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace MeshQueries::detail {

// Not synchronised: a serial construction runs every job on one thread (a private arena of one
// thread), and a scratch storage must never be shared between threads.
template <class Node>
struct ScratchNodes {
    static constexpr std::size_t kMinimumCapacity = 1024;

    std::unique_ptr<Node[]> nodes;
    std::size_t count = 0;
    std::uint64_t maxDepth = 0;
    std::size_t capacity = 0;

    // Every inner node of a tree has at least two children and every leaf holds at least one
    // object, so a tree of n objects has fewer than 2n nodes below its root. Sizing for that
    // worst case means a block can never run past the end of the array.
    explicit ScratchNodes(std::size_t objectCount)
        : capacity(std::max(kMinimumCapacity, 2 * objectCount)) {
        nodes.reset(new Node[capacity]);
        for (std::size_t i = 0; i < capacity; ++i) nodes[i].box = decltype(nodes[i].box)::Empty();
    }

    // The storage of the calling thread: there is only one thread.
    ScratchNodes& Local() noexcept { return *this; }

    void RecordDepth(std::uint64_t depth) noexcept { maxDepth = std::max(maxDepth, depth); }

    Node* AllocateChildBlock(std::size_t k) {
        if (k > capacity - count) throw std::logic_error("object tree scratch storage exhausted");
        Node* block = nodes.get() + count;
        count += k;
        return block;
    }
};

}  // namespace MeshQueries::detail
