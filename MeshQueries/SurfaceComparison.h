#pragma once
/// @file
/// The comparison of two mesh surfaces: Hausdorff bracket and distance statistics, both directions,
/// as `zorbel compare` prints them. Exported from the shared library.

#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The step a running comparison is in, for progress displays.
enum class ComparisonStage {
    HausdorffAB,   ///< bracketing h(A, B)
    HausdorffBA,   ///< bracketing h(B, A)
    StatisticsAB,  ///< sampling A's surface against B
    StatisticsBA,  ///< sampling B's surface against A
};

/// Options of CompareSurfaces.
struct SurfaceComparisonOptions {
    /// The largest gap of each Hausdorff bracket (see HausdorffOptions::tolerance); 0: the default.
    double tolerance = 0.0;
    /// Samples per square length unit for the statistics (see GetSurfaceDistanceStatistics); 0:
    /// a million samples over each surface.
    double samplesPerArea = 0.0;
    /// Called on the calling thread when a step starts, between the Hausdorff rounds and from time
    /// to time while a surface is sampled (the progress is zero-filled outside the rounds); may be
    /// empty. ProgressAnswer::Stop ends the call with OperationCancelled; an exception it throws
    /// leaves the call. A callback that returns nothing continues.
    ProgressCallback<ComparisonStage, const HausdorffProgress&> progress;
    /// Where B stands in A's frame (HausdorffOptions::bToA): both brackets and both directions'
    /// statistics compare A with B placed there. A sampled point of A is measured at its place in
    /// B's frame, one of B at its place in A's; each sampled distance is then off by at most the
    /// placement's rounding (HausdorffOptions::bToA). The identity gives today's answers.
    RigidTransform bToA;
};

/// Everything the comparison of A with B reports. Distances in the host's length unit.
struct SurfaceComparison {
    HausdorffDistance hausdorff;       ///< both directed brackets and the symmetric one
    SurfaceDistanceStatistics ab;      ///< dist(p, B) over A's surface
    SurfaceDistanceStatistics ba;      ///< dist(p, A) over B's surface
    /// The average symmetric surface distance: both surfaces' distance integrals over their total
    /// area, (ab.mean * ab.area + ba.mean * ba.area) / (ab.area + ba.area).
    double meanSymmetric = 0.0;
};

/// Compares the surfaces of A and B: GetHausdorffDistance, then GetSurfaceDistanceStatistics in
/// both directions (a sample on a triangle that the other mesh holds too, with the same integer
/// corners, is at distance exactly 0: identical surfaces give 0 for every figure), on the threads
/// of the caller's task arena; the result does not depend on them.
/// Same units, errors, cancellation and threading rules as those (std::invalid_argument for a null
/// mesh, a mesh without triangles or a negative or non-finite `samplesPerArea`, before any work).
OZBL_EXPORT SurfaceComparison CompareSurfaces(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                              const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                              const SurfaceComparisonOptions& options = {});

}  // namespace MeshQueries
