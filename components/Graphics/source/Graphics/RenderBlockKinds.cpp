#include "Graphics/RenderBlockKinds.h"

#include "Base/Debug.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlock2DTex2.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockBark.h"
#include "Graphics/RenderBlockBillboard.h"
#include "Graphics/RenderBlockBox.h"
#include "Graphics/RenderBlockCarPaint.h"
#include "Graphics/RenderBlockCreature.h"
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
struct SBuiltInKind
{
    const char* name;
    bool opaque;
    uint32_t membership;
    uint32_t flags;
};

constexpr SBuiltInKind kBuiltInKinds[E_RB_BUILT_IN_COUNT] = {
    {"BillboardFoliage", true, 3, 0},
    {"General", true, 3, 0},
    {"Facade", true, 2, 0},
    {"SkinnedGeneral", true, 3, kRenderFlagSkinning},
    {"CarPaint", true, 3, kRenderFlagLitDeformation | kRenderFlagDeformation},
    {"CarPaintSimple", true, 3, kRenderFlagTwoTonePaint},
    {"Window", false, 2, 0},
    {"DeformableWindow", false, 2, kRenderFlagDeformation},
    {"VegetationBark", true, 3, 0},
    {"VegetationFoliage", true, 3, 0},
    {"Halo", false, 2, 0},
    {"Road", true, 2, 0},
    {"WaterSurface", false, 2, 0},
    {"Text", true, 2, 0},
    {"2DTex1", true, 2, 0},
    {"2DTex2", true, 2, 0},
    {"Font", true, 2, 0},
    {"Line", true, 2, 0},
    {"Triangle", true, 2, 0},
    {"Open", true, 2, 0},
    {"TervokMateDisplay", true, 2, 0},
    {"DecalSkinned", false, 2, 0},
    {"DecalSimple", false, 2, 0},
    {"Merged", true, 2, 0},
    {"Box", true, 2, 0},
    {"Creatures", false, 2, 0},
};

IRenderBlockType* g_builtInTypes[E_RB_BUILT_IN_COUNT] = {};

// A block of a kind whose reading is not built: it refuses every file.
class CUnreadableRenderBlock : public CRenderBlock
{
public:
    explicit CUnreadableRenderBlock(EBuiltInRenderBlockKind kind) : m_kind(kind) {}
    IRenderBlockType* GetType() const override { return g_builtInTypes[m_kind]; }
    bool Read(NLibrary::CStream&) override
    {
        DebugPrintf("Render blocks of kind %s cannot be read yet\n", kBuiltInKinds[m_kind].name);
        return false;
    }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

private:
    EBuiltInRenderBlockKind m_kind;
};

class CBuiltInRenderBlockType : public CRenderBlockType
{
public:
    explicit CBuiltInRenderBlockType(EBuiltInRenderBlockKind kind)
        : CRenderBlockType(kBuiltInKinds[kind].name), m_kind(kind)
    {
    }
    ~CBuiltInRenderBlockType() override
    {
        if (g_builtInTypes[m_kind] == this)
            g_builtInTypes[m_kind] = nullptr;
    }
    bool IsOpaque() const override { return kBuiltInKinds[m_kind].opaque; }
    uint32_t GetPassMembership() const override { return kBuiltInKinds[m_kind].membership; }
    uint32_t GetFlags() const override { return kBuiltInKinds[m_kind].flags; }
    using CRenderBlockType::CreateRenderBlock;
    IRenderBlock* CreateRenderBlock() override { return new CUnreadableRenderBlock(m_kind); }
    void Bind(SPassContext&) override {}

private:
    EBuiltInRenderBlockKind m_kind;
};
} // namespace

namespace
{
// Kinds with classes of their own: their maker, and their own pointer,
// cleared when their type goes.
struct SOwnKind
{
    EBuiltInRenderBlockKind kind;
    std::unique_ptr<IRenderBlockType> (*make)();
    IRenderBlockType* (*get)();
};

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
    {E_RB_CREATURES, MakeCreatureRenderBlockType,
     [] { return static_cast<IRenderBlockType*>(GetCreatureRenderBlockType()); }},
};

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
    if (const SOwnKind* own = FindOwnKind(kind))
        return own->get();
    return kind >= 0 && kind < E_RB_BUILT_IN_COUNT ? g_builtInTypes[kind] : nullptr;
}

const char* GetBuiltInRenderBlockName(EBuiltInRenderBlockKind kind)
{
    return kind >= 0 && kind < E_RB_BUILT_IN_COUNT ? kBuiltInKinds[kind].name : "";
}

void RegisterBuiltInRenderBlockTypes(CRenderBlockFactory& factory)
{
    for (int i = 0; i < E_RB_BUILT_IN_COUNT; ++i)
    {
        auto kind = EBuiltInRenderBlockKind(i);
        const SOwnKind* own = FindOwnKind(kind);
        std::unique_ptr<IRenderBlockType> type =
            own ? own->make() : std::make_unique<CBuiltInRenderBlockType>(kind);
        IRenderBlockType* raw = type.get();
        if (factory.RegisterType(std::move(type)))
            g_builtInTypes[i] = raw;
    }
}
} // namespace NGraphicsEngine
