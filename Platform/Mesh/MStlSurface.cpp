/*
 * Reads a surface's first triangle and walks a feature's surfaces by index, Begin and the
 * increment both using SkipHidden to settle on a surface to visit.
 */
#include "Platform/Mesh/MStlSurface.h"

#include "Platform/Mesh/MStlBase.h"

const DLIST_ELEMENT<MStlTriangle>* MStlSurface::GetFirstTriangle() const {
    mesh->ReadHook("GetFirstTriangle");
    return first;
}

MStlIteratorFeatureSurfaceConst MStlIteratorFeatureSurfaceConst::Begin(const MStlFeature* feature, bool includeHidden) {
    MStlIteratorFeatureSurfaceConst it(feature, 0, includeHidden);
    // Surface 0 may itself be hidden: with only surface 1 shown, the walk starts at 1; with none
    // shown, it equals End.
    it.SkipHidden();
    return it;
}

MStlIteratorFeatureSurfaceConst MStlIteratorFeatureSurfaceConst::End(const MStlFeature* feature, bool includeHidden) {
    return MStlIteratorFeatureSurfaceConst(feature, feature->surfaces.size(), includeHidden);
}

MStlIteratorFeatureSurfaceConst& MStlIteratorFeatureSurfaceConst::operator++() {
    ++index;
    SkipHidden();
    return *this;
}

void MStlIteratorFeatureSurfaceConst::SkipHidden() {
    if (includeHidden) return;
    while (index < feature->surfaces.size() && feature->surfaces[index]->IsHidden()) ++index;
}
