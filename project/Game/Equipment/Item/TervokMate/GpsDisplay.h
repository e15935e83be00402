#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/RenderBlockInstance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class CRenderBlockTervokMateDisplay;
class CRenderPass;
class IRenderEngine;
class ITextureBase;
class IRenderPass;
} // namespace NGraphicsEngine

// One pool entry: a display block with its placement, handed to a pass for
// one frame. The instance's data are the entry's transforms.
struct SDisplayPoolEntry
{
    // world[0], world[1] by frame parity, then the previous frame's.
    NGraphicsEngine::SRenderInstanceData data;
    NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockTervokMateDisplay> block;

    SDisplayPoolEntry();
    ~SDisplayPoolEntry();
    SDisplayPoolEntry(const SDisplayPoolEntry&) = delete;
    SDisplayPoolEntry& operator=(const SDisplayPoolEntry&) = delete;
};

// The display blocks every quad of the device's screen is drawn with,
// reused every frame.
class CRenderBlockPool
{
public:
    static constexpr int32_t kCapacity = 512;
    // Two triangles clipped by four edges fit.
    static constexpr uint32_t kVerticesPerEntry = 48;

    CRenderBlockPool();
    virtual ~CRenderBlockPool();
    CRenderBlockPool(const CRenderBlockPool&) = delete;
    CRenderBlockPool& operator=(const CRenderBlockPool&) = delete;

    // The display's aspect, its x and y offsets and its scale.
    void Create(float d0, float d1, float d2, float d3);
    // The next entry with the current transform, or null when all are taken.
    SDisplayPoolEntry* Acquire();
    void Reset() { m_used = 0; }
    void SetTransform(const CMatrix4f& transform) { m_transform = transform; }
    int32_t GetUsedCount() const { return m_used; }
    bool IsCreated() const { return !m_entries.empty(); }

private:
    int32_t m_used = 0;
    CMatrix4f m_transform;
    std::vector<std::unique_ptr<SDisplayPoolEntry>> m_entries;
};

class IDisplayElement
{
public:
    virtual ~IDisplayElement() = default;
    // A filled entry of the pool, or null.
    virtual SDisplayPoolEntry* Draw(CRenderBlockPool& pool) = 0;
    virtual bool IsVisible() const = 0;
    virtual uint16_t GetLayer() const = 0;
};

// A flat, textured, tinted rectangle on the device's screen, whose visible
// part is the unit square.
class CImageQuad : public IDisplayElement
{
public:
    struct SVertex
    {
        float x, y, z;
        float colour;
        float u, v;
    };

    CImageQuad();

    // Nothing for a null name.
    void LoadTexture(const char* fileName, bool invertTextureY);
    void UpdateGeometry();
    void Animate(float dt);
    SDisplayPoolEntry* Draw(CRenderBlockPool& pool) override;
    bool IsVisible() const override { return clip ? onScreen : true; }
    uint16_t GetLayer() const override { return layer; }

    void SetPosition(float x, float y);
    void SetRotation(float angle);
    void SetOffset(float x, float y);
    void SetSize(float w, float h);
    void SetFade(float target, float rate)
    {
        fadeTarget = target;
        fadeRate = rate;
    }
    // The triangle's vertices clipped (when the quad clips) and written as
    // a fan to out; the count written.
    uint32_t EmitClippedTriangle(const SVertex triangle[3], SVertex* out) const;
    // Sutherland-Hodgman against a x + b y + d >= 0; the output count.
    static uint32_t ClipPolygonToPlane(const SVertex* in, uint32_t count, float a, float b, float d,
                                       SVertex* out);

    uint16_t layer = 0;
    uint8_t visible = 1;
    uint8_t clip = 1;
    std::shared_ptr<NGraphicsEngine::ITextureBase> texture;
    uint8_t textureSet = 0;
    CVector2f position{0.0f, 0.0f};
    float sine = 0.0f;
    float cosine = 1.0f;
    CVector2f offset{0.0f, 0.0f};
    float width = 1.0f;
    float height = 1.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t invertTextureY = 0;
    uint8_t pulsing = 0;
    float pulseSpeed = 1.0f;
    float pulsePhase = 0.0f;
    float fadeTarget = 0.0f;
    float fadeValue = 0.0f;
    float fadeRate = 0.0f;
    CVector2f corners[4];
    uint8_t onScreen = 0;
};

// The device's display context: the element list of the frame, the seven
// layer passes and the map window.
struct SGpsDisplay
{
    static constexpr int kLayerCount = 7;
    static constexpr int32_t kPassId = -89;
    static constexpr size_t kMaxElements = 512;

    void Init();
    // The layer passes, not added by the engine: they are children of the
    // hand-held pass given.
    void CreateLayerPasses(NGraphicsEngine::IRenderEngine& engine, NGraphicsEngine::IRenderPass* parent);
    void DestroyLayerPasses(NGraphicsEngine::IRenderEngine& engine);
    void BeginFrame();
    void SetTransform(const CMatrix4f& transform);
    // False (nothing appended) past 512 elements in a frame.
    bool Append(IDisplayElement* element);
    void DrawElements();
    // Map window coordinates of a world position on the screen.
    CVector2f WorldToScreen(float x, float z) const;

    std::array<NGraphicsEngine::CRenderPass*, kLayerCount> layerPasses{};
    NGraphicsEngine::IRenderPass* parentPass = nullptr;
    std::vector<IDisplayElement*> elements;
    std::vector<CRenderBlockPool*> pools;
    float mapLeft = 0.0f;
    float mapTop = 0.0f;
    float mapSize = 128.0f;
    float mapSize4 = 512.0f;
};
