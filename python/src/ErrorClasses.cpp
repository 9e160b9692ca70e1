/*
 * Creates two Python exception classes and puts them in the module, then installs a translator
 * that pybind11 runs when a C++ exception leaves a bound function. The translator rethrows the
 * exception to find its type and sets the matching Python error. Both classes must exist before
 * the translator can use them.
 */
#include "python/src/ErrorClasses.h"

#include <exception>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/SignMethod.h"
#include "Platform/Stl/StlImport.h"
#include "tools/meshfiles/MeshFileError.h"

namespace py = pybind11;

namespace ZorbelPython {

void RegisterErrors(py::module_& module) {
    // Kept for the life of the process, as the module that holds it.
    static PyObject* meshNotClosed = PyErr_NewExceptionWithDoc(
        "zorbel.MeshNotClosedError",
        "The mesh is not closed and consistently oriented, which sign='normal' needs.\n\n"
        "A ValueError. Attributes: boundary_edges (edges of one triangle), non_manifold_edges\n"
        "(edges of more than two triangles) and misoriented_edges (edges that two triangles run\n"
        "in the same direction).",
        PyExc_ValueError, nullptr);
    // A null class means Python has already set an error; error_already_set picks that one up, so
    // the caller sees the real cause.
    if (meshNotClosed == nullptr) throw py::error_already_set();
    module.add_object("MeshNotClosedError", py::handle(meshNotClosed).inc_ref());
    static PyObject* operationCancelled = PyErr_NewExceptionWithDoc(
        "zorbel.OperationCancelled",
        "The library's call was cancelled before it finished, by something other than a signal\n"
        "handler of this interpreter (Ctrl-C raises KeyboardInterrupt instead).\n\n"
        "A RuntimeError. The call gave no answer; the meshes stay usable.",
        PyExc_RuntimeError, nullptr);
    if (operationCancelled == nullptr) throw py::error_already_set();
    module.add_object("OperationCancelled", py::handle(operationCancelled).inc_ref());

    // pybind11 takes a plain function pointer here, so the lambda can capture nothing and reaches
    // the two classes only because they are static. An exception that no clause catches leaves the
    // lambda again, and pybind11 offers it to the translators registered earlier.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const MeshQueries::MeshNotClosedError& e) {
            // The instance is made by hand, since PyErr_SetString would carry the message alone
            // and leave nowhere to put the edge counts.
            py::object error = py::reinterpret_borrow<py::object>(meshNotClosed)(e.what());
            error.attr("boundary_edges") = e.boundaryEdges;
            error.attr("non_manifold_edges") = e.nonManifoldEdges;
            error.attr("misoriented_edges") = e.misorientedEdges;
            PyErr_SetObject(meshNotClosed, error.ptr());
        } catch (const MeshQueries::OperationCancelled& e) {
            PyErr_SetString(operationCancelled, e.what());
        } catch (const MeshFiles::MeshFileError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const StlIo::StlImportError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
}

}  // namespace ZorbelPython
