# Fails unless the dynamic symbols that LIBRARY defines are exactly the exported operations and
# closest-point queries.
# Run with: cmake -DNM=<nm> -DLIBRARY=<path> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)
set(expected
  "MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>::operator MStlBase*()"
  "MRegisteredHandle<MRegisteredID<MStlBase>, MStlBase>::operator MStlBase*() const"
  "MeshQueries::FindClosestPoint(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::array<float, 3ul> const&, double)"
  "MeshQueries::FindClosestPoints(NoxMesh::StlBase::Handle::StlConstImpl<NoxMesh::StlBase::Handle::StlBasePolicy> const&, std::span<std::array<float, 3ul> const, 18446744073709551615ul>, double, std::span<std::optional<MeshQueries::ClosestPoint>, 18446744073709551615ul>)"
  "MeshQueries::TriangleFeatureName(MeshQueries::TriangleFeature)"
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
