#!/usr/bin/env bash
# The layering rule of the library's sources, checked by a plain scan of their #include lines:
# MeshQueries/detail/ is the lower layer. Its files include only MeshQueries/detail/, Platform/ and
# the small type headers of MeshQueries/ listed below, never the query interface above them nor
# Utils/ (apart from the export header). Prints every offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='MeshQueries/detail/|Platform/|MeshQueries/(IntegerUnit|TriangleFeature|ObjectTreeDefaultAccessor|M3DTriangleTree|SignMethod|OperationCancelled|Progress|RigidTransform)\.h"|Utils/Export\.h"'
status=0
while IFS= read -r line; do
  echo "check-layers: $line: MeshQueries/detail/ includes only MeshQueries/detail/, Platform/ and the small type headers" >&2
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' MeshQueries/detail | grep -vE "#[[:space:]]*include[[:space:]]*\"($allowed)" || true)
(( status == 0 )) && echo "check-layers: MeshQueries/detail/ includes only its own layer, Platform/ and the small type headers"
exit "$status"
