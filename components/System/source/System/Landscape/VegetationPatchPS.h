#pragma once
#include "System/Landscape/VegetationPatch.h"

#include <memory>

namespace NGraphicsEngine
{
class CCamera;
class CRenderBlockInstance;
class CTreeImpostorTopRB;
class CTreeImpostorTrunkRB;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// A 128 m cell of the impostor ring: the trees the tree cells would grow
// there, as camera-facing top and trunk cards.
class CVegetationPatchPS final : public CVegetationPatch
{
public:
    static constexpr int32_t kLevel = 7;
    static constexpr float kCellSize = 128.0f;
    static constexpr int32_t kCandidates = 32;

    CVegetationPatchPS();
    ~CVegetationPatchPS() override;
    CVegetationPatchPS(const CVegetationPatchPS&) = delete;
    CVegetationPatchPS& operator=(const CVegetationPatchPS&) = delete;

    // Only types with an impostor, and only while the impostor textures
    // are loaded.
    bool Place(const CVector3f& position, int32_t typeIndex, float angle) override;
    void Clear() override;
    void PrePlace(const CVector3f& origin) override;
    void PostPlace() override;

    // Both cards to the group pass when the camera sees the cell, and to
    // the shadow passes whose buffers hold it; whether it was drawn.
    bool Draw(const NGraphicsEngine::CCamera& camera);

    NGraphicsEngine::CTreeImpostorTopRB* GetTop() const { return m_top.get(); }
    NGraphicsEngine::CTreeImpostorTrunkRB* GetTrunk() const { return m_trunk.get(); }
    const CVector3f& GetOrigin() const { return m_origin; }
    // Trees given a card since the last PrePlace.
    int32_t placed = 0;

private:
    CVector3f m_origin = CVector3f(0.0f, 0.0f, 0.0f);
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_frame;
    std::unique_ptr<NGraphicsEngine::CTreeImpostorTrunkRB> m_trunk;
    std::unique_ptr<NGraphicsEngine::CTreeImpostorTopRB> m_top;
    NGraphicsEngine::CRenderBlockInstance* m_trunkInstance = nullptr;
    NGraphicsEngine::CRenderBlockInstance* m_topInstance = nullptr;
};
