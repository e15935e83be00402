#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVegetationSet;
struct SLeafType;
struct SVegetationType;
namespace NModelSystem
{
class CModelInstance;
}
namespace NGraphicsEngine
{
class CRenderPass;
class IRenderPass;
class IRenderEngine;
} // namespace NGraphicsEngine

// The passes vegetation draws with; null without a render engine.
struct SVegetationPasses
{
    NGraphicsEngine::CRenderPass* opaque = nullptr;
    NGraphicsEngine::CRenderPass* transparent = nullptr;
    NGraphicsEngine::CRenderPass* underwater = nullptr;
    NGraphicsEngine::CRenderPass* underwaterTransparent = nullptr;
    NGraphicsEngine::CRenderPass* shadow[2] = {nullptr, nullptr};
    NGraphicsEngine::CRenderPass* fins = nullptr;
    NGraphicsEngine::CRenderPass* grass = nullptr;
    NGraphicsEngine::CRenderPass* group = nullptr;
    // Who made each set: only that engine, still alive, may take them back.
    NGraphicsEngine::IRenderEngine* managerEngine = nullptr;
    NGraphicsEngine::IRenderEngine* initEngine = nullptr;
};
SVegetationPasses& GetVegetationPasses();

// A placed tree or bush: its colour and shadow instances of the type's
// model, its placement, and who wants to hear when it goes.
class CVegetationModel
{
public:
    class SHandler
    {
    public:
        virtual ~SHandler() = default;
        virtual void OnVegetationModelReleased(CVegetationModel& model) = 0;
    };

    static constexpr uint8_t kSmallModel = 0x01;
    static constexpr uint8_t kMaySway = 0x02;
    // Models lower than this are lit by the ground under them.
    static constexpr float kSmallModelHeight = 8.0f;

    CVegetationModel();
    ~CVegetationModel();
    CVegetationModel(const CVegetationModel&) = delete;
    CVegetationModel& operator=(const CVegetationModel&) = delete;

    // False, with a diagnostic when the type has no model, when it cannot be
    // built.
    bool Create(const CVegetationSet& set, const CVector3f& position, int32_t typeIndex, float angle);
    void SetTransform(const CVector3f& position, bool alignWithGround, float angle);
    void Submit(const float box[6], const CVector3f& camera, NGraphicsEngine::IRenderPass* colourPass,
                NGraphicsEngine::IRenderPass* transparentPass, float wind, float time, bool shadowsAllowed);
    void SubmitShadow(const float box[6], bool refresh);
    void UpdateSway(const CVector3f& camera, float wind, float time);
    void GetWorldBounds(CAABB& box) const;
    void AddHandler(SHandler* handler);
    void RemoveHandler(SHandler* handler);
    // Both instances go; every handler hears it, in order.
    void Release();

    // The bending strength at a distance: full to D0 / 2, none from D0 on.
    static float SwayStrength(float distance, float farDistance);

    const CMatrix4f& GetTransform() const { return m_transform; }
    const CVector3f& GetGroundNormal() const { return m_groundNormal; }
    const SLeafType* GetLeafType() const { return m_leafType; }
    const SVegetationType* GetType() const { return m_type; }
    NModelSystem::CModelInstance* GetInstance() const { return m_instance.get(); }
    NModelSystem::CModelInstance* GetShadowInstance() const { return m_shadowInstance.get(); }
    const std::vector<SHandler*>& GetHandlers() const { return m_handlers; }
    uint8_t GetFlags() const { return m_flags; }
    // A tree someone stands in keeps still: its sway bit goes while he is up.
    void SetFlags(uint8_t flags) { m_flags = flags; }

private:
    CMatrix4f m_transform;
    CVector3f m_groundNormal = CVector3f(0.0f, 1.0f, 0.0f);
    const SLeafType* m_leafType = nullptr;
    const SVegetationType* m_type = nullptr;
    std::unique_ptr<NModelSystem::CModelInstance> m_instance;
    std::unique_ptr<NModelSystem::CModelInstance> m_shadowInstance;
    std::vector<SHandler*> m_handlers;
    uint8_t m_flags = kMaySway;
};
