#pragma once
// The allocator of a tree's object array: std::allocator's memory, whose system pages a large block
// gets touched with the threads of the current task arena before it is handed out.
//
// A build reserves the whole object array and then appends the handles chunk by chunk on the one
// thread that walks the triangle lists, the longest serial step of a build. In fresh memory each
// page would fault on that thread; touched here, while the memory holds no element yet, they are
// mapped by all threads at once (TouchPages), and the array is then filled through the vector's
// own interface only.

#include <cstddef>
#include <memory>

#include "MeshQueries/detail/tree/BufferPages.h"

namespace MeshQueries::detail {

template <class T>
struct PageTouchingAllocator {
    using value_type = T;

    PageTouchingAllocator() = default;
    template <class U>
    PageTouchingAllocator(const PageTouchingAllocator<U>&) noexcept {}

    // Room for n elements, none constructed. Blocks from kParallelTouchThreshold bytes have their
    // pages touched in an arena of more than one thread; a touch that cannot run leaves the pages
    // to fault as they are first written. Throws what std::allocator<T>::allocate throws.
    T* allocate(std::size_t n) {
        T* const memory = std::allocator<T>{}.allocate(n);
        try {
            TouchPages(memory, n * sizeof(T));
        } catch (...) {
            // Only the touching failed; the memory is as good as untouched.
        }
        return memory;
    }
    void deallocate(T* memory, std::size_t n) noexcept { std::allocator<T>{}.deallocate(memory, n); }

    // Stateless: any instance frees what another one allocated.
    friend bool operator==(const PageTouchingAllocator&, const PageTouchingAllocator&) noexcept { return true; }
};

}  // namespace MeshQueries::detail
