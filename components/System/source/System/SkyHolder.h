#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <memory>

struct SDayParameters;

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockSkyGradient;
class CRenderBlockFogGradient;
class IRenderBlockType;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// Owns the sky-gradient and fog-gradient blocks, their passes and their
// kinds, and feeds the blocks the hour, the clouds and the fog colour.
class CSkyHolder
{
public:
    static constexpr int32_t kSkyPassId = 43;
    static constexpr int32_t kFogPassId = 44;

    CSkyHolder();
    ~CSkyHolder();
    CSkyHolder(const CSkyHolder&) = delete;
    CSkyHolder& operator=(const CSkyHolder&) = delete;

    void SetEnabled(bool on);
    // Queues both blocks and writes their fields; without day parameters the
    // fog colour stays as it was.
    void Update(float hours, float overcast, const CVector3f& light, const SDayParameters* day);

    float GetFogAmount() const { return m_fogAmount; }
    NGraphicsEngine::CRenderBlockSkyGradient* GetSkyBlock() const { return m_skyBlock.get(); }
    NGraphicsEngine::CRenderBlockFogGradient* GetFogBlock() const { return m_fogBlock.get(); }
    NGraphicsEngine::CRenderPass* GetSkyPass() const { return m_skyPass; }
    NGraphicsEngine::CRenderPass* GetFogPass() const { return m_fogPass; }

private:
    void RegisterKinds();

    float m_fogAmount = 0.1f;
    // Kinds kept here when no factory takes them.
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownSkyType;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownFogType;
    NGraphicsEngine::IRenderBlockType* m_skyType = nullptr;
    NGraphicsEngine::IRenderBlockType* m_fogType = nullptr;
    NGraphicsEngine::CRenderPass* m_skyPass = nullptr;
    NGraphicsEngine::CRenderPass* m_fogPass = nullptr;
    // Shared so that a draw still in flight keeps them after we go.
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_skyMatrices;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_fogMatrices;
    NGraphicsEngine::CRenderBlockInstance* m_skyInstance = nullptr;
    NGraphicsEngine::CRenderBlockInstance* m_fogInstance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockSkyGradient> m_skyBlock;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFogGradient> m_fogBlock;
};
