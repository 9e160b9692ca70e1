#pragma once
// Frees a build's large working buffers on a thread of their own, after the build has returned.
//
// Handing a block of tens of megabytes back to the system costs milliseconds (its pages are unmapped
// one by one), and a build's box array and partition working memory are no longer needed once its
// tree is made. A parallel build hands them over here instead of freeing them on its own critical
// path: one background thread, started on first use, frees them in the order given. Every build
// that needs such buffers first waits until everything handed over before has been freed, so a
// build never runs with the previous one's buffers still held; the thread frees what is left and
// ends when the program exits.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace MeshQueries::detail {

// Blocks of at least this size are freed in the background; smaller ones are freed at once by the
// caller (they come from the C library's heap, and freeing them is cheap).
inline constexpr std::size_t kDeferredReleaseThreshold = std::size_t{32} << 20;

// Takes `block` (`bytes` long) and frees it: in the background when it is at least
// kDeferredReleaseThreshold bytes, the current task arena has more than one thread and the
// background thread can be had; otherwise at once on the calling thread. Thread-safe. Throws
// nothing.
void ReleaseLater(std::unique_ptr<unsigned char[]> block, std::size_t bytes) noexcept;

// Returns once every block handed to ReleaseLater so far (by any thread) has been freed.
// Thread-safe. Throws nothing.
void WaitForDeferredReleases() noexcept;

// How many blocks the background thread has freed since the program started. Thread-safe.
std::uint64_t BackgroundReleases() noexcept;

}  // namespace MeshQueries::detail
