#include "python/src/Interruption.h"

namespace py = pybind11;

namespace ZorbelPython {

namespace {

// Whether this thread runs the interpreter's signal handlers: the main thread alone does. Other
// threads never take the lock for them, so that their calls wait on no Python thread.
bool HandlesSignals() {
    const py::object main = py::module_::import("threading").attr("main_thread")();
    return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

}  // namespace

Interruption::Interruption() : signalsHandledHere(HandlesSignals()) {}

MeshQueries::ProgressAnswer Interruption::Check() {
    if (kept) return MeshQueries::ProgressAnswer::Stop;
    if (!signalsHandledHere) return MeshQueries::ProgressAnswer::Continue;
    const py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() == 0) return MeshQueries::ProgressAnswer::Continue;
    kept.emplace();  // takes the error the handler raised
    return MeshQueries::ProgressAnswer::Stop;
}

void Interruption::Raise() {
    if (kept) {
        py::error_already_set error = std::move(*kept);
        kept.reset();
        throw error;
    }
    throw;
}

}  // namespace ZorbelPython
