#pragma once
// A mesh property with a guarded rebuild: one build at a time, in a task arena of its own, shared by
// every caller that needs the property meanwhile.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_rw_mutex.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

// Owns one Property<Handle>, which offers IsValid(), SetValidated() and Build() (which brings its
// record up to date with the mesh and may throw).
//
// The bookkeeping (`waiters`, `error`, the property's validity) is read and written under the
// process-wide lock of ThreadSafePropertyBase, which is never held while a build runs or a caller
// waits. The one exception is the mesh's change notification, which clears the validity without the
// lock: a mesh must not change while a query or a build on it runs, so the two never meet. The
// first caller that finds the property not valid starts the build task; every caller counted in
// `waiters` waits for that same task and then sees its outcome, its error included.
template <template <class> class Property, class Handle>
class ThreadSafeProperty : public ThreadSafePropertyBase {
public:
    using PropertyType = Property<Handle>;

    // The arena gets the concurrency of the arena the constructing thread is in, with one slot kept
    // for application threads; it is initialised at the first rebuild.
    explicit ThreadSafeProperty(const Handle& mesh)
        : arena(tbb::this_task_arena::max_concurrency(), 1),
          context(tbb::task_group_context::isolated),
          property(std::make_unique<PropertyType>(mesh)) {}

    // Property first (with its tree record, validity bit and callback), then the last error, the task
    // group, the context, and last the arena, which its destructor terminates if it was initialised.
    ~ThreadSafeProperty() {
        property.reset();
        error = nullptr;
        taskGroup.reset();
    }

    ThreadSafeProperty(const ThreadSafeProperty&) = delete;
    ThreadSafeProperty& operator=(const ThreadSafeProperty&) = delete;

    // Runs EnsureValid in the property's arena, initialising the arena first if this is its first
    // rebuild. Call without the shared lock. Rethrows the error of the build it waited for.
    void EnsureValidInArena() {
        if (!arenaInitialised.load(std::memory_order_acquire)) {
            arena.initialize();  // thread-safe: only the first call initialises
            arenaInitialised.store(true, std::memory_order_release);
        }
        arena.execute([this] { EnsureValid(); });
    }

    // Makes the property valid, building it if needed. Runs inside `arena` only.
    void EnsureValid() {
        tbb::spin_rw_mutex& mutex = GetSharedMutex();
        {
            tbb::spin_rw_mutex::scoped_lock lock(mutex, /*write=*/true);
            if (property->IsValid()) return;  // a build finished since the caller looked
            if (waiters == 0) {
                if (!taskGroup) {
                    // Made inside a loop under the isolated context, so that the group's own context
                    // is bound under it, whichever thread triggered the first build. A group binds its
                    // context at its first run, to the context of the task running at that moment, so
                    // one empty run and wait happen here, inside the loop, and not at the build's run.
                    try {
                        tbb::parallel_for(
                            tbb::blocked_range<int>(0, 1, 1),
                            [this](const tbb::blocked_range<int>&) {
                                auto group = std::make_unique<tbb::task_group>();
                                group->run([] {});
                                group->wait();
                                taskGroup = std::move(group);
                            },
                            tbb::auto_partitioner(), context);
                    } catch (...) {
                        // A loop that threw (the group's allocation failed) leaves its context cancelled
                        // and holding the exception, and every later loop under it would rethrow that
                        // instead of running: the property could never build again. Reset it, so that
                        // the next query tries afresh.
                        context.reset();
                        throw;
                    }
                }
                taskGroup->run([this] { RunBuild(); });
            }
            ++waiters;
        }
        // No new build can start while this caller is counted in, so the wait covers exactly the
        // build it joined. The status is not looked at: the build task never throws.
        taskGroup->wait();
        tbb::spin_rw_mutex::scoped_lock lock(mutex, /*write=*/true);
        --waiters;
        if (error) std::rethrow_exception(error);
    }

    PropertyType& GetProperty() const { return *property; }
    // Diagnostics for tests: the task group (null before the first rebuild), whether the arena was
    // initialised, the last build's error and the callers waiting for a build. The last two take the
    // shared lock; never call them while holding it.
    const tbb::task_group* GetTaskGroup() const { return taskGroup.get(); }
    // The isolated context the task group's context is bound under; cancelling it cancels the
    // builds that start afterwards.
    tbb::task_group_context& GetContext() { return context; }
    bool IsArenaInitialised() const { return arenaInitialised.load(std::memory_order_acquire); }
    std::exception_ptr GetError() const {
        tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
        return error;
    }
    // The callers currently counted in for a build.
    std::uint64_t GetWaiterCount() const {
        tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
        return waiters;
    }

private:
    // The body of the build task. It catches everything, so that the task group is never cancelled
    // by a build error; the error is stored for the waiters instead.
    void RunBuild() noexcept {
        try {
            property->Build();
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            property->SetValidated();
            error = nullptr;
        } catch (...) {
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            error = std::current_exception();
        }
    }

    tbb::task_arena arena;
    std::atomic<bool> arenaInitialised{false};
    tbb::task_group_context context;
    std::unique_ptr<tbb::task_group> taskGroup;
    std::uint64_t waiters = 0;
    std::exception_ptr error;
    std::unique_ptr<PropertyType> property;
};

}  // namespace MeshQueries
