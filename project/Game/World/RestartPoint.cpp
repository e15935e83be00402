/*
 * Joins the restart point logic in CRestartPointBase to the game object and the render engine.
 * Loading, properties and saving are passed on to the base, and debug drawing reaches the engine
 * through a small adapter, so the base only sees an interface.
 */
#include "Game/World/RestartPoint.h"

#include "Base/Color.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/TerrainMap.h"

namespace
{
// Draws through the render engine's debug lines; the ground from the terrain map.
class CEngineRestartPointDraw final : public IRestartPointDebugDraw
{
public:
    explicit CEngineRestartPointDraw(NGraphicsEngine::CRenderEngine& engine) : m_engine(engine) {}
    void DrawLine(const CVector3f& from, const CVector3f& to, const CColor4f& color) override
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        // The colour is passed twice, once for each end, so the line has a single colour.
        m_engine.DebugDrawLine(from, to, rgba, rgba);
    }
    void DrawWireSphere(const CVector3f& center, float radius, const CColor4f& color) override
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        m_engine.DebugDrawSphere(center, radius, rgba);
    }
    bool GetTerrainHeight(float x, float z, float& height) override
    {
        // The height depends on x and z only, so y is passed as 0; the query always reports
        // success.
        height = ::GetTerrainHeight(CVector3f(x, 0.0f, z));
        return true;
    }

private:
    NGraphicsEngine::CRenderEngine& m_engine;
};
} // namespace

CRestartPoint::~CRestartPoint() = default;

void CRestartPoint::PostLoad()
{
    // Both parents have their own PostLoad, so each is called by name, the game object first.
    CGameObject::PostLoad();
    CRestartPointBase::PostLoad();
}

void CRestartPoint::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    CRestartPointBase::SetProperties(node);
}

void CRestartPoint::DebugRender(CRenderContext* context)
{
    (void)context;
    auto* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine)
        return;
    // The adapter only borrows the engine and lives for this one call.
    CEngineRestartPointDraw draw(*engine);
    CRestartPointBase::DebugRender(draw);
}

void CRestartPoint::SyncSaveId()
{
    const uint64_t id = GetObjectId();
    // The 64-bit object id is split into low and high halves: 0x0000000200000001 becomes 1 and 2.
    SetSaveId(uint32_t(id), uint32_t(id >> 32));
}

void CRestartPoint::SaveState(CSaveContainer& container)
{
    // The id is set again before each save and load, so the base works with the object's current
    // id.
    SyncSaveId();
    CRestartPointBase::SaveState(container);
}

void CRestartPoint::LoadState(CSaveContainer& container)
{
    SyncSaveId();
    CRestartPointBase::LoadState(container);
}
