#pragma once
// The integer box of a triangle, as the triangle tree uses it.

#include "Platform/Mesh/BoundingBox.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries {

// The triangle's own box widened by one unit on every side and clamped to the 32-bit range, so that
// it strictly contains every corner not at the limit of the range. Coordinates stay in the mesh's
// integer unit. Reads only the triangle's corners: safe to call from any number of threads.
NoxSDK::Math::boundingbox<int, 3> GetTriangleBox(const NoxMesh::StlBase::Handle::Triangle& triangle);

}  // namespace MeshQueries
