// Every edit of the stand-in mesh raises its events and clears the validity bits of its fields.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Platform/Mesh/MStlBase.h"

namespace {

using Ev = MStlCallBackEventID;

// Records every event it hears (all event identifiers enabled).
class Recorder : public MStlCallback {
public:
    // Attaches through the base class. Whatever the mesh raised before this point goes unheard.
    explicit Recorder(MStlBase* m) : MStlCallback(m) {
        for (Ev e : {Ev::GeometryChanged, Ev::NameChanged, Ev::AppearanceChanged, Ev::TopologyChanged,
                     Ev::SurfaceListChanged})
            _EnableEvent(e);
    }
    // Appends in order of delivery, so comparing heard with an expected vector checks order and
    // repeats as well.
    void OnStlEvent(MStlCallBackEventID event, MStlBase*) override { heard.push_back(event); }
    std::vector<Ev> heard;
};

// A mesh with two surfaces: the first holds one triangle, the second is empty.
struct Fixture {
    // Owns the records behind the raw pointers below, which are valid only while the mesh lives
    // and the record has not been removed from it.
    MStlBase mesh{L"m"};
    MStlSurface* full;
    MStlSurface* empty;
    MStlVertex* a;
    MStlVertex* b;
    MStlVertex* c;
    MStlBase::TriangleElement* triangle;
    Fixture() {
        full = mesh.AddSurface(L"full");
        empty = mesh.AddSurface(L"empty");
        a = mesh.AddVertex(0, 0, 0);
        b = mesh.AddVertex(10, 0, 0);
        c = mesh.AddVertex(0, 10, 0);
        triangle = mesh.AddTriangle(full, a, b, c);
    }
};

struct EditCase {
    const char* name;
    std::function<void(Fixture&)> edit;
    // In order of delivery. An empty list means that the edit must stay silent.
    std::vector<Ev> events;
    bool geometry, topology, appearance;  // fields whose bits the edit clears
};

TEST(MeshEdits, RaiseTheirEventsAndClearTheirValidityBits) {
    // RemoveFullSurface expects more than RemoveEmptySurface because triangles go with the
    // surface, which changes the geometry too. InvalidateGeometry clears its bit without raising
    // an event.
    const EditCase cases[] = {
        {"MoveVertex", [](Fixture& f) { f.mesh.MoveVertex(f.a, 1, 2, 3); }, {Ev::GeometryChanged}, true, false, false},
        {"AddTriangle", [](Fixture& f) { f.mesh.AddTriangle(f.empty, f.a, f.c, f.b); },
         {Ev::GeometryChanged, Ev::TopologyChanged}, true, true, false},
        {"RemoveTriangle", [](Fixture& f) { f.mesh.RemoveTriangle(f.full, f.triangle); },
         {Ev::GeometryChanged, Ev::TopologyChanged}, true, true, false},
        {"AddSurface", [](Fixture& f) { f.mesh.AddSurface(L"new"); }, {Ev::SurfaceListChanged}, false, true, false},
        {"RemoveEmptySurface", [](Fixture& f) { f.mesh.RemoveSurface(f.empty); }, {Ev::SurfaceListChanged}, false,
         true, false},
        {"RemoveFullSurface", [](Fixture& f) { f.mesh.RemoveSurface(f.full); },
         {Ev::GeometryChanged, Ev::TopologyChanged, Ev::SurfaceListChanged}, true, true, false},
        {"Clear", [](Fixture& f) { f.mesh.Clear(); },
         {Ev::GeometryChanged, Ev::TopologyChanged, Ev::SurfaceListChanged}, true, true, true},
        {"SetName", [](Fixture& f) { f.mesh.SetName(L"other"); }, {Ev::NameChanged}, false, false, true},
        {"SetSurfaceColour", [](Fixture& f) { f.mesh.SetSurfaceColour(f.full, 0x123456u); }, {Ev::AppearanceChanged},
         false, false, true},
        {"SetSurfaceHidden", [](Fixture& f) { f.mesh.SetSurfaceHidden(f.full, true); }, {Ev::AppearanceChanged},
         false, false, true},
        {"InvalidateGeometry", [](Fixture& f) { f.mesh.InvalidateField(ValidityField::Geometry); }, {}, true, false,
         false},
    };
    for (const EditCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Built anew for each case, since edits such as Clear destroy the records its pointers
        // refer to. The recorder follows it, so the set-up calls are not recorded.
        Fixture f;
        Recorder recorder(&f.mesh);
        // Null arguments leave the bits unattached; Register then ties each one to its field.
        MValidityBit geometry(nullptr, nullptr), topology(nullptr, nullptr), appearance(nullptr, nullptr);
        f.mesh.GetValidity().Register(geometry, ValidityField::Geometry, nullptr);
        f.mesh.GetValidity().Register(topology, ValidityField::Topology, L"topology");
        f.mesh.GetValidity().Register(appearance, ValidityField::Appearance, nullptr);
        // The bits have to start out valid, or a cleared bit afterwards would prove nothing about
        // the edit.
        for (MValidityBit* bit : {&geometry, &topology, &appearance}) bit->SetValidated();

        tc.edit(f);

        EXPECT_EQ(recorder.heard, tc.events);
        // A cleared bit reads false, so the negation is compared with "was cleared". Fields the
        // edit must leave alone are checked the same way.
        EXPECT_EQ(!geometry, tc.geometry);
        EXPECT_EQ(!topology, tc.topology);
        EXPECT_EQ(!appearance, tc.appearance);
        // The mesh and its properties both report a triangle count, and an edit that updated only
        // one of them would show here.
        EXPECT_EQ(f.mesh.GetNumberOfTriangles(), f.mesh.GetProperties().GetNumTriangles());
    }
}

TEST(MeshEdits, OnlyEnabledEventsAreDelivered) {
    struct GeometryOnly : MStlCallback {
        explicit GeometryOnly(MStlBase* m) : MStlCallback(m) { _EnableEvent(Ev::GeometryChanged); }
        void OnStlEvent(MStlCallBackEventID e, MStlBase*) override { heard.push_back(e); }
        std::vector<Ev> heard;
    };
    Fixture f;
    GeometryOnly listener(&f.mesh);
    // Clear raises three events, of which only GeometryChanged is enabled here; the NameChanged of
    // SetName is not enabled either.
    f.mesh.Clear();
    f.mesh.SetName(L"x");
    EXPECT_EQ(listener.heard, std::vector<Ev>{Ev::GeometryChanged});
}

TEST(MeshEdits, SharedVertexMovesEveryTriangleUsingIt) {
    Fixture f;
    // b is corner 1 in both (a, b, c) and (c, b, a), so the same corner index can be compared in
    // the two triangles.
    auto* second = f.mesh.AddTriangle(f.empty, f.c, f.b, f.a);
    f.mesh.MoveVertex(f.b, 7, 8, 9);
    EXPECT_EQ(f.triangle->GetData().GetVertexPtr(1), second->GetData().GetVertexPtr(1));
    EXPECT_EQ(second->GetData().GetVertex(1).y, 8);
}

TEST(MeshEdits, ListsKeepOrderAndCountsAfterRemoval) {
    Fixture f;
    // The list becomes triangle, t2, t3. Removing the middle element must link triangle straight
    // to t3 and leave the end of the list at t3.
    auto* t2 = f.mesh.AddTriangle(f.full, f.a, f.c, f.b);
    auto* t3 = f.mesh.AddTriangle(f.full, f.b, f.c, f.a);
    f.mesh.RemoveTriangle(f.full, t2);
    EXPECT_EQ(f.full->GetFirstTriangle(), f.triangle);
    EXPECT_EQ(f.triangle->GetNext(), t3);
    EXPECT_EQ(t3->GetNext(), nullptr);
    EXPECT_EQ(f.full->GetLastTriangle(), t3);
    EXPECT_EQ(f.full->GetNumberOfTriangles(), 2u);
    EXPECT_EQ(f.mesh.GetNumberOfTriangles(), 2u);
    // Takes its two remaining triangles with it, so the mesh is left with the empty surface only.
    f.mesh.RemoveSurface(f.full);
    EXPECT_EQ(f.mesh.GetNumberOfTriangles(), 0u);
    EXPECT_EQ(f.mesh.GetProperties().GetNumSurfaces(), 1u);
}

TEST(MeshEdits, ForeignRecordsAreRejected) {
    // Both fixtures have identical contents, so a rejection has to come from ownership and not
    // from values.
    Fixture f, other;
    EXPECT_THROW(f.mesh.MoveVertex(other.a, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(f.mesh.AddTriangle(other.full, f.a, f.b, f.c), std::invalid_argument);
    EXPECT_THROW(f.mesh.AddTriangle(f.full, f.a, other.b, f.c), std::invalid_argument);
    // Here the triangle belongs to the right mesh but to its other surface.
    EXPECT_THROW(f.mesh.RemoveTriangle(f.empty, f.triangle), std::invalid_argument);
    EXPECT_THROW(f.mesh.RemoveTriangle(f.full, other.triangle), std::invalid_argument);
    EXPECT_THROW(f.mesh.RemoveSurface(other.full), std::invalid_argument);
    // Still the one triangle from the fixture: the rejected additions and removals left the count
    // alone.
    EXPECT_EQ(f.mesh.GetNumberOfTriangles(), 1u);
}

TEST(MeshEdits, SurfaceIteratorSkipsHiddenOnlyWhenAsked) {
    Fixture f;
    f.mesh.SetSurfaceHidden(f.full, true);
    auto count = [&](bool includeHidden) {
        int n = 0;
        for (auto it = MStlIteratorFeatureSurfaceConst::Begin(f.mesh.GetFeature(), includeHidden);
             it != MStlIteratorFeatureSurfaceConst::End(f.mesh.GetFeature(), includeHidden); ++it)
            ++n;
        return n;
    };
    EXPECT_EQ(count(true), 2);
    // Being hidden is what excludes a surface; the one without triangles is still counted.
    EXPECT_EQ(count(false), 1);
}

TEST(MeshEdits, CallbackMayDetachOthersAndItselfDuringDelivery) {
    Fixture f;
    std::unique_ptr<Recorder> victim;
    struct Killer : MStlCallback {
        // Keeps a reference to the test's pointer, which is still null when the killer is built
        // and is filled afterwards.
        Killer(MStlBase* m, std::unique_ptr<Recorder>& v) : MStlCallback(m), victim(v) { _EnableEvent(Ev::NameChanged); }
        void OnStlEvent(MStlCallBackEventID, MStlBase*) override {
            victim.reset();
            // Detaches the killer in the middle of its own callback. The object itself lives on,
            // so calls can still be incremented.
            _Initialise(nullptr);
            ++calls;
        }
        std::unique_ptr<Recorder>& victim;
        int calls = 0;
    };
    // The killer comes first: it destroys the victim before the victim's turn and detaches itself;
    // the callback after both still hears the event.
    Killer first(&f.mesh, victim);
    victim = std::make_unique<Recorder>(&f.mesh);
    auto late = std::make_unique<Recorder>(&f.mesh);
    f.mesh.SetName(L"x");
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.GetAttachedMesh(), nullptr);
    EXPECT_EQ(late->heard, std::vector<Ev>{Ev::NameChanged});
    // Three callbacks were attached; the victim is destroyed and the killer detached, which leaves
    // late.
    EXPECT_EQ(f.mesh.GetNumberOfCallbacks(), 1u);
    // A second event confirms that the detached killer is no longer called.
    f.mesh.SetName(L"y");
    EXPECT_EQ(first.calls, 1);
}

}  // namespace
