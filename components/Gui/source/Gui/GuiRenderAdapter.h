#pragma once
#include "Base/Matrix.h"
#include "Framework/VRRenderAdapter.h"
#include "Gui/GuiPresentation.h"
#include "Kernel/VRTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRenderPassVireo;

namespace NGraphicsEngine
{
class IRenderBlockType;
class ITextureBase;
} // namespace NGraphicsEngine

namespace Vireo
{
class CElement;
}

// The game's render adapter: the kernel's apply hands it each running
// presentation, whose element list it turns into the engine's UI passes,
// blocks, lights and textures. UI coordinates are those of a 640 x 480
// design screen.
class CGuiRenderAdapter final : public Vireo::CRenderAdapter
{
public:
    static constexpr int kMaxStages = 8;

    CGuiRenderAdapter(Vireo::CKernel* kernel, void* renderContext);
    ~CGuiRenderAdapter() override;

    using Vireo::CRenderAdapter::SetAspectRatio;
    void SetAspectRatio(float ratio) { m_aspectRatio = ratio; }
    float GetAspectRatio() const { return m_aspectRatio; }
    void OnBeginApply() override;
    void OnApplyPresentation(Vireo::CPresentation* presentation) override;
    void OnEndApply() override {}
    // Update job: a model or image buffer is being deleted; its presentation
    // lets go of what was made from it in the next render job.
    void OnElementDestroyed(Vireo::CElement* element) override;
    // Moves the presentation's passes so that its highest takes the
    // priority; returns the priority less two per layer.
    int32_t RenumberLayerPasses(Vireo::CPresentation* presentation, int32_t top);
    // Presentations the last apply drew.
    int32_t GetAppliedCount() const { return m_applied; }

private:
    using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;

    void Layer(Vireo::CElement* layer);
    void Camera(Vireo::CElement* camera);
    void Light(Vireo::CElement* light);
    void Scene(Vireo::CElement* scene);
    void Model(Vireo::CElement* model);
    void Material(Vireo::CElement* material);
    void Image(Vireo::CElement* image);
    void Text(Vireo::CElement* text);
    void Submit();
    TexturePtr Texture(Vireo::CElement* image);
    TexturePtr TextureFromBuffer(Vireo::CElement* buffer, Vireo::CElement* image);
    CMatrix4f UvTransform(Vireo::CElement* image, uint8_t& mappingMode) const;

    CGuiPresentation* m_presentation = nullptr;
    float m_aspectRatio = 16.0f / 9.0f;
    Vireo::ELEMENTREF m_element = Vireo::ELEMENTREF(-1);
    CGuiPresentation::SModelRecord* m_model = nullptr;
    int32_t m_materialIndex = -1;
    int32_t m_stage = -1;
    int32_t m_depthWrite = 1;
    bool m_transparent = false;
    bool m_firstScene = true;
    int32_t m_designWidth = 640;
    int32_t m_designHeight = 480;
    // The pending material's images, in stage order.
    std::vector<TexturePtr> m_stages;
    uint8_t m_blendOperations[kMaxStages] = {};
    CRenderPassVireo* m_opaque = nullptr;
    CRenderPassVireo* m_transparentPass = nullptr;
    int32_t m_applied = 0;
    // The kind the adapter's blocks draw with.
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_blockType;
};
