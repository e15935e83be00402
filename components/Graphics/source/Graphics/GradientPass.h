#pragma once
// The editor's backdrop: a vertical colour gradient over the whole screen,
// mid grey at the top and a warm light grey at the bottom. The render engine
// keeps it disabled; it draws only while its colour clear is on.
#include "Graphics/RenderPass.h"

#include <memory>

namespace NGraphicsEngine
{
struct SRenderObject;
class ITextureBase;

class CGradientPass : public CRenderPass
{
public:
    static constexpr int32_t kId = 6;

    CGradientPass();
    ~CGradientPass() override;

    // The quad, its white texture and the orthographic camera it is drawn
    // with; a second build replaces the quad.
    void Build();
    void Draw() override;
    bool IsBuilt() const { return m_built; }

    float topLeft[4] = {138 / 255.0f, 138 / 255.0f, 138 / 255.0f, 1.0f};
    float topRight[4] = {138 / 255.0f, 138 / 255.0f, 138 / 255.0f, 1.0f};
    float bottomLeft[4] = {212 / 255.0f, 208 / 255.0f, 200 / 255.0f, 1.0f};
    float bottomRight[4] = {212 / 255.0f, 208 / 255.0f, 200 / 255.0f, 1.0f};

private:
    void ReleaseQuad();

    std::unique_ptr<SRenderObject> m_quad;
    std::shared_ptr<ITextureBase> m_texture;
    bool m_built = false;
};
} // namespace NGraphicsEngine
