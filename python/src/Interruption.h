#pragma once
// Ctrl-C during the library's long calls: while a call works with the interpreter lock released,
// its progress callback takes the lock for a moment and runs the interpreter's pending signal
// handlers; when one raises (KeyboardInterrupt for Ctrl-C), the callback keeps that error and asks
// the call to stop, and the error is raised again once the call has ended.

#include <optional>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"

namespace ZorbelPython {

class Interruption {
public:
    // With the interpreter lock held, on the thread that makes the call.
    Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Whether the call should stop: runs the pending signal handlers (only the main thread runs
    // them; on another thread this only says whether an error is kept). Takes the interpreter lock
    // for the moment it needs it; called with it released, from the calling thread.
    MeshQueries::ProgressAnswer Check();

    // With the interpreter lock held again, after the call ended with OperationCancelled: throws the
    // kept error, or, when the cancel came from elsewhere, rethrows the OperationCancelled being
    // handled (which becomes zorbel.OperationCancelled).
    [[noreturn]] void Raise();

private:
    bool signalsHandledHere;
    std::optional<pybind11::error_already_set> kept;
};

// Runs work(progress) with the interpreter lock released, `progress` a callback that answers Stop
// once a signal handler raised; that error (KeyboardInterrupt) then leaves this call, with the
// lock held again, instead of the library's OperationCancelled. To be called with the lock held.
template <class Work>
auto Interruptible(Work&& work) {
    Interruption interruption;
    try {
        pybind11::gil_scoped_release released;
        const MeshQueries::BatchProgressCallback progress(
            [&interruption](const MeshQueries::BatchProgress&) { return interruption.Check(); });
        return std::forward<Work>(work)(interruption, progress);
    } catch (const MeshQueries::OperationCancelled&) {
        interruption.Raise();
    }
}

}  // namespace ZorbelPython
