#include "MeshQueries/detail/tree/DeferredRelease.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/BufferPages.h"

namespace MeshQueries::detail {

namespace deferred_release_detail {

// The background thread and the blocks waiting for it. Destroyed at program exit, after the thread
// has freed the blocks still queued.
class Releaser {
public:
    ~Releaser() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            ending = std::move(worker);
        }
        wake.notify_all();
        if (ending.joinable()) ending.join();
        // Anything still queued (the thread could not be had) is freed here.
        queue.clear();
    }

    // False when the block could not be queued: the caller then frees it.
    bool Queue(std::unique_ptr<unsigned char[]>& block, std::size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex);
        if (stopping) return false;
        if (!worker.joinable()) {
            try {
                worker = std::thread([this] { Run(); });
            } catch (...) {
                return false;
            }
        }
        try {
            queue.push_back(Block{std::move(block), bytes});
        } catch (...) {
            return false;
        }
        ++pending;
        lock.unlock();
        wake.notify_all();
        return true;
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
    }

    std::uint64_t Freed() {
        std::lock_guard<std::mutex> lock(mutex);
        return freed;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            Block block = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            // The pages go back piece by piece before the block is freed: freeing it at once would
            // hold the memory map for the whole block and stall every thread of the program that
            // maps memory meanwhile (the build that goes on, for one).
            ReleasePagesInPieces(block.memory.get(), block.bytes);
            block.memory.reset();
            lock.lock();
            ++freed;
            if (--pending == 0) done.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;  // a block was queued, or the program ends
    std::condition_variable done;  // nothing is pending any more
    struct Block {
        std::unique_ptr<unsigned char[]> memory;
        std::size_t bytes;
    };
    std::deque<Block> queue;
    std::size_t pending = 0;  // blocks queued and not yet freed
    std::uint64_t freed = 0;  // blocks freed by the thread
    bool stopping = false;
    std::thread worker;
};

namespace {

Releaser& TheReleaser() {
    static Releaser releaser;
    return releaser;
}

}  // namespace

}  // namespace deferred_release_detail

void ReleaseLater(std::unique_ptr<unsigned char[]> block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kDeferredReleaseThreshold || tbb::this_task_arena::max_concurrency() < 2) return;
    // A block that cannot be queued is freed here, when `block` goes out of scope.
    static_cast<void>(deferred_release_detail::TheReleaser().Queue(block, bytes));
}

void WaitForDeferredReleases() noexcept { deferred_release_detail::TheReleaser().Wait(); }

std::uint64_t BackgroundReleases() noexcept { return deferred_release_detail::TheReleaser().Freed(); }

}  // namespace MeshQueries::detail
