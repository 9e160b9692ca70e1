// The stand-in undo manager: transactions, undo and redo, refusals, and action storage.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Platform/Host/Document.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"

namespace {

using Vantor::Actions::ChangePointFollowPositionObject;

// Drives a document's undo manager with actions that link points to meshes, then checks the links,
// the recorded steps and the number of live actions after success, refusal, exceptions, undo and
// redo. Each test builds its own document with three points and three meshes; the raw pointers and
// the undo reference are valid only as long as that document. Link sends one action through the
// manager, and Links takes a snapshot to compare before and after. The last two tests check point
// positions in a mesh's frame and the active document, a global that has to be cleared again.
struct Fixture {
    Vantor::Document doc;
    std::vector<UIZorbelPointBase*> points;
    std::vector<Vantor::MeshObject*> meshes;
    NMF::Undo::UndoManager& undo = doc.GetUndoManager();
    Fixture() {
        for (int i = 0; i < 3; ++i) {
            points.push_back(doc.Add(std::make_unique<UIZorbelPointBase>(L"p", std::array<float, 3>{0, 0, 0})));
            meshes.push_back(doc.Add(std::make_unique<Vantor::MeshObject>(L"m", std::make_unique<MStlBase>())));
        }
    }
    // The new action is handed over to the manager, which also deletes it when it is refused, so
    // nothing is freed here. A null target removes the link; false means the action was refused.
    bool Link(int point, NAF::IObject* target) {
        return undo.Perform(new ChangePointFollowPositionObject(*points[point], target), nullptr);
    }
    std::vector<NAF::IObject*> Links() const {
        std::vector<NAF::IObject*> out;
        for (auto* p : points) out.push_back(p->GetFollowPositionObject());
        return out;
    }
};

TEST(UndoManager, TransactionOfSeveralActionsUndoesAndRedoesInOneStep) {
    Fixture f;
    f.Link(0, f.meshes[2]);
    const auto before = f.Links();
    {
        // The transaction closes when the scope is destroyed, so the block must end before the
        // steps are counted.
        NMF::Undo::ScopedTransactionBase scope(f.undo.BeginRawPtrTransaction("Relink", nullptr));
        EXPECT_TRUE(f.Link(0, f.meshes[0]));
        EXPECT_TRUE(f.Link(1, f.meshes[1]));
        EXPECT_TRUE(f.Link(2, f.meshes[0]));
        EXPECT_TRUE(f.Link(0, nullptr));  // the same point twice: undo must restore the first link
    }
    const auto after = f.Links();
    // Step 0 is the single link made before the transaction, step 1 the four links inside it.
    ASSERT_EQ(f.undo.GetUndoCount(), 2u);
    EXPECT_EQ(f.undo.GetUndoName(1), QString("Relink"));
    EXPECT_EQ(f.undo.GetUndoStepSize(1), 4u);
    EXPECT_EQ(f.undo.GetNumberOfOpenTransactions(), 0u);

    // The actions must be undone last to first. Point 0 went from mesh 2 to mesh 0 to null;
    // undoing in forward order would leave it at mesh 0 instead of mesh 2.
    ASSERT_TRUE(f.undo.Undo());
    EXPECT_EQ(f.Links(), before);
    ASSERT_TRUE(f.undo.Redo());
    EXPECT_EQ(f.Links(), after);
    ASSERT_TRUE(f.undo.Undo());
    ASSERT_TRUE(f.undo.Undo());
    EXPECT_EQ(f.Links(), (std::vector<NAF::IObject*>{nullptr, nullptr, nullptr}));
    // With no step left, Undo returns false and does not throw.
    EXPECT_FALSE(f.undo.Undo());
    EXPECT_EQ(f.undo.GetRedoCount(), 2u);
    f.Link(1, f.meshes[0]);  // a new action drops what could be redone
    EXPECT_FALSE(f.undo.CanRedo());
}

TEST(UndoManager, RefusedActionIsDeletedAndLeavesNoStep) {
    Fixture f;
    // The live count is not tied to this document, so it is compared with a value taken
    // beforehand.
    const auto live = NMF::IAction::GetLiveCount();
    f.points[0]->SetAllowedToChangeFollowPosition(false);
    EXPECT_FALSE(f.Link(0, f.meshes[0]));
    EXPECT_EQ(f.points[0]->GetFollowPositionObject(), nullptr);
    EXPECT_EQ(f.undo.GetUndoCount(), 0u);
    // Refused attempts are counted too.
    EXPECT_EQ(f.undo.GetPerformCount(), 1u);
    EXPECT_EQ(NMF::IAction::GetLiveCount(), live);
    EXPECT_FALSE(f.undo.Perform(nullptr, nullptr));
}

TEST(UndoManager, EmptyTransactionLeavesNoStep) {
    Fixture f;
    f.points[0]->SetAllowedToChangeFollowPosition(false);
    {
        NMF::Undo::ScopedTransactionBase scope(f.undo.BeginRawPtrTransaction("Nothing", nullptr));
        f.Link(0, f.meshes[0]);
    }
    EXPECT_EQ(f.undo.GetUndoCount(), 0u);
    EXPECT_EQ(f.undo.GetNumberOfOpenTransactions(), 0u);
}

TEST(UndoManager, InterruptedAndNestedTransactionsStayUndoable) {
    Fixture f;
    try {
        NMF::Undo::ScopedTransactionBase outer(f.undo.BeginRawPtrTransaction("Outer", nullptr));
        f.Link(0, f.meshes[0]);
        // The exception destroys inner before outer. The inner transaction adds its action to the
        // outer one, which leaves a single step with the outer name and 2 actions.
        NMF::Undo::ScopedTransactionBase inner(f.undo.BeginRawPtrTransaction("Inner", nullptr));
        f.Link(1, f.meshes[1]);
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(f.undo.GetUndoCount(), 1u);
    EXPECT_EQ(f.undo.GetUndoName(0), QString("Outer"));
    EXPECT_EQ(f.undo.GetUndoStepSize(0), 2u);
    f.undo.Undo();
    EXPECT_EQ(f.Links(), (std::vector<NAF::IObject*>{nullptr, nullptr, nullptr}));
}

TEST(UndoManager, ThrowingActionIsDeletedAndPropagates) {
    struct Throwing : Vantor::IActionAbstract {
        bool _Perform() override { throw std::runtime_error("refused loudly"); }
        void _Undo() override {}
        void _Redo() override {}
    };
    Fixture f;
    const auto allocations = NMF::IAction::GetAllocationCount();
    const auto live = NMF::IAction::GetLiveCount();
    EXPECT_THROW(f.undo.Perform(new Throwing, nullptr), std::runtime_error);
    // One more allocation shows that the action was counted when created; the unchanged live count
    // below shows that it was deleted.
    EXPECT_EQ(NMF::IAction::GetAllocationCount(), allocations + 1);
    EXPECT_EQ(NMF::IAction::GetLiveCount(), live);
    EXPECT_EQ(f.undo.GetUndoCount(), 0u);
}

TEST(UndoManager, UndoWhileATransactionIsOpenIsRefused) {
    Fixture f;
    // Gives Undo a step to work on, so that the throw comes from the open transaction and not from
    // an empty history.
    f.Link(0, f.meshes[0]);
    NMF::Undo::ScopedTransactionBase scope(f.undo.BeginRawPtrTransaction("Open", nullptr));
    EXPECT_THROW(f.undo.Undo(), std::logic_error);
}

TEST(Host, PointPositionInTheMeshFrame) {
    Vantor::MeshObject object(L"m", std::make_unique<MStlBase>());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values that are not finite must stay in their own coordinates. A plain matrix product
    // would spread them, since 0 * NaN is NaN, and y would no longer be 1.5.
    UIZorbelPointBase point(L"p", {nan, 1.5f, -std::numeric_limits<float>::infinity()});
    auto rep = object.GetStlRepresentation();
    EXPECT_EQ(rep.stl, object.GetMesh());
    auto p = point.GetPosition(rep.context);
    EXPECT_TRUE(std::isnan(p[0]));
    EXPECT_EQ(p[1], 1.5f);
    EXPECT_EQ(p[2], -std::numeric_limits<float>::infinity());

    Vantor::RigidTransform t;  // a quarter turn about z, then a shift
    t.rotation[0][0] = 0; t.rotation[0][1] = -1; t.rotation[1][0] = 1; t.rotation[1][1] = 0;
    t.translation[0] = 10;
    object.SetTransform(t);
    point.SetDocumentPosition({10, 2, 3});  // document (10,2,3) = R*(2,0,3) + (10,0,0)
    // The context applies the inverse transform: (10,2,3) minus the shift is (0,2,3), and turning
    // it back gives (2,0,3). A null context, as below, leaves document coordinates.
    EXPECT_EQ(point.GetPosition(object.GetStlRepresentation().context), (std::array<float, 3>{2, 0, 3}));
    EXPECT_EQ(point.GetPosition(nullptr), (std::array<float, 3>{10, 2, 3}));
}

TEST(Host, ActiveDocumentAndVisibilityFilter) {
    // Clears what an earlier test may have set, so the result does not depend on test order.
    Vantor::SetActiveDocument(nullptr);
    EXPECT_THROW(Vantor::GetActiveDocument(), std::logic_error);
    Fixture f;
    Vantor::SetActiveDocument(&f.doc);
    EXPECT_EQ(&Vantor::GetActiveDocument(), &f.doc);
    EXPECT_EQ(f.doc.GetObjectList().GetObjectAt(99), nullptr);
    f.meshes[1]->SetVisible(false);
    ObjectFilterVisible filter;
    EXPECT_TRUE(filter.IsAccepted(f.meshes[0]));
    EXPECT_FALSE(filter.IsAccepted(f.meshes[1]));
    EXPECT_FALSE(filter.IsAccepted(nullptr));
    // The document dies with the fixture, so the global pointer must be reset before it dangles.
    Vantor::SetActiveDocument(nullptr);
}

}  // namespace
