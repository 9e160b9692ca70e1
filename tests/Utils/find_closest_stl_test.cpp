/*
 * Checks that FindClosestStlAndFollowItsPosition links a point to the nearest eligible mesh object
 * and does so through one undoable action. The tests build a Scene, which makes its document the
 * active one, fill it with flat planes and a point on the z axis, then read back the link, the
 * undo manager and the action counters. A table covers which object is chosen; the single tests
 * use objects that count, grow the document, throw or drop the active document when asked, to
 * reach the steps between measuring and performing. The action counters are static, so the tests
 * compare them with values taken just before the call.
 */
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Host/Actions.h"
#include "Utils/PointUtils.h"
#include "tests/Utils/PointTestScene.h"

namespace {

using Vantor::Utils::FindClosestStlAndFollowItsPosition;
// Means "no link" in a case's before and followed; the test turns it into a null pointer before it
// could be used as an index.
constexpr int kNone = -1;

// WithoutMesh objects are still visible, so it is the lack of a mesh alone that must rule them
// out.
enum class Kind { Visible, Hidden, WithoutMesh };

struct Candidate {
    double height;
    Kind kind = Kind::Visible;
};

// The document holds the candidates in this order, then the point on the z axis.
struct FollowCase {
    const char* name;
    std::vector<Candidate> objects;
    float pointHeight;
    // Both before and followed are indices into objects, or kNone.
    int before;
    int followed;
};

// The expected links put the bound at 3, exclusive: a point at 3 over a plane at 0 finds nothing,
// one at 2.999 does. In the first row the point at 1 is 9, 1 and 3 away from the planes, so index
// 1 wins. In the tie rows the point at 2 is 2 away from both planes and the earlier one wins,
// whichever of them is higher.
const FollowCase kFollowCases[] = {
    {"NearestVisibleMesh", {{10}, {0}, {4}}, 1, kNone, 1},
    {"TieGoesToLowerIndex", {{0}, {4}}, 2, kNone, 0},
    {"TieGoesToLowerIndexWhicheverHeight", {{4}, {0}}, 2, kNone, 0},
    {"ExactlyAtBoundIsOutside", {{0}}, 3, kNone, kNone},
    {"JustInsideBound", {{0}}, 2.999f, kNone, 0},
    {"BelowTheMeshCountsToo", {{0}}, -2.5f, kNone, 0},
    {"NothingWithinBoundUnlinks", {{0}}, 7, 0, kNone},
    {"NearerInvisibleMeshIsIgnored", {{0, Kind::Hidden}, {4}}, 1.5f, kNone, 1},
    {"OnlyInvisibleMeshes", {{0, Kind::Hidden}}, 1, 0, kNone},
    {"ObjectWithoutMeshIsSkipped", {{0, Kind::WithoutMesh}, {2}}, 0.5f, kNone, 1},
    {"AlreadyFollowingTheNearest", {{0}, {5}}, 1, 0, 0},
    {"EmptyDocument", {}, 1, kNone, kNone},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowCases : public ::testing::TestWithParam<FollowCase> {};

// Whatever it finds, the point gets exactly one undoable action of its own, outside any transaction.
TEST_P(FollowCases, PerformsOneActionOnTheNearest) {
    const FollowCase& c = GetParam();
    ozbl_test::Scene scene;
    std::vector<Vantor::MeshObject*> objects;
    for (const Candidate& o : c.objects) {
        Vantor::MeshObject* mesh = scene.AddPlane(o.height, o.kind != Kind::Hidden);
        // Released only after the object is in the document, so it keeps its place and the indices
        // of the case still fit.
        if (o.kind == Kind::WithoutMesh) mesh->ReleaseMesh();
        objects.push_back(mesh);
    }
    auto link = [&](int index) -> NAF::IObject* { return index == kNone ? nullptr : objects[index]; };
    UIZorbelPointBase* point = scene.AddPoint(c.pointHeight, link(c.before));
    // Taken after the setup, so that the difference covers the call alone.
    const auto allocationsBefore = NMF::IAction::GetAllocationCount();

    // True also when nothing lies within the bound: setting the link to null is an action too.
    EXPECT_TRUE(FindClosestStlAndFollowItsPosition(*point));
    EXPECT_EQ(point->GetFollowPositionObject(), link(c.followed));
    EXPECT_EQ(NMF::IAction::GetAllocationCount() - allocationsBefore, 1u);
    EXPECT_EQ(scene.undo.GetPerformCount(), 1u);
    // Asserted, not just expected, because the lines below read step 0.
    ASSERT_EQ(scene.undo.GetUndoCount(), 1u);
    EXPECT_EQ(scene.undo.GetUndoName(0), QString());
    const auto actions = scene.undo.GetUndoStepActions(0);
    ASSERT_EQ(actions.size(), 1u);
    const auto* change = dynamic_cast<const Vantor::Actions::ChangePointFollowPositionObject*>(actions[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(&change->GetPoint(), point);
    EXPECT_EQ(change->GetTarget(), link(c.followed));

    // In the AlreadyFollowingTheNearest row the link is the same before and after, yet there is
    // still one step to undo.
    ASSERT_TRUE(scene.undo.Undo());
    EXPECT_EQ(point->GetFollowPositionObject(), link(c.before));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Follow, FollowCases, ::testing::ValuesIn(kFollowCases),
                         [](const ::testing::TestParamInfo<FollowCase>& p) { return std::string(p.param.name); });

TEST(FindClosestStlAndFollowItsPosition, PointNotAllowedToChangeDoesNothing) {
    ozbl_test::Scene scene;
    // Only 1 away, so the point would follow this plane if it were allowed to change.
    Vantor::MeshObject* mesh = scene.AddPlane(0);
    UIZorbelPointBase* point = scene.AddPoint(1);
    point->SetAllowedToChangeFollowPosition(false);
    Vantor::SetActiveDocument(nullptr);  // any document access would now throw
    const auto allocationsBefore = NMF::IAction::GetAllocationCount();

    EXPECT_FALSE(FindClosestStlAndFollowItsPosition(*point));
    EXPECT_EQ(NMF::IAction::GetAllocationCount(), allocationsBefore);
    EXPECT_EQ(point->GetFollowPositionObject(), nullptr);
    EXPECT_NE(mesh, nullptr);
}

// Counts how often the visibility filter asks an object.
template <class Base>
class CountingVisibility : public Base {
public:
    using Base::Base;
    bool IsVisible() const override {
        ++asked;
        return Base::IsVisible();
    }
    // Mutable because IsVisible is const.
    mutable int asked = 0;
};

// A host object that is not a mesh object. Its default constructor lets CountingVisibility be made
// without arguments.
class PlainObject : public BaseObject {
public:
    PlainObject() : BaseObject(L"plain") {}
};

TEST(FindClosestStlAndFollowItsPosition, FilterIsAskedOnlyAboutMeshObjects) {
    ozbl_test::Scene scene;
    auto* plain = scene.AddObject(std::make_unique<CountingVisibility<PlainObject>>());
    auto* mesh = scene.AddObject(
        std::make_unique<CountingVisibility<Vantor::MeshObject>>(L"plane", ozbl_test::MakePlaneTriangle(0)));
    UIZorbelPointBase* point = scene.AddPoint(1);

    EXPECT_TRUE(FindClosestStlAndFollowItsPosition(*point));
    // Zero means that the kind of object is tested before its visibility; swapping the two tests
    // would ask this object as well.
    EXPECT_EQ(plain->asked, 0);
    EXPECT_EQ(mesh->asked, 1);
    EXPECT_EQ(point->GetFollowPositionObject(), mesh);
}

// Measuring a mesh may change the document; the walk reads the object count anew at every step,
// so an object added meanwhile is still considered.
class GrowingMeshObject : public Vantor::MeshObject {
public:
    GrowingMeshObject(Vantor::Document& d, double height)
        : Vantor::MeshObject(L"growing", ozbl_test::MakePlaneTriangle(height)), document(d) {}
    Vantor::DataPolymorphism::StlRepresentation GetStlRepresentation() const override {
        // The check for null limits this to one added object, however often the mesh is asked for.
        if (added == nullptr) added = document.Add(std::make_unique<Vantor::MeshObject>(L"added", ozbl_test::MakePlaneTriangle(0)));
        return Vantor::MeshObject::GetStlRepresentation();
    }
    Vantor::Document& document;
    mutable Vantor::MeshObject* added = nullptr;
};

TEST(FindClosestStlAndFollowItsPosition, ObjectCountIsReadAtEveryStep) {
    ozbl_test::Scene scene;
    UIZorbelPointBase* point = scene.AddPoint(1);
    // The point at 1 is 1.5 from this plane at 2.5 and 1 from the one added at 0. With a count
    // fixed at the start, the walk would end before the added object and the point would follow
    // this one.
    auto* growing = scene.AddObject(std::make_unique<GrowingMeshObject>(scene.document, 2.5));

    EXPECT_TRUE(FindClosestStlAndFollowItsPosition(*point));
    ASSERT_NE(growing->added, nullptr);
    EXPECT_EQ(point->GetFollowPositionObject(), growing->added);
}

class ThrowingMeshObject : public Vantor::MeshObject {
public:
    ThrowingMeshObject() : Vantor::MeshObject(L"failing", ozbl_test::MakePlaneTriangle(0)) {}
    Vantor::DataPolymorphism::StlRepresentation GetStlRepresentation() const override {
        throw std::runtime_error("mesh library failure");
    }
};

TEST(FindClosestStlAndFollowItsPosition, FailingDistanceQueryCreatesNoAction) {
    ozbl_test::Scene scene;
    // Comes first and lies within the bound, so a usable nearest mesh is already known when the
    // next object throws. It must not be followed all the same.
    scene.AddPlane(0);
    scene.AddObject(std::make_unique<ThrowingMeshObject>());
    UIZorbelPointBase* point = scene.AddPoint(1);
    const auto allocationsBefore = NMF::IAction::GetAllocationCount();

    EXPECT_THROW(FindClosestStlAndFollowItsPosition(*point), std::runtime_error);
    EXPECT_EQ(NMF::IAction::GetAllocationCount(), allocationsBefore);
    EXPECT_EQ(point->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(scene.undo.GetPerformCount(), 0u);
}

// A mesh object whose measuring makes the host drop its active document, so that fetching the
// undo manager fails after the action has been made.
class DocumentClosingMeshObject : public Vantor::MeshObject {
public:
    DocumentClosingMeshObject() : Vantor::MeshObject(L"closing", ozbl_test::MakePlaneTriangle(0)) {}
    Vantor::DataPolymorphism::StlRepresentation GetStlRepresentation() const override {
        Vantor::SetActiveDocument(nullptr);
        // The mesh is still handed out, so the measuring succeeds and the failure comes only
        // later.
        return Vantor::MeshObject::GetStlRepresentation();
    }
};

TEST(FindClosestStlAndFollowItsPosition, ActionIsFreedWhenTheUndoManagerCannotBeReached) {
    ozbl_test::Scene scene;
    scene.AddObject(std::make_unique<DocumentClosingMeshObject>());
    UIZorbelPointBase* point = scene.AddPoint(1);
    const auto allocationsBefore = NMF::IAction::GetAllocationCount();
    // The allocation count only tells that an action was made; the live count tells whether it was
    // destroyed again. One more allocation with an unchanged live count means made and freed.
    const auto liveBefore = NMF::IAction::GetLiveCount();

    EXPECT_THROW(FindClosestStlAndFollowItsPosition(*point), std::logic_error);
    EXPECT_EQ(NMF::IAction::GetAllocationCount() - allocationsBefore, 1u);
    EXPECT_EQ(NMF::IAction::GetLiveCount(), liveBefore);
    EXPECT_EQ(point->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(scene.undo.GetPerformCount(), 0u);
}

}  // namespace
