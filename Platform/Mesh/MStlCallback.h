#pragma once
/// @file
/// Change notifications of a mesh. A callback attaches to one mesh, enables the events it wants and
/// is told of each of them through OnStlEvent, on the thread that made the edit. Attach, detach and
/// enable on a thread that does not edit the mesh at the same time.

#include <cstdint>

class MStlBase;

/// The events a mesh reports to its callbacks.
enum class MStlCallBackEventID : int {
    GeometryChanged = 0,     ///< a vertex moved, or triangles were added or removed
    NameChanged = 1,         ///< the mesh was renamed
    AppearanceChanged = 2,   ///< a surface was recoloured, hidden or shown
    TopologyChanged = 8,     ///< triangles were added or removed
    SurfaceListChanged = 14, ///< surfaces were added or removed, or the mesh was cleared
};
/// The largest event identifier a callback can enable.
inline constexpr int kMaxStlEventId = 31;

/// Base of the objects that hear of a mesh's changes.
class MStlCallback {
public:
    /// Detaches from the mesh, if still attached.
    virtual ~MStlCallback();
    MStlCallback(const MStlCallback&) = delete;
    MStlCallback& operator=(const MStlCallback&) = delete;

    /// Called for every enabled event, on the editing thread, after the validity bits were
    /// cleared. The default ignores it. An exception propagates out of the edit.
    virtual void OnStlEvent(MStlCallBackEventID event, MStlBase* mesh);

    /// The mesh attached to; null when none, or once that mesh is destroyed.
    MStlBase* GetAttachedMesh() const { return mesh; }
    /// Whether `event` is enabled.
    bool IsEventEnabled(MStlCallBackEventID event) const {
        return (enabled >> static_cast<int>(event)) & 1u;
    }

protected:
    /// Attaches to `mesh` when it is not null. Throws std::bad_alloc.
    explicit MStlCallback(MStlBase* mesh);
    /// Attaches to `mesh` (detaching from any earlier one).
    void _Initialise(MStlBase* mesh);
    /// Enables `event`. Throws std::invalid_argument for an identifier above kMaxStlEventId.
    void _EnableEvent(MStlCallBackEventID event);

private:
    friend class MStlBase;
    MStlBase* mesh = nullptr;
    std::uint32_t enabled = 0;
};
