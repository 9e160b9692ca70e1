#pragma once
// Fills an object tree's object array with a mesh's triangle handles and computes their boxes.
//
// The triangle lists are linked lists and can only be walked one element after the other. The walk
// appends the handles in chunks, and the boxes of the chunks already taken are computed on the other
// threads of the current task arena while the walk goes on. With several threads the calling thread
// only walks, so that the walk, the longest serial step of a build, never waits for a thread to
// become free; on one thread a pipeline computes each chunk's boxes right after walking it, while
// its triangle records are still in the cache.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/parallel_pipeline.h>
#include <tbb/task_group.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/BufferPages.h"
#include "MeshQueries/detail/tree/TriangleCursor.h"
#include "Platform/Mesh/BoundingBox.h"

namespace MeshQueries::detail {

inline constexpr std::uint64_t kTrianglesPerChunk = 10000;

// The message of a build over a mesh whose triangle count and triangle lists disagree.
inline constexpr const char* kTriangleCountMismatch =
    "The triangle count of the mesh does not match the triangles of its surfaces";

// Appends the `count` triangles from `cursor` on to `tree.objects` (which must be empty) and returns
// their boxes, box i for handle i, computed by `tree.accessor.function`. The cursor is left after
// the last triangle taken.
//
// The walk never steps past `end`: when the lists end before `count` triangles were taken, or hold
// more than `count`, the mesh is inconsistent and std::runtime_error is thrown instead of building a
// tree that misses triangles. Throws std::length_error "vector too long" for a count the object
// array cannot hold, std::bad_alloc when memory runs out, and whatever the accessor throws
// (std::bad_function_call when it is empty). After a throw the object array keeps what was appended.
//
// The pages of [touch, touch + touchBytes), memory allocated for a later step whose content does
// not matter yet, are touched (TouchPages) alongside, by the threads that wait for the walk. When
// `unionOut` is given it receives the union of all the boxes (the empty box for none), computed by
// the threads that compute the boxes, on success only.
template <class Tree, class Box = NoxSDK::Math::boundingbox<int, 3>>
BoxArray<Box> CollectObjectsAndBoxes(Tree& tree, TriangleCursor& cursor, const TriangleCursor& end,
                                     std::uint64_t count, void* touch = nullptr, std::size_t touchBytes = 0,
                                     Box* unionOut = nullptr) {
    auto& objects = tree.objects;
    using Iterator = typename std::remove_reference_t<decltype(objects)>::iterator;
    using Handle = typename std::remove_reference_t<decltype(objects)>::value_type;
    // Where a chunk's handles start, how many, where its boxes go, and its number.
    using Token = std::tuple<Iterator, std::size_t, Box*, std::size_t>;

    if (count > objects.max_size()) throw std::length_error("vector too long");
    if (!BoxArrayFits<Box>(count)) throw std::bad_array_new_length();

    // A much larger array than needed gives its storage back before the reservation.
    if (2 * count < objects.capacity()) objects.shrink_to_fit();

    // Raw storage: no box is constructed before it is computed.
    BoxArray<Box> boxArray = AllocateBoxArray<Box>(count);
    Box* const boxes = boxArray.first;

    // From here on appending never moves the array, so the positions the tokens carry stay valid
    // while the input stage goes on appending. A tree's object array (PageTouchingAllocator) gets
    // fresh storage with its pages touched by all threads, so that the walk does not take their
    // faults one by one.
    objects.reserve(count);

    // The input stage walks a chunk's handles into this buffer and then appends them to the array
    // in one step. Appending one by one would store the array's end pointer once per triangle, and
    // that pointer shares a cache line with the accessor's function, which every box thread reads
    // for every triangle: the line would travel between the cores thousands of times per chunk,
    // slowing the walk and the boxes alike.
    std::vector<Handle> walked(static_cast<std::size_t>(std::min(count, kTrianglesPerChunk)));
    // The union of each chunk's boxes, united once the walk is done: the root's box, without a pass
    // over the box array of its own.
    std::vector<Box> chunkUnions(unionOut != nullptr ? static_cast<std::size_t>((count + kTrianglesPerChunk - 1) / kTrianglesPerChunk) : 0);

    std::uint64_t taken = 0;
    Box* boxCursor = boxes;
    // The next chunk, appended; a chunk of no handles when all `count` were taken.
    auto walkChunk = [&]() -> Token {
        const std::uint64_t n = std::min(count - taken, kTrianglesPerChunk);
        if (n == 0) {
            if (!(cursor == end)) throw std::runtime_error(kTriangleCountMismatch);
            return Token{objects.end(), 0, boxCursor, 0};
        }
        std::size_t k = 0;
        while (k < n && !cursor.AtEnd()) {
            walked[k++] = cursor.Handle();
            cursor.Advance();
        }
        // What was walked is appended even when the lists ended early, as the array keeps what was
        // taken before a throw.
        objects.insert(objects.end(), walked.begin(), walked.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < n) throw std::runtime_error(kTriangleCountMismatch);
        Token token{objects.begin() + static_cast<std::ptrdiff_t>(taken), static_cast<std::size_t>(n), boxCursor,
                    static_cast<std::size_t>(taken / kTrianglesPerChunk)};
        boxCursor += n;
        taken += n;
        return token;
    };
    auto input = [&](tbb::flow_control& control) -> Token {
        Token token = walkChunk();
        if (std::get<1>(token) == 0) control.stop();
        return token;
    };
    auto computeBoxes = [&tree, &chunkUnions](const Token& token) {
        auto [first, n, slots, chunk] = token;
        const auto& function = tree.accessor.function;
        if (chunkUnions.empty()) {
            for (std::size_t i = 0; i < n; ++i, ++first) ::new (static_cast<void*>(slots + i)) Box(function(*first));
            return;
        }
        Box chunkUnion = Box::Empty();
        for (std::size_t i = 0; i < n; ++i, ++first) {
            const Box box = function(*first);
            ::new (static_cast<void*>(slots + i)) Box(box);
            chunkUnion.Add(box);
        }
        chunkUnions[chunk] = chunkUnion;
    };
    const auto unite = [&] {
        if (unionOut == nullptr) return;
        Box all = Box::Empty();
        for (const Box& box : chunkUnions) all.Add(box);
        *unionOut = all;
    };

    const auto maxTokens = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    const auto gather = [&] {
        if (maxTokens < 2) {
            tbb::parallel_pipeline(maxTokens,
                                   tbb::make_filter<void, Token>(tbb::filter_mode::serial_in_order, input) &
                                       tbb::make_filter<Token, void>(tbb::filter_mode::parallel, computeBoxes));
            return;
        }
        // The calling thread walks and hands each chunk's boxes to the other threads as a task. A
        // task that throws cancels the group, which ends the walk; the group is waited for before
        // any error leaves, since its tasks write the box array.
        tbb::task_group_context boxContext;
        tbb::task_group boxTasks(boxContext);
        try {
            while (!boxContext.is_group_execution_cancelled()) {
                const Token token = walkChunk();
                if (std::get<1>(token) == 0) break;
                boxTasks.run([&computeBoxes, token] { computeBoxes(token); });
            }
        } catch (...) {
            boxTasks.cancel();
            try {
                boxTasks.wait();
            } catch (...) {
                // The walk's own error is the one reported.
            }
            throw;
        }
        boxTasks.wait();
    };
    if (touch == nullptr || touchBytes < kParallelTouchThreshold || maxTokens < 2) {
        gather();
        unite();
        return boxArray;
    }
    tbb::task_group touching;
    touching.run([touch, touchBytes] { TouchPages(touch, touchBytes, std::size_t{64} << 10); });
    try {
        gather();
    } catch (...) {
        touching.wait();
        throw;
    }
    touching.wait();
    unite();
    return boxArray;
}

}  // namespace MeshQueries::detail
