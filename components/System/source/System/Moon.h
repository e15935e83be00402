#pragma once
// The moon: a textured quad on the sky, half a day behind the sun on a path
// of its own, turning red near the horizon.
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <memory>

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockOpen;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// A two-triangle "Open" block of the sky: six corners (x, y, z, u, v), white,
// with the texture; null without a factory or when the kind refuses it.
NGraphicsEngine::CRenderBlockOpen* MakeSkyQuadBlock(const float corners[6][5], const char* texture);
// A sky pass: added, disabled, no depth clear, depth writes off, depth test on.
NGraphicsEngine::CRenderPass* MakeSkyBodyPass(int32_t id);

class CMoon
{
public:
    static constexpr int32_t kPassId = 42;
    static constexpr const char* kTextureName = "Atmosphere\\moon_full_dif.dds";

    CMoon();
    virtual ~CMoon();
    CMoon(const CMoon&) = delete;
    CMoon& operator=(const CMoon&) = delete;

    void Update(float hours, const CVector3f& camera);
    void SetEnabled(bool on);

    // The direction the moonlight travels.
    CVector3f moonDirection{0.0f, -1.0f, 0.0f};

    const CMatrix4f& GetFrame() const { return m_frame; }
    const float* GetColour() const;
    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }
    // The tint for the moon's height: red low on the horizon.
    static void ColourForHeight(float y, float out[4]);

private:
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    NGraphicsEngine::CRenderBlockOpen* m_block = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrices;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    CMatrix4f m_frame;
    float m_colour[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    bool m_drawnReported = false;
};
