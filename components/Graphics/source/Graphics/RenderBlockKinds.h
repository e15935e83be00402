#pragma once
// The built-in kinds of render block, each with its own classes. Kinds a
// system owns (the creatures, the terrain, the sky) register themselves.
#include "Graphics/RenderBlock.h"

#include <cstdint>

namespace NGraphicsEngine
{
class CRenderBlockFactory;

enum EBuiltInRenderBlockKind : int
{
    E_RB_BILLBOARD_FOLIAGE,
    E_RB_GENERAL,
    E_RB_FACADE,
    E_RB_SKINNED_GENERAL,
    E_RB_CAR_PAINT,
    E_RB_CAR_PAINT_SIMPLE,
    E_RB_WINDOW,
    E_RB_DEFORMABLE_WINDOW,
    E_RB_VEGETATION_BARK,
    E_RB_VEGETATION_FOLIAGE,
    E_RB_HALO,
    E_RB_ROAD,
    E_RB_WATER_SURFACE,
    E_RB_TEXT,
    E_RB_2D_TEX1,
    E_RB_2D_TEX2,
    E_RB_FONT,
    E_RB_LINE,
    E_RB_TRIANGLE,
    E_RB_OPEN,
    E_RB_TERVOK_MATE_DISPLAY,
    E_RB_DECAL_SKINNED,
    E_RB_DECAL_SIMPLE,
    E_RB_MERGED,
    E_RB_BOX,
    E_RB_BUILT_IN_COUNT
};

// The kind's single type object while the factory holds it, else null.
IRenderBlockType* GetBuiltInRenderBlockType(EBuiltInRenderBlockKind kind);
const char* GetBuiltInRenderBlockName(EBuiltInRenderBlockKind kind);

// Creates the built-in kinds in table order and registers them.
void RegisterBuiltInRenderBlockTypes(CRenderBlockFactory& factory);
} // namespace NGraphicsEngine
