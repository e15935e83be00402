#include "Graphics/RenderBlockKinds.h"

#include "Base/Debug.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockHalo.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderBlockOpen.h"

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
    IRenderBlock* CreateRenderBlock() override
    {
        if (m_kind == E_RB_SKINNED_GENERAL)
            return new CRenderBlockSkinnedGeneral();
        return new CUnreadableRenderBlock(m_kind);
    }
    void Bind(SPassContext&) override {}

private:
    EBuiltInRenderBlockKind m_kind;
};
} // namespace

bool CRenderBlockSkinnedGeneral::Read(NLibrary::CStream&)
{
    DebugPrintf("Render blocks of kind %s cannot be read yet\n", "SkinnedGeneral");
    return false;
}

IRenderBlockType* GetBuiltInRenderBlockType(EBuiltInRenderBlockKind kind)
{
    // General, Open, Halo, Line and Triangle keep their own pointers, cleared when their types go.
    if (kind == E_RB_GENERAL)
        return GetGeneralRenderBlockType();
    if (kind == E_RB_OPEN)
        return GetOpenRenderBlockType();
    if (kind == E_RB_HALO)
        return GetHaloRenderBlockType();
    if (kind == E_RB_LINE)
        return GetLineRenderBlockType();
    if (kind == E_RB_TRIANGLE)
        return GetTriangleRenderBlockType();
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
        std::unique_ptr<IRenderBlockType> type;
        if (kind == E_RB_GENERAL)
            type = MakeGeneralRenderBlockType();
        else if (kind == E_RB_OPEN)
            type = MakeOpenRenderBlockType();
        else if (kind == E_RB_HALO)
            type = MakeHaloRenderBlockType();
        else if (kind == E_RB_LINE)
            type = MakeLineRenderBlockType();
        else if (kind == E_RB_TRIANGLE)
            type = MakeTriangleRenderBlockType();
        else
            type = std::make_unique<CBuiltInRenderBlockType>(kind);
        IRenderBlockType* raw = type.get();
        if (factory.RegisterType(std::move(type)))
            g_builtInTypes[i] = raw;
    }
}
} // namespace NGraphicsEngine
