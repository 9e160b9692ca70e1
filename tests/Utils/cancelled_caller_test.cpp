// The three point operations called inside a cancelled task group (a host's Cancel button pressed
// while they run): the first build of a mesh's tree runs apart from the caller's group, so they
// answer exactly as anywhere else and never throw OperationCancelled.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "Platform/Host/MeshObject.h"
#include "Platform/Mesh/MUnit.h"
#include "Utils/PointUtils.h"
#include "tests/Utils/PointTestScene.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What the three operations answer in a document of two meshes built for the occasion: a bumpy
// sphere large enough to be built in parallel, and a plane below it.
std::string AnswersOfAFreshScene() {
    ozbl_test::Scene scene;
    auto* sphere = scene.AddObject(std::make_unique<Vantor::MeshObject>(
        L"sphere", MeshGen::ToMesh(MeshGen::BumpySphere(20000, 10.0f, 4), MUnit::GetIE())));
    auto* plane = scene.AddPlane(-12.0);
    UIZorbelPointBase* above = scene.AddPoint(12.5f);
    UIZorbelPointBase* below = scene.AddPoint(-11.9f);
    UIZorbelPointBase* follower = scene.AddPoint(11.0f);

    std::string answers;
    const std::optional<double> distance = Vantor::Utils::GetDistanceToStl(*above, *sphere, kInf);
    std::uint64_t bits = 0;
    if (distance) std::memcpy(&bits, &*distance, sizeof bits);
    answers += (distance ? std::to_string(bits) : "none") + ';';
    answers += Vantor::Utils::RelinkToClosestObjects({above, below}, {sphere, plane}, kInf) ? "relinked;" : "kept;";
    auto linkName = [&](const UIZorbelPointBase* p) {
        const NAF::IObject* o = p->GetFollowPositionObject();
        return std::string(o == sphere ? "sphere" : o == plane ? "plane" : "none") + ';';
    };
    answers += linkName(above) + linkName(below);
    answers += Vantor::Utils::FindClosestStlAndFollowItsPosition(*follower) ? "followed;" : "not followed;";
    answers += linkName(follower);
    return answers;
}

TEST(CancelledCaller, ThePointOperationsAnswerAsAnywhere) {
    const std::string expected = AnswersOfAFreshScene();
    tbb::task_group_context host;
    std::string answers;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            host.cancel_group_execution();
            answers = AnswersOfAFreshScene();
        },
        tbb::simple_partitioner(), host);
    EXPECT_EQ(answers, expected);
}

}  // namespace
