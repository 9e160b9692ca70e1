#pragma once
// Change notifications of a mesh. A callback attaches to one mesh, enables the events it wants and is
// told of each of them through OnStlEvent, on the thread that made the edit.

#include <cstdint>

class MStlBase;

enum class MStlCallBackEventID : int {
    GeometryChanged = 0,     // a vertex moved, or triangles were added or removed
    NameChanged = 1,         // the mesh was renamed
    AppearanceChanged = 2,   // a surface was recoloured, hidden or shown
    TopologyChanged = 8,     // triangles were added or removed
    SurfaceListChanged = 14, // surfaces were added or removed, or the mesh was cleared
};
inline constexpr int kMaxStlEventId = 31;

class MStlCallback {
public:
    virtual ~MStlCallback();  // detaches from the mesh, if still attached
    MStlCallback(const MStlCallback&) = delete;
    MStlCallback& operator=(const MStlCallback&) = delete;

    // Called for every enabled event. The default ignores it.
    virtual void OnStlEvent(MStlCallBackEventID event, MStlBase* mesh);

    MStlBase* GetAttachedMesh() const { return mesh; }
    bool IsEventEnabled(MStlCallBackEventID event) const {
        return (enabled >> static_cast<int>(event)) & 1u;
    }

protected:
    explicit MStlCallback(MStlBase* mesh);  // attaches when `mesh` is not null
    void _Initialise(MStlBase* mesh);       // attaches to `mesh` (detaching from any earlier one)
    void _EnableEvent(MStlCallBackEventID event);

private:
    friend class MStlBase;
    MStlBase* mesh = nullptr;
    std::uint32_t enabled = 0;
};
