# Fails unless the dynamic symbols that LIBRARY defines are exactly the exported operations and the
# queries of the installed MeshQueries/ headers with the type information of their errors, every
# one of them in the version node NODE.
# Run with: cmake -DNM=<nm> -DLIBRARY=<path> -DNODE=<version node> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
set(unversioned "")
set(node_defined FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ A (.+)$" AND CMAKE_MATCH_1 STREQUAL NODE)
    set(node_defined TRUE)
  elseif(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)@@(.+)$" AND CMAKE_MATCH_2 STREQUAL NODE)
    list(APPEND found "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND unversioned "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT node_defined OR unversioned)
  string(REPLACE ";" "\n  " u "${unversioned}")
  message(FATAL_ERROR "${LIBRARY} does not define every symbol in its version node ${NODE} "
          "(node defined: ${node_defined}); outside it:\n  ${u}")
endif()
list(SORT found)
set(expected
  "MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>::operator MStlBase*()"
  "MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>::operator MStlBase*() const"
  "MeshQueries::FindClosestPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, double)"
  "MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestPoint>, 18446744073709551615ul>)"
  "MeshQueries::TriangleFeatureName(MeshQueries::TriangleFeature)"
  "MeshQueries::FindClosestPointAmong(std::span<NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const, 18446744073709551615ul>, std::array<float, 3ul> const&, double)"
  "MeshQueries::FindClosestPointAmong(std::span<NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const, 18446744073709551615ul>, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestMeshPoint>, 18446744073709551615ul>)"
  "MeshQueries::CastRay(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<double, 3ul> const&, std::array<double, 3ul> const&, double)"
  "MeshQueries::CastRays(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::RayHit>, 18446744073709551615ul>)"
  "MeshQueries::CastRays(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::RayHit>, 18446744073709551615ul>, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::FindClosestPointAmong(std::span<NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const, 18446744073709551615ul>, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestMeshPoint>, 18446744073709551615ul>, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetSignedDistance(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, double, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedDistances(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<double>, 18446744073709551615ul>, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedClosestPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, double, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::SignedClosestPoint>, 18446744073709551615ul>, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::SignedClosestPoint>, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::IsInside(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, MeshQueries::SignMethod)"
  "MeshQueries::AreInside(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, std::span<bool, 18446744073709551615ul>, MeshQueries::SignMethod)"
  "typeinfo for MeshQueries::MeshNotClosedError"
  "typeinfo name for MeshQueries::MeshNotClosedError"
  "MeshQueries::CompareSurfaces(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::SurfaceComparisonOptions const&)"
  "MeshQueries::GetSegmentationMetrics(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::SegmentationMetricsOptions const&)"
  "MeshQueries::GetHausdorffDistance(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::HausdorffOptions const&)"
  "MeshQueries::GetDirectedHausdorffDistance(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::HausdorffOptions const&)"
  "MeshQueries::GetSurfaceDistanceStatistics(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, double)"
  "MeshQueries::GetVertexDistances(MeshQueries::MeshVertexTable const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&)"
  "MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestPoint>, 18446744073709551615ul>, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::function<void (std::span<unsigned long const, 18446744073709551615ul>, std::span<std::optional<MeshQueries::ClosestPoint> const, 18446744073709551615ul>)> const&, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetSignedDistances(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<double>, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::AreInside(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, std::span<bool, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "typeinfo for MeshQueries::OperationCancelled"
  "typeinfo name for MeshQueries::OperationCancelled"
  "MeshQueries::GetSurfaceDistanceStatistics(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, double, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetVertexDistances(MeshQueries::MeshVertexTable const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetVertexDistances(MeshQueries::MeshVertexTable const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::RigidTransform const&, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetSurfaceDistanceStatistics(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, double, MeshQueries::RigidTransform const&, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::FindClosestPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<double const, 3ul>, double)"
  "MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestPoint>, 18446744073709551615ul>, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetSignedDistance(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<double const, 3ul>, double, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedDistances(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<double>, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::IsInside(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<double const, 3ul>, MeshQueries::SignMethod)"
  "MeshQueries::AreInside(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, std::span<bool, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetSignedClosestPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<double const, 3ul>, double, MeshQueries::SignMethod)"
  "MeshQueries::GetSignedClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<double, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::SignedClosestPoint>, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::ClassifyPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, double, MeshQueries::SignMethod)"
  "MeshQueries::ClassifyPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<MeshQueries::Side, 18446744073709551615ul>, MeshQueries::SignMethod)"
  "MeshQueries::ClassifyPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<MeshQueries::Side, 18446744073709551615ul>, MeshQueries::SignMethod, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::SideName(MeshQueries::Side)"
  "MeshQueries::PrepareMeshQueries(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::Prepared)"
  "MeshQueries::PrepareMeshQueries(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, MeshQueries::Prepared, MeshQueries::ProgressCallback<MeshQueries::BatchProgress const&> const&)"
  "MeshQueries::GetCachedQueryBytes(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&)"
  "MeshQueries::ReleaseCachedQueryData(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&)"
  "MeshQueries::GetMeshVertexTable(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&)"
  "Vantor::Utils::FindClosestStlAndFollowItsPosition(UIZorbelPointBase&)"
  "Vantor::Utils::GetDistanceToStl(UIZorbelPointBase const&, Vantor::DataPolymorphism::IHasStlRepresentation const&, double)"
  "Vantor::Utils::RelinkToClosestObjects(std::vector<UIZorbelPointBase*, std::allocator<UIZorbelPointBase*> > const&, std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*, std::allocator<Vantor::DataPolymorphism::IHasStlRepresentation*> > const&, double)")
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " f "${found}")
  string(REPLACE ";" "\n  " e "${expected}")
  message(FATAL_ERROR "exported symbols of ${LIBRARY}:\n  ${f}\nexpected exactly:\n  ${e}")
endif()
message(STATUS "exports of ${LIBRARY} are exactly the expected ones")
