/*
 * Makes the built-in render block types and finds each one again by its enum value. One table
 * pairs a kind with a function that creates its type object and a function that reads the pointer
 * kept by the kind's own source; a second table holds the names, indexed directly by the enum
 * value. Registration walks the enum, creates each type and moves it into the factory. No type
 * pointer is stored here, so a lookup gives whatever the kind's own getter holds at that moment,
 * which may be null.
 */
#include "Graphics/RenderBlockKinds.h"

#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlock2DTex2.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockBark.h"
#include "Graphics/RenderBlockBillboard.h"
#include "Graphics/RenderBlockBox.h"
#include "Graphics/RenderBlockCarPaint.h"
#include "Graphics/RenderBlockDecalSimple.h"
#include "Graphics/RenderBlockDecalSkinned.h"
#include "Graphics/RenderBlockDeformableWindow.h"
#include "Graphics/RenderBlockFacade.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderBlockFont.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockHalo.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderBlockMerged.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderBlockRoad.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderBlockTervokMateDisplay.h"
#include "Graphics/RenderBlockWindow.h"

#include <memory>

namespace NGraphicsEngine
{
namespace
{
// The kinds' names in table order.
constexpr const char* kBuiltInNames[E_RB_BUILT_IN_COUNT] = {
    "BillboardFoliage", "General", "Facade", "SkinnedGeneral", "CarPaint", "CarPaintSimple", "Window",
    "DeformableWindow", "VegetationBark", "VegetationFoliage", "Halo", "Road", "WaterSurface", "Text",
    "2DTex1", "2DTex2", "Font", "Line", "Triangle", "Open", "TervokMateDisplay", "DecalSkinned",
    "DecalSimple", "Merged", "Box",
};

// Every kind's maker, and its own pointer, cleared when its type goes.
struct SOwnKind
{
    // The search key. Rows need not follow the order of the enum, because FindOwnKind compares
    // this value and ignores the row's position.
    EBuiltInRenderBlockKind kind;
    // Gives the caller ownership of a new type object. Constructors such as those of Line, Merged
    // and Open also record the object as the current one of their kind, which is what get later
    // returns.
    std::unique_ptr<IRenderBlockType> (*make)();
    // A function and not a stored pointer: the table exists before the type objects do, and the
    // answer changes as they are created and destroyed.
    IRenderBlockType* (*get)();
};

// The kinds' getters return pointers to different classes, so each is wrapped in a lambda without
// captures, which converts to the single function pointer type of the get field. The conversion to
// the base class needs the full class definition, hence the header for each kind. A new kind needs
// an enum value before E_RB_BUILT_IN_COUNT, a name at the same index in kBuiltInNames, and a row
// here.
const SOwnKind kOwnKinds[] = {
    {E_RB_GENERAL, MakeGeneralRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetGeneralRenderBlockType()); }},
    {E_RB_SKINNED_GENERAL, MakeSkinnedGeneralRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetSkinnedGeneralRenderBlockType()); }},
    {E_RB_OPEN, MakeOpenRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetOpenRenderBlockType()); }},
    {E_RB_HALO, MakeHaloRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetHaloRenderBlockType()); }},
    {E_RB_LINE, MakeLineRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetLineRenderBlockType()); }},
    {E_RB_TRIANGLE, MakeTriangleRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetTriangleRenderBlockType()); }},
    {E_RB_ROAD, MakeRoadRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetRoadRenderBlockType()); }},
    {E_RB_WATER_SURFACE, MakeWaterRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetWaterRenderBlockType()); }},
    {E_RB_TEXT, Make3DTextRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(Get3DTextRenderBlockType()); }},
    {E_RB_2D_TEX1, Make2DTex1RenderBlockType,
     [] { return static_cast<IRenderBlockType*>(Get2DTex1RenderBlockType()); }},
    {E_RB_2D_TEX2, Make2DTex2RenderBlockType,
     [] { return static_cast<IRenderBlockType*>(Get2DTex2RenderBlockType()); }},
    {E_RB_MERGED, MakeMergedRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetMergedRenderBlockType()); }},
    {E_RB_FONT, MakeFontRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetFontRenderBlockType()); }},
    {E_RB_TERVOK_MATE_DISPLAY, MakeTervokMateDisplayRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetTervokMateDisplayRenderBlockType()); }},
    {E_RB_DEFORMABLE_WINDOW, MakeDeformableWindowRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetDeformableWindowRenderBlockType()); }},
    {E_RB_DECAL_SKINNED, MakeDecalSkinnedRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetDecalSkinnedRenderBlockType()); }},
    {E_RB_DECAL_SIMPLE, MakeDecalSimpleRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetDecalSimpleRenderBlockType()); }},
    {E_RB_BOX, MakeBoxRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetBoxRenderBlockType()); }},
    {E_RB_VEGETATION_BARK, MakeBarkRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetBarkRenderBlockType()); }},
    {E_RB_VEGETATION_FOLIAGE, MakeFoliageRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetFoliageRenderBlockType()); }},
    {E_RB_BILLBOARD_FOLIAGE, MakeBillboardFoliageRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetBillboardFoliageRenderBlockType()); }},
    {E_RB_FACADE, MakeFacadeRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetFacadeRenderBlockType()); }},
    {E_RB_CAR_PAINT, MakeCarPaintRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetCarPaintRenderBlockType()); }},
    {E_RB_CAR_PAINT_SIMPLE, MakeCarPaintSimpleRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetCarPaintSimpleRenderBlockType()); }},
    {E_RB_WINDOW, MakeWindowRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetWindowRenderBlockType()); }},
};

// Linear search that gives a pointer into the static table, so the result stays valid and must not
// be freed. A value without a row, such as E_RB_BUILT_IN_COUNT, gives null.
const SOwnKind* FindOwnKind(EBuiltInRenderBlockKind kind)
{
    for (const SOwnKind& own : kOwnKinds)
        if (own.kind == kind)
            return &own;
    return nullptr;
}
} // namespace

IRenderBlockType* GetBuiltInRenderBlockType(EBuiltInRenderBlockKind kind)
{
    const SOwnKind* own = FindOwnKind(kind);
    // Null has two sources: no row for the kind, or a row whose type object does not exist at
    // present.
    return own ? own->get() : nullptr;
}

const char* GetBuiltInRenderBlockName(EBuiltInRenderBlockKind kind)
{
    // The range is checked before indexing, so -1 or 25 gives an empty string and not a null
    // pointer. Index 17, for example, is E_RB_LINE and gives "Line".
    return kind >= 0 && kind < E_RB_BUILT_IN_COUNT ? kBuiltInNames[kind] : "";
}

void RegisterBuiltInRenderBlockTypes(CRenderBlockFactory& factory)
{
    // Counting through the enum, and not through kOwnKinds, makes the registration order
    // independent of how the rows are arranged: BillboardFoliage is registered first although its
    // row stands near the end.
    for (int i = 0; i < E_RB_BUILT_IN_COUNT; ++i)
        if (const SOwnKind* own = FindOwnKind(EBuiltInRenderBlockKind(i)))
            factory.RegisterType(own->make());
}
} // namespace NGraphicsEngine
