#pragma once
// Holds a mesh in the state in which its triangle lists may be read, for the length of a query.

#include <memory>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"

namespace MeshQueries::detail {

// The hybrid state is the mesh's cache state, like its dependency slots, so a query on a constant
// mesh may switch it; any number of readers may hold the same state at once.
class MeshReadHold {
public:
    explicit MeshReadHold(const MStlBase* mesh)
        : stateSwitch(const_cast<MStlBase*>(mesh), MStlHybrid::TriangleLists,
                      std::shared_ptr<NoxSDK::Common::IProgressDelegate>()) {}

private:
    MStlHybridTemporaryStateSwitch stateSwitch;
};

}  // namespace MeshQueries::detail
