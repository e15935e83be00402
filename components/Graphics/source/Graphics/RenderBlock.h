#pragma once
#include "Base/Matrix.h"
#include "Graphics/Material.h"

#include <cstdint>
#include <span>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
struct SPassContext;
struct SVertexBufferResource;
struct SIndexBufferResource;
class CRenderBlockInstance;
class IRenderBlockType;
class CGenericRenderBlock;
class CDeformTable;

// One mesh piece with one material, drawn by its kind. The operations keep
// the order every kind follows; the defaults are the plain block's.
class IRenderBlock
{
public:
    virtual ~IRenderBlock() = default;
    virtual bool Read(NLibrary::CStream& stream)
    {
        (void)stream;
        return false;
    }
    virtual bool Write(NLibrary::CStream& stream)
    {
        (void)stream;
        return false;
    }
    virtual bool IsOpaque() const;
    virtual IRenderBlockType* GetType() const = 0;
    virtual bool CreateFromGeneric(const CGenericRenderBlock& generic)
    {
        (void)generic;
        return false;
    }
    virtual bool IsValid() const { return true; }
    virtual void SetModelExtent(float size, float lowestY)
    {
        (void)size;
        (void)lowestY;
    }
    virtual CDeformTable* GetDeformTable() const { return nullptr; }
    // The model-space vertex positions as the block was read (x, y, z in
    // turn), for the kinds that keep them: the vegetation kinds, whose
    // trunks are measured from them. Empty for the others.
    virtual std::span<const float> GetReadPositions() const { return {}; }
    virtual void Setup(SPassContext& context) = 0;
    virtual void SetupDepth(SPassContext& context) { Setup(context); }
    virtual void Draw(SPassContext& context, CRenderBlockInstance& instance) = 0;
    virtual void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) { Draw(context, instance); }
};

// The base of the kinds: a vertex buffer, an index buffer, a material with
// eight textures and a sort key. Both buffers are owned.
class CRenderBlock : public IRenderBlock
{
public:
    CRenderBlock() = default;
    CRenderBlock(const CRenderBlock&) = delete;
    CRenderBlock& operator=(const CRenderBlock&) = delete;
    ~CRenderBlock() override;

    virtual uint32_t GetVertexBytes() const;
    virtual uint32_t GetVertexCount() const;
    virtual uint32_t GetIndexCount() const;
    // Null when there is no buffer or no device behind it.
    virtual void* LockVertexBuffer();
    virtual void UnlockVertexBuffer();
    virtual void* LockIndexBuffer();
    virtual void UnlockIndexBuffer();
    virtual SVertexBufferResource* GetVertexBuffer(int stream) const
    {
        (void)stream;
        return m_vertexBuffer;
    }
    virtual SIndexBufferResource* GetIndexBuffer() const { return m_indexBuffer; }
    virtual bool GetStream(int stream, SVertexBufferResource*& buffer, uint32_t& stride,
                           uint32_t& offset) const
    {
        (void)stream;
        (void)buffer;
        (void)stride;
        (void)offset;
        return false;
    }
    // Where a vertex of stream 0 keeps its four blend weight bytes and its four
    // blend index bytes; false for kinds without skinning data.
    virtual bool GetBlendElements(uint32_t& weightsOffset, uint32_t& indicesOffset) const
    {
        (void)weightsOffset;
        (void)indicesOffset;
        return false;
    }
    virtual CMaterial& GetMaterial() { return m_material; }
    virtual void SetMaterial(const IMaterial& material) { m_material.CopyFrom(material); }
    virtual uint32_t GetSortKey() const { return m_sortKey; }
    virtual void SetSortKey(uint32_t key) { m_sortKey = key; }
    std::span<const float> GetReadPositions() const override { return m_readPositions; }

    // Static buffers of these arrays replace the block's (the old ones are
    // released); no vertices or no indices leave that slot empty.
    void ReplaceBuffers(const void* vertices, uint32_t stride, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t indexCount);

    // Read steps the kinds share. The version check reports the kind's word
    // ("Error: Wrong version number when reading an object of type %s.").
    bool ReadVersion(NLibrary::CStream& stream, const char* word);
    bool ReadMaterialAndSortKey(NLibrary::CStream& stream);
    // Fails on a short read; indices naming a vertex past vertexCount fail too
    // (pass the vertex count once the vertices are read, or UINT32_MAX).
    bool ReadIndexBuffer(NLibrary::CStream& stream, uint32_t vertexCount = UINT32_MAX);
    // Every index below the vertex count: false (with a message) otherwise.
    bool CheckIndices(const uint16_t* indices, uint32_t count, uint32_t vertexCount) const;

protected:
    uint32_t m_sortKey = 0;
    SVertexBufferResource* m_vertexBuffer = nullptr;
    SIndexBufferResource* m_indexBuffer = nullptr;
    CMaterial m_material;
    // Filled by the kinds that keep their positions (GetReadPositions).
    std::vector<float> m_readPositions;
};

// A static index buffer of the list; empty leaves the slot null.
void BuildIndexBufferFromList(const uint16_t* indices, uint32_t count, SIndexBufferResource*& slot);
// The three light-manager textures on stages a, b and c with their border
// addressing.
void BindShadowTextures(SPassContext& context, uint32_t a, uint32_t b, uint32_t c);
// World x view x projection with the camera's position taken out of the world
// translation and the view translation dropped: precise far from the origin.
CMatrix4f MakeCameraRelativeClipMatrix(const CMatrix4f& world, const float cameraPosition[3],
                                       const CMatrix4f& view, const CMatrix4f& projection);
// a without its translation, then m.
CMatrix4f MakeRotationOnlyProduct(const CMatrix4f& a, const CMatrix4f& m);

// One point light of the pass context: position, radius, colour and one
// unused float.
struct SPointLight
{
    float position[3];
    float radius;
    float colour[3];
    float unused;
};
// Up to four lights in list order as eight float4 registers: (x, y, z,
// 1/radius^2), (r, g, b, 0); the unused records are zero. Return the chosen count.
int SelectLightsForSphere(const SPointLight* lights, int count, const float centre[3], float radius,
                          float out[32]);
int SelectLightsForBox(const SPointLight* lights, int count, const float centre[3],
                       const float halfExtents[3], float out[32]);
// Upload targets of the selections.
constexpr uint32_t kPointLightVertexRegister = 230;
constexpr uint32_t kPointLightPixelRegister = 3;
void UploadLightsForSphere(SPassContext& context, const SPointLight* lights, int count, const float centre[3],
                           float radius);
void UploadLightsForBox(SPassContext& context, const SPointLight* lights, int count, const float centre[3],
                        const float halfExtents[3]);
void UploadLightsForBoxPixel(SPassContext& context, const SPointLight* lights, int count,
                             const float centre[3], const float halfExtents[3]);
} // namespace NGraphicsEngine
