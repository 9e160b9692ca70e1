#pragma once
// The box array a tree construction takes: one raw byte buffer, owned by a std::unique_ptr, and a
// typed pointer to the first box in it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace MeshQueries::detail {

template <class Box>
using BoxArray = std::pair<Box*, std::unique_ptr<unsigned char[]>>;

// Whether a buffer for `count` boxes can be addressed at all.
template <class Box>
constexpr bool BoxArrayFits(std::uint64_t count) {
    return count <= (std::numeric_limits<std::size_t>::max() - 4) / sizeof(Box);
}

// Room for `count` boxes, uninitialised: count × sizeof(Box) + 4 bytes, the boxes starting at the
// first address in it that is a multiple of 4. No box is constructed. Throws
// std::bad_array_new_length for a count that cannot be addressed and std::bad_alloc when memory
// runs out.
template <class Box>
BoxArray<Box> AllocateBoxArray(std::uint64_t count) {
    static_assert(alignof(Box) <= 4, "the box buffer is aligned to 4 bytes");
    if (!BoxArrayFits<Box>(count)) throw std::bad_array_new_length();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[count * sizeof(Box) + 4]);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.get());
    Box* const boxes = reinterpret_cast<Box*>((address + 3) & ~std::uintptr_t{3});
    return {boxes, std::move(buffer)};
}

// A box array holding a copy of `boxes`, laid out as the box collection hands it over: for
// constructions over boxes made by hand (tests, benchmarks).
template <class Box>
BoxArray<Box> CopyToBoxArray(const std::vector<Box>& boxes) {
    BoxArray<Box> array = AllocateBoxArray<Box>(boxes.size());
    if (!boxes.empty()) std::memcpy(static_cast<void*>(array.first), boxes.data(), boxes.size() * sizeof(Box));
    return array;
}

}  // namespace MeshQueries::detail
