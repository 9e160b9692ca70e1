/*
 * Checks RelinkToClosestObjects, which links each of several points to the nearest of the listed
 * candidates and puts the changes into one named undo step. A table runs the call on planes at
 * given heights and compares links, result, counters and the recorded actions, then undoes and
 * redoes the step. The single tests cover the translated name, repeated and null entries, refused
 * actions, candidates that are no host objects, the measuring order and failures. Several of them
 * clear the active document first, so that any access to the document would throw and show up.
 */
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTranslator>
#include <gtest/gtest.h>

#include "Platform/Host/Actions.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Utils/PointUtils.h"
#include "tests/Utils/PointTestScene.h"

namespace {

using Vantor::DataPolymorphism::IHasStlRepresentation;
using Vantor::Utils::RelinkToClosestObjects;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNone = -1;

// Meshes are flat planes at the given heights; points sit on the z axis. Candidates and links are
// indices into the meshes (kNone: no link).
struct RelinkCase {
    const char* name;
    std::vector<double> meshHeights;
    // The order matters: a tie goes to the candidate listed first, not to the one that comes first
    // in the document.
    std::vector<int> candidates;
    std::vector<float> pointHeights;
    std::vector<int> before;
    // Exclusive, and its sign is ignored. With NaN nothing is found, so linked points lose their
    // link.
    double bound;
    std::vector<int> after;
    // True when at least one point needs an action, even if that action only removes a link.
    bool result;
    std::vector<int> changedPoints;  // the points that get an action, in the order expected
};

// In the first row the point at 4 is 4 from plane 0 and 6 from plane 10, so it joins plane 0
// although both are within 6.5. In AlreadyLinkedPointsAreDropped the nearest planes are 0, 1 and 0
// and the links were 1, 1 and 0, so only point 0 gets an action. In
// RepeatedCandidateKeepsFirstOccurrence both planes are 1 away and mesh 1 is listed first, so the
// link moves from 0 to 1. With a bound of 0 even a point lying in the plane finds nothing.
const RelinkCase kRelinkCases[] = {
    {"EachPointToItsNearest", {0, 10}, {0, 1}, {1, 9, 4}, {kNone, kNone, kNone}, 6.5, {0, 1, 0}, true, {0, 1, 2}},
    {"NothingWithinBoundStaysUnlinked", {0, 10}, {0, 1}, {1, 5}, {kNone, kNone}, 3, {0, kNone}, true, {0}},
    {"LinkedPointWithNothingWithinBoundIsUnlinked", {0}, {0}, {1, 5}, {kNone, 0}, 3, {0, kNone}, true, {0, 1}},
    {"AlreadyLinkedPointsAreDropped", {0, 10}, {0, 1}, {1, 9, 2}, {1, 1, 0}, 3, {0, 1, 0}, true, {0}},
    {"EveryPointAlreadyLinked", {0, 10}, {0, 1}, {1, 9}, {0, 1}, 3, {0, 1}, false, {}},
    {"NothingLinkedAndNothingWithinBound", {0}, {0}, {5, 7}, {kNone, kNone}, 3, {kNone, kNone}, false, {}},
    {"NoCandidatesUnlinksLinkedPoints", {0, 10}, {}, {1, 9, 4}, {0, kNone, 1}, kInf, {kNone, kNone, kNone}, true, {0, 2}},
    {"NoCandidatesNothingLinked", {0}, {}, {1}, {kNone}, kInf, {kNone}, false, {}},
    {"TieGoesToFirstListed", {0, 10}, {1, 0}, {5}, {kNone}, kInf, {1}, true, {0}},
    {"TieGoesToFirstListedOtherOrder", {0, 10}, {0, 1}, {5}, {kNone}, kInf, {0}, true, {0}},
    {"RepeatedCandidateKeepsFirstOccurrence", {0, 0}, {1, 0, 1}, {1}, {0}, kInf, {1}, true, {0}},
    {"CandidateExactlyAtBoundIsOutside", {0}, {0}, {2}, {kNone}, 2.0, {kNone}, false, {}},
    {"CandidateJustInsideBound", {0}, {0}, {2}, {kNone}, 2.0001, {0}, true, {0}},
    {"NegativeBoundActsAsItsMagnitude", {0}, {0}, {2}, {kNone}, -2.0001, {0}, true, {0}},
    {"ZeroBoundFindsNothing", {0}, {0}, {0}, {0}, 0.0, {kNone}, true, {0}},
    {"InfiniteBoundReachesFarPoints", {0, 5000}, {0, 1}, {4000}, {kNone}, kInf, {1}, true, {0}},
    {"NotANumberBoundFindsNothing", {0}, {0}, {1}, {0}, std::nan(""), {kNone}, true, {0}},
};

void PrintTo(const RelinkCase& c, std::ostream* os) { *os << c.name; }

class RelinkCases : public ::testing::TestWithParam<RelinkCase> {};

TEST_P(RelinkCases, LinksAndActions) {
    const RelinkCase& c = GetParam();
    ozbl_test::Scene scene;
    std::vector<Vantor::MeshObject*> meshes;
    // The meshes come first, because the points' initial links refer to them.
    for (double h : c.meshHeights) meshes.push_back(scene.AddPlane(h));
    auto link = [&](int index) -> NAF::IObject* { return index == kNone ? nullptr : meshes[index]; };

    std::vector<UIZorbelPointBase*> points;
    for (std::size_t i = 0; i < c.pointHeights.size(); ++i) points.push_back(scene.AddPoint(c.pointHeights[i], link(c.before[i])));
    std::vector<IHasStlRepresentation*> candidates;
    for (int index : c.candidates) candidates.push_back(meshes[index]);

    // When nothing needs to change the document must not be consulted at all: without an active
    // document any access would throw.
    if (!c.result) Vantor::SetActiveDocument(nullptr);
    const auto allocationsBefore = NMF::IAction::GetAllocationCount();
    EXPECT_EQ(RelinkToClosestObjects(points, candidates, c.bound), c.result);

    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i]->GetFollowPositionObject(), link(c.after[i])) << "point " << i;
    }
    // Points whose link is already right must not even have an action made for them.
    EXPECT_EQ(NMF::IAction::GetAllocationCount() - allocationsBefore, c.changedPoints.size());
    EXPECT_EQ(scene.undo.GetPerformCount(), c.changedPoints.size());
    EXPECT_EQ(scene.undo.GetNumberOfOpenTransactions(), 0u);
    if (c.changedPoints.empty()) {
        // A call without changes must not leave an empty step for the user to undo.
        EXPECT_EQ(scene.undo.GetUndoCount(), 0u);
        return;
    }
    // One undo step, named through the translation, holding the actions in the order of the points.
    ASSERT_EQ(scene.undo.GetUndoCount(), 1u);
    EXPECT_EQ(scene.undo.GetUndoName(0), QObject::tr("Relink Points To Closest Object"));
    // No translator is installed here, so tr gives back the source text. Comparing with the
    // literal as well pins the wording itself.
    EXPECT_EQ(scene.undo.GetUndoName(0), QString("Relink Points To Closest Object"));
    const std::vector<const NMF::IAction*> actions = scene.undo.GetUndoStepActions(0);
    // Guards the indexing of changedPoints below.
    ASSERT_EQ(actions.size(), c.changedPoints.size());
    for (std::size_t k = 0; k < actions.size(); ++k) {
        const auto* change = dynamic_cast<const Vantor::Actions::ChangePointFollowPositionObject*>(actions[k]);
        ASSERT_NE(change, nullptr);
        const int p = c.changedPoints[k];
        // The actions are compared in order, so a relink that touched the right points in another
        // order would fail.
        EXPECT_EQ(&change->GetPoint(), points[p]) << "action " << k;
        EXPECT_EQ(change->GetTarget(), link(c.after[p])) << "action " << k;
    }

    // Undo restores every link at once; redo applies them again.
    ASSERT_TRUE(scene.undo.Undo());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i]->GetFollowPositionObject(), link(c.before[i]));
    ASSERT_TRUE(scene.undo.Redo());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i]->GetFollowPositionObject(), link(c.after[i]));
}

// The names must be unique and made of letters, digits and underscores, as GoogleTest builds the
// test names from them.
INSTANTIATE_TEST_SUITE_P(Relink, RelinkCases, ::testing::ValuesIn(kRelinkCases),
                         [](const ::testing::TestParamInfo<RelinkCase>& p) { return std::string(p.param.name); });

TEST(RelinkToClosestObjects, NoPointsNeverAsksForTheDocument) {
    ozbl_test::Scene scene;
    std::vector<IHasStlRepresentation*> candidates{scene.AddPlane(0)};
    Vantor::SetActiveDocument(nullptr);
    EXPECT_FALSE(RelinkToClosestObjects({}, candidates, kInf));
    // With both lists empty the answer is the same: without points there is nothing to change.
    EXPECT_FALSE(RelinkToClosestObjects({}, {}, kInf));
}

// Answers only the relink's name, asked in the QObject context with no disambiguation or count.
class RelinkNameTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        // The value -1 is what tr passes when no count is given. Any other context, text or count
        // falls through to the null string, which Qt takes as "not translated here".
        if (QByteArray(context) == "QObject" && QByteArray(sourceText) == "Relink Points To Closest Object" &&
            disambiguation == nullptr && n == -1) {
            return QStringLiteral("Points mit dem nächsten Objekt verknüpfen");
        }
        return QString();
    }
    // The base class reports a translator without loaded data as empty, and installTranslator
    // refuses an empty one.
    bool isEmpty() const override { return false; }
};

TEST(RelinkToClosestObjects, TransactionIsNamedThroughTheTranslation) {
    // QCoreApplication keeps a reference to argc and the argv pointer, so these locals are
    // declared before it and outlive it. The application itself is needed because tr looks up
    // translators only through an existing instance.
    int argc = 1;
    char name[] = "utils_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    RelinkNameTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

    ozbl_test::Scene scene;
    Vantor::MeshObject* mesh = scene.AddPlane(0);
    EXPECT_TRUE(RelinkToClosestObjects({scene.AddPoint(1)}, {mesh}, kInf));
    ASSERT_EQ(scene.undo.GetUndoCount(), 1u);
    EXPECT_EQ(scene.undo.GetUndoName(0), QStringLiteral("Points mit dem nächsten Objekt verknüpfen"));
    // The other tests expect the untranslated name, so the translator does not stay installed.
    QCoreApplication::removeTranslator(&translator);
}

TEST(RelinkToClosestObjects, SamePointListedTwiceGetsTwoEntries) {
    ozbl_test::Scene scene;
    Vantor::MeshObject* near = scene.AddPlane(0);
    UIZorbelPointBase* point = scene.AddPoint(1);
    // Both entries are compared with the link before either action runs, so both count as a
    // change. If each were judged right before its own action, the second would find the link
    // already set and be dropped.
    EXPECT_TRUE(RelinkToClosestObjects({point, point}, {near}, kInf));
    EXPECT_EQ(point->GetFollowPositionObject(), near);
    EXPECT_EQ(scene.undo.GetPerformCount(), 2u);
}

// The relink does not ask whether a point may change; the action refuses such points itself, and
// the relink still reports that it acted.
TEST(RelinkToClosestObjects, ResultIsTrueWhenEveryActionIsRefused) {
    ozbl_test::Scene scene;
    Vantor::MeshObject* mesh = scene.AddPlane(0);
    std::vector<UIZorbelPointBase*> points{scene.AddPoint(1), scene.AddPoint(2)};
    for (UIZorbelPointBase* p : points) p->SetAllowedToChangeFollowPosition(false);

    EXPECT_TRUE(RelinkToClosestObjects(points, {mesh}, kInf));
    // Counts the attempts, so refused actions are included; the undo count below shows that they
    // leave no step.
    EXPECT_EQ(scene.undo.GetPerformCount(), 2u);
    for (UIZorbelPointBase* p : points) EXPECT_EQ(p->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(scene.undo.GetUndoCount(), 0u);
    EXPECT_EQ(scene.undo.GetNumberOfOpenTransactions(), 0u);
    // Refused actions do not end up in the undo list, so they have to be destroyed by now. The
    // check is for zero itself, as the undo lists of earlier tests are gone with their scenes.
    EXPECT_EQ(NMF::IAction::GetLiveCount(), 0u);
}

// A candidate that gives a mesh but is no host object: its target is null, so a point that follows
// nothing needs no change, and one that follows something is unlinked.
class MeshOnlyCandidate : public IHasStlRepresentation {
public:
    explicit MeshOnlyCandidate(const Vantor::MeshObject& m) : mesh(m) {}
    Vantor::DataPolymorphism::StlRepresentation GetStlRepresentation() const override {
        // Logged at each request, so the log shows how often and in which order the meshes are
        // asked for.
        log.push_back(this);
        return mesh.GetStlRepresentation();
    }
    // Only borrowed: the scene's document owns the object, which therefore has to outlive the
    // candidate.
    const Vantor::MeshObject& mesh;
    // Shared by all instances to keep their requests in one sequence. It also outlives each test,
    // so a test that reads it must clear it first.
    inline static std::vector<const MeshOnlyCandidate*> log;
};

TEST(RelinkToClosestObjects, CandidateThatIsNoHostObjectGivesANullTarget) {
    ozbl_test::Scene scene;
    Vantor::MeshObject* far = scene.AddPlane(50);
    // The plane behind this candidate is a host object, but it is not in the list itself, so it
    // cannot become the target.
    MeshOnlyCandidate near(*scene.AddPlane(0));
    UIZorbelPointBase* free = scene.AddPoint(1);
    UIZorbelPointBase* linked = scene.AddPoint(1, far);

    // The points at 1 are 49 from far and 1 from near, so near wins for both. Its null target is
    // used as it is; the relink does not fall back to far. The free point already has a null link,
    // which leaves one action, for the linked point.
    EXPECT_TRUE(RelinkToClosestObjects({free, linked}, {far, &near}, kInf));
    EXPECT_EQ(free->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(linked->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(scene.undo.GetPerformCount(), 1u);
}

// Candidates form the outer loop, so all queries on one mesh run back to back.
TEST(RelinkToClosestObjects, MeasuresCandidateByCandidate) {
    ozbl_test::Scene scene;
    MeshOnlyCandidate first(*scene.AddPlane(0));
    MeshOnlyCandidate second(*scene.AddPlane(5));
    std::vector<UIZorbelPointBase*> points{scene.AddPoint(1), scene.AddPoint(2), scene.AddPoint(3)};
    MeshOnlyCandidate::log.clear();
    RelinkToClosestObjects(points, {&first, &second}, kInf);
    // One request for each pair, 2 candidates times 3 points. With the points as the outer loop,
    // first and second would alternate.
    const std::vector<const MeshOnlyCandidate*> expected{&first, &first, &first, &second, &second, &second};
    EXPECT_EQ(MeshOnlyCandidate::log, expected);
}

// Fails when its mesh is asked for, in the middle of the measuring.
class ThrowingCandidate : public IHasStlRepresentation {
public:
    Vantor::DataPolymorphism::StlRepresentation GetStlRepresentation() const override {
        throw std::runtime_error("mesh library failure");
    }
};

TEST(RelinkToClosestObjects, FailingDistanceQueryChangesNothing) {
    ozbl_test::Scene scene;
    Vantor::MeshObject* mesh = scene.AddPlane(0);
    Vantor::MeshObject* other = scene.AddPlane(9);
    UIZorbelPointBase* point = scene.AddPoint(1, other);
    ThrowingCandidate failing;
    // The plane at 0 is measured first and is nearer than the linked one, 1 against 8, so a change
    // is already due when the second candidate throws. The old link must survive, which requires
    // all measuring to end before the first action is performed.
    EXPECT_THROW(RelinkToClosestObjects({point}, {mesh, &failing}, kInf), std::runtime_error);
    EXPECT_EQ(point->GetFollowPositionObject(), other);
    EXPECT_EQ(scene.undo.GetPerformCount(), 0u);
    EXPECT_EQ(scene.undo.GetUndoCount(), 0u);
    EXPECT_EQ(scene.undo.GetNumberOfOpenTransactions(), 0u);
}

TEST(RelinkToClosestObjects, NullEntriesAreRefusedBeforeAnythingHappens) {
    ozbl_test::Scene scene;
    Vantor::MeshObject* mesh = scene.AddPlane(0);
    UIZorbelPointBase* point = scene.AddPoint(1);
    // A missing document shows up as std::logic_error, which does not satisfy the
    // std::invalid_argument expected below. The null check therefore has to come before any access
    // to the document.
    Vantor::SetActiveDocument(nullptr);
    // The null stands last in its list, behind a valid entry, so checking only the first entry
    // would not be enough.
    EXPECT_THROW(RelinkToClosestObjects({point, nullptr}, {mesh}, kInf), std::invalid_argument);
    EXPECT_THROW(RelinkToClosestObjects({point}, {mesh, nullptr}, kInf), std::invalid_argument);
    EXPECT_EQ(point->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(scene.undo.GetPerformCount(), 0u);
}

}  // namespace
