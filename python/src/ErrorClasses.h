#pragma once
// The exceptions of the library and of the mesh readers as Python exceptions.

#include <pybind11/pybind11.h>

namespace ZorbelPython {

// Adds zorbel.MeshNotClosedError (a ValueError with the edge counts as attributes) to `module` and
// translates MeshQueries::MeshNotClosedError into it, MeshQueries::OperationCancelled into
// zorbel.OperationCancelled (a RuntimeError), and the readers' errors
// (MeshFiles::MeshFileError, StlIo::StlImportError) into ValueError.
void RegisterErrors(pybind11::module_& module);

}  // namespace ZorbelPython
