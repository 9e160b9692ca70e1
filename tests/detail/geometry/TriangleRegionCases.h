#pragma once
// Inputs that reach every branch of the point-to-triangle region method, and its degenerate
// fallback, with the bit-exact squared distance each branch gives and the feature it stands for.

#include <optional>

#include "MeshQueries/detail/geometry/TriangleClosestPoint.h"

namespace TriangleRegions {

using MeshQueries::detail::Point3;
using MeshQueries::detail::TriangleFeature;

struct RegionCase {
    const char* region;
    Point3 p, v0, v1, v2;
    double expected;  // the squared distance, to the last bit
    std::optional<TriangleFeature> feature;  // what the branch stands for; empty for the degenerate ones
};

// Every branch of the region method, and the degenerate fallback, on integer corners and points with
// many significant bits. The expected values were computed apart from this code, with each formula
// in its fixed operation order. Most of these inputs give a different last bit under a reordered
// formula (for instance c - b0*b0/a00 in place of b0*(-b0/a00) + c) or a fused multiply-add, so
// the comparison is exact: such a change would reorder ties between equally close triangles.
inline const RegionCase kRegionCases[] = {
    {"s+t<=det, s<0, t<0, b0<0: at1", {0x1.46c8f299c1fb6p+8, -0x1.14d0d11e7a363p+8, -0x1.80856bb872fa0p+5}, {-170, -215, -123}, {88, -247, -293}, {-239, -221, -102}, 0x1.cc8c4f9781c90p+16, TriangleFeature::Vertex1},
    {"s+t<=det, s<0, t<0, b0<0: on01", {0x1.8213720000000p+7, 0x1.d1eb5a0000000p+7, -0x1.0204e60000000p+5}, {-18, 152, -115}, {268, 110, -48}, {-299, 144, -144}, 0x1.a829f6ccc5ad0p+13, TriangleFeature::Edge01},
    {"s+t<=det, s<0: at0", {-0x1.eba6a282ecc34p+6, -0x1.2cd7f1688efc6p+8, -0x1.667cadef40fdbp+8}, {-76, -53, -204}, {98, 185, -105}, {-132, 40, -182}, 0x1.55c575da1c445p+16, TriangleFeature::Vertex0},
    {"s+t<=det, s<0: at2", {0x1.8e81340000000p+3, 0x1.fa07200000000p+1, 0x1.45c2a00000000p+8}, {-154, 299, -289}, {-186, -65, -6}, {-87, -75, 275}, 0x1.2434bf6e209f0p+14, TriangleFeature::Vertex2},
    {"s+t<=det, s<0: on02", {-0x1.c2295e0000000p+7, -0x1.6fdad20000000p+7, 0x1.1fafc00000000p+6}, {-246, 81, 208}, {22, 130, 128}, {171, -282, -50}, 0x1.1d092901b7c41p+15, TriangleFeature::Edge20},
    {"s+t<=det, s>=0, t<0: at0", {0x1.2d1bff29c3958p+7, 0x1.7e1dabb7446e2p+8, 0x1.5c5bfb4074a74p+8}, {-193, 46, 282}, {18, -188, 161}, {-218, -85, -54}, 0x1.cbc7a337df8edp+17, TriangleFeature::Vertex0},
    {"s+t<=det, s>=0, t<0: at1", {-0x1.565ac40000000p+8, -0x1.4222620000000p+6, 0x1.6c8d860000000p+8}, {27, -58, -243}, {-251, 160, 177}, {41, 78, -299}, 0x1.8c021e59ab0c4p+16, TriangleFeature::Vertex1},
    {"s+t<=det, s>=0, t<0: on01", {-0x1.5d0e560000000p+6, 0x1.1be1be0000000p+5, -0x1.30a89e0000000p+8}, {42, 39, 146}, {88, 197, -221}, {-85, 299, 201}, 0x1.f21011e2f4dacp+15, TriangleFeature::Edge01},
    {"s+t<=det, s>=0, t>=0: Q", {0x1.f778880000000p+7, 0x1.9d21f80000000p+6, -0x1.f0d5b20000000p+6}, {-3, -19, 176}, {7, 200, -45}, {274, -28, -270}, 0x1.70468a7c28990p+13, TriangleFeature::Face},
    {"s+t>det, s<0: at0", {0x1.60069d1210c0cp+7, -0x1.9516c1eaf4b41p+7, 0x1.fa727e2002d68p+7}, {36, -128, 20}, {-253, 231, -221}, {-26, 18, 0}, 0x1.36c1bf7971be2p+16, TriangleFeature::Vertex0},
    {"s+t>det, s<0: at1", {0x1.317d13826fce4p+8, -0x1.5bafa69c79ae4p+6, -0x1.5db87844ccf72p+8}, {-251, 50, 91}, {168, 199, 46}, {-81, 137, 21}, 0x1.f67081d9ff20ap+17, TriangleFeature::Vertex1},
    {"s+t>det, s<0: at2", {0x1.5979ab03fa66ep+8, -0x1.1ee48163eb408p+8, -0x1.0d8d590701244p+7}, {1, 279, -114}, {-147, -117, 79}, {165, -174, -190}, 0x1.79db7c69498d8p+15, TriangleFeature::Vertex2},
    {"s+t>det, s<0: on02", {0x1.1085200000000p+7, -0x1.00b1b40000000p+5, -0x1.b396980000000p+5}, {164, -94, -256}, {-14, 213, 129}, {133, 26, -84}, 0x1.04a007c995288p+12, TriangleFeature::Edge20},
    {"s+t>det, s>=0, t<0: at0", {-0x1.4ddc4915b7fb0p+8, -0x1.5a761cc13643cp+8, -0x1.082df7bad3b1ap+8}, {-129, 181, 142}, {-102, 139, 189}, {34, 178, 286}, 0x1.d9cb4a3bfc436p+18, TriangleFeature::Vertex0},
    {"s+t>det, s>=0, t<0: at1", {-0x1.70df5cd10b8a8p+5, 0x1.4b7cb10f8b820p+7, 0x1.8e99189cca69ep+8}, {24, 256, -231}, {116, 42, 269}, {-3, -280, 198}, 0x1.c826ec621f3f8p+15, TriangleFeature::Vertex1},
    {"s+t>det, s>=0, t<0: at2", {0x1.869c8e0000000p+6, -0x1.606c880000000p+3, -0x1.ff67820000000p+7}, {-130, 166, 281}, {-16, 164, -14}, {65, 169, -88}, 0x1.e135fe149c5e8p+15, TriangleFeature::Vertex2},
    {"s+t>det, s>=0, t<0: on01", {-0x1.f381de9e84b64p+6, -0x1.4ed140d908ddbp+7, -0x1.f18d269c9ffe4p+6}, {-299, 219, 5}, {-55, -152, -16}, {299, -228, -44}, 0x1.011411af9f4b0p+14, TriangleFeature::Edge01},
    {"s+t>det, s>=0, t>=0: at1", {-0x1.6e4fb3e4214e6p+8, 0x1.e27cd9903b280p+1, -0x1.947c6614e92a0p+7}, {289, 101, 67}, {-198, -28, -23}, {92, -246, -161}, 0x1.e03416e405cc8p+15, TriangleFeature::Vertex1},
    {"s+t>det, s>=0, t>=0: at2", {-0x1.6033d6977fcf4p+6, -0x1.83e1f2bcdbdddp+8, 0x1.bb935354ce68cp+7}, {181, 253, 262}, {187, 106, -146}, {-63, -145, 235}, 0x1.d3241e9273278p+15, TriangleFeature::Vertex2},
    {"degenerate, inside an edge", {0x1.71e4d9b35890cp+7, -0x1.25eaa7e035018p+6, -0x1.fcadcee0bb1e2p+7}, {-48, 89, 256}, {-196, 287, -45}, {-344, 485, -346}, 0x1.1c6ea1eca2990p+18, std::nullopt},
    {"degenerate", {0x1.9f9fec0000000p+6, 0x1.d4c3540000000p+7, -0x1.44b3860000000p+8}, {163, 273, 176}, {162, 220, -106}, {161, 167, -388}, 0x1.876fc6c969e2bp+12, std::nullopt},
    {"s+t>det, s<0: Q", {0x1.2fcd54aed80e2p+8, 0x1.8f6be1ff2123ap+8, 0x1.714693894b6ccp+7}, {-247, 187, -193}, {238, -56, 258}, {13, 105, -59}, 0x1.5e4a9c27950b2p+17, TriangleFeature::Edge12},
    {"s+t>det, s>=0, t<0: Q", {0x1.15939fca85050p+5, 0x1.489c8c56b1680p+4, -0x1.11f572e957300p+8}, {10, -281, -108}, {126, -103, -207}, {150, -87, -262}, 0x1.860c1afa68840p+14, TriangleFeature::Edge12},
    {"s+t>det, s>=0, t>=0: Q", {0x1.095c7e2cd68f6p+8, -0x1.5d77d30a0b7dep+8, -0x1.737a4f80faab3p+8}, {10, -155, -208}, {251, -258, 105}, {163, -139, -285}, 0x1.e658dd558ec8ep+15, TriangleFeature::Edge12},
};

}  // namespace TriangleRegions
