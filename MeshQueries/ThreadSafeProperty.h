#pragma once
// A mesh property with a guarded rebuild: one build at a time, in a task arena of its own, shared by
// every caller that needs the property meanwhile.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_rw_mutex.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/BuildCheckpoint.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace MeshQueries {

// Owns one Property<Handle>, which offers IsValid(), SetValidated() and Build(checkpoint) (which
// brings its record up to date with the mesh, may throw, and reaches `checkpoint` between its
// steps).
//
// The bookkeeping (`waiters`, `error`, the property's validity) is read and written under the
// process-wide lock of ThreadSafePropertyBase, which is never held while a build runs or a caller
// waits. The one exception is the mesh's change notification, which clears the validity without the
// lock: a mesh must not change while a query or a build on it runs, so the two never meet. The
// first caller that finds the property not valid starts the build task; every caller counted in
// `waiters` waits for that same task and then sees its outcome, its error included.
//
// A build stops early only when every caller waiting for it has been cancelled (each of their
// calls' CallControl is cancelled; a caller without one cannot be): at each of the build's
// checkpoints the waiting calls that run on the build's thread ask their progress callbacks, and
// when all are cancelled the build ends in OperationCancelled, publishing nothing. A caller that was
// not cancelled itself and meets such an outcome (it joined after the decision) starts or joins
// the next build instead: one caller's cancellation never becomes another's answer.
template <template <class> class Property, class Handle>
class ThreadSafeProperty : public ThreadSafePropertyBase {
public:
    using PropertyType = Property<Handle>;

    // The arena gets the concurrency of the arena the constructing thread is in, with one slot kept
    // for application threads; it is initialised at the first rebuild. The property is made by the
    // first call that needs its record, right before that call's build: every build of the property
    // runs with the concurrency of the arena that first build came from, whichever arena later
    // callers run in.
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
    // rebuild. Call without the shared lock. Rethrows the error of the build it waited for. `call`,
    // the exported call that waits, may have the build stopped (see above); null: it cannot.
    void EnsureValidInArena(detail::CallControl* call = nullptr) {
        if (!arenaInitialised.load(std::memory_order_acquire)) {
            arena.initialize();  // thread-safe: only the first call initialises
            arenaInitialised.store(true, std::memory_order_release);
        }
        arena.execute([this, call] { EnsureValid(call); });
    }

    // Makes the property valid, building it if needed. Runs inside `arena` only.
    void EnsureValid(detail::CallControl* call = nullptr) {
        for (;;) {
            if (JoinBuild(call)) return;
            // The build was stopped for the callers that had all been cancelled, and this one was
            // not: once they have left, it starts the next build.
            std::this_thread::yield();
        }
    }

    // Lets go of the property's record, as a change notification does, unless a build of it is under
    // way (that build then goes on and publishes its record). Queries that hold a share of the old
    // record go on reading it, and the last of them frees it; the next query builds anew. Takes the
    // shared lock (never call it while holding the lock); frees nothing under it. Any thread, at
    // any time, also while other threads query the mesh.
    void ReleaseRecord() {
        std::shared_ptr<const void> released;
        {
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            if (waiters != 0) return;
            released = property->TakeRecord();
        }
    }

    // The bytes the property's record holds now: 0 while a build of it is under way. Takes the
    // shared lock as a reader (never call it while holding the lock).
    std::uint64_t RecordBytes() const {
        tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/false);
        return waiters != 0 ? 0 : property->RecordBytes();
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
    // A caller counted in for a build, on its own stack while it waits: the call that may have the
    // build stopped, or null.
    struct Waiter {
        detail::CallControl* call;
        Waiter* next;
    };

    // Joins the build under way, or starts one, and waits for it. True when the property is valid
    // afterwards; false when the build was stopped for cancelled callers and `call` was not
    // cancelled (the caller is to try again); rethrows the build's error otherwise.
    bool JoinBuild(detail::CallControl* call) {
        tbb::spin_rw_mutex& mutex = GetSharedMutex();
        Waiter self{call, nullptr};
        {
            tbb::spin_rw_mutex::scoped_lock lock(mutex, /*write=*/true);
            if (property->IsValid()) return true;  // a build finished since the caller looked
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
            self.next = waiting;
            waiting = &self;
        }
        // No new build can start while this caller is counted in, so the wait covers exactly the
        // build it joined. The status is not looked at: the build task never throws.
        taskGroup->wait();
        tbb::spin_rw_mutex::scoped_lock lock(mutex, /*write=*/true);
        --waiters;
        for (Waiter** link = &waiting; *link != nullptr; link = &(*link)->next) {
            if (*link == &self) {
                *link = self.next;
                break;
            }
        }
        if (!error) return true;
        if (stoppedForCancelledCallers && (call == nullptr || !call->Cancelled())) return false;
        std::rethrow_exception(error);
    }

    // The build's checkpoint: throws OperationCancelled when every waiting caller has been
    // cancelled. The waiters cannot leave while the build runs, and new ones are only put in front,
    // so the list read under the lock stays good after it.
    void StopIfEveryWaiterIsCancelled() {
        Waiter* first = nullptr;
        {
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/false);
            for (Waiter* w = waiting; w != nullptr; w = w->next)
                if (w->call == nullptr) return;
            first = waiting;
        }
        // The callers whose thread runs the build hear from it now; their callbacks run without the lock.
        for (Waiter* w = first; w != nullptr; w = w->next) w->call->Ask();
        tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/false);
        for (Waiter* w = waiting; w != nullptr; w = w->next)
            if (w->call == nullptr || !w->call->Cancelled()) return;
        throw OperationCancelled();
    }

    // The body of the build task. It catches everything, so that the task group is never cancelled
    // by a build error; the error is stored for the waiters instead.
    void RunBuild() noexcept {
        try {
            property->Build(BuildCheckpoint([this] { StopIfEveryWaiterIsCancelled(); }));
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            property->SetValidated();
            error = nullptr;
            stoppedForCancelledCallers = false;
        } catch (const OperationCancelled&) {
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            error = std::current_exception();
            stoppedForCancelledCallers = true;
        } catch (...) {
            tbb::spin_rw_mutex::scoped_lock lock(GetSharedMutex(), /*write=*/true);
            error = std::current_exception();
            stoppedForCancelledCallers = false;
        }
    }

    tbb::task_arena arena;
    std::atomic<bool> arenaInitialised{false};
    tbb::task_group_context context;
    std::unique_ptr<tbb::task_group> taskGroup;
    std::uint64_t waiters = 0;
    Waiter* waiting = nullptr;  // the callers counted in `waiters` that wait for the build
    std::exception_ptr error;
    bool stoppedForCancelledCallers = false;  // `error` is the checkpoint's, not the build's own
    std::unique_ptr<PropertyType> property;
};

}  // namespace MeshQueries
