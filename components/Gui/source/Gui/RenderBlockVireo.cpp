/*
 * Turns model buffer bytes into vertex and index subsets and draws each subset as an indexed
 * triangle list. ParseVireoModelData fills the subsets, a CRenderBlockVireo uploads one of them,
 * and at draw time the type's Bind sets what blocks share before Draw adds the object's material,
 * transforms and colours. Draw sets neither shaders nor vertex declaration, so Bind has to come
 * first on the same device context. Blocks reach their type, and through it the white fallback
 * texture, by a single file-wide pointer.
 */
#include "Gui/RenderBlockVireo.h"

#include "Base/Debug.h"
#include "Graphics/PassContext.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cstring>

namespace
{
// Not owned: the first type constructed puts itself here and its destructor takes it out again.
// While it is null, GetType gives null and the UI pass skips the block.
CRenderBlockVireo::CRenderBlockVireoType* g_vireoType = nullptr;

// Vertex registers of the draw.
constexpr uint32_t kRegViewProjection = 0;
constexpr uint32_t kRegView = 4;
constexpr uint32_t kRegWorld = 8;
// Four stages of four registers each fill 30 to 45, so the colours start right behind them at 46.
// A fifth stage would overwrite the colours unless they move too.
constexpr uint32_t kRegStageTransforms = 30;
constexpr uint32_t kRegColours = 46;

// Per stage blend operation: how the stage's texel joins what came before.
constexpr float kCombine[7][4] = {{0, 1, 0, 0}, {0, 0, 1, 0},     {1, 0, 1, 0}, {2, 0, 1, 0},
                                  {4, 0, 1, 0}, {1, 0, 1, -0.5f}, {-1, 0, 1, 0}};

// Blend factors by the material's blend mode; modes past the table blend as 0.
constexpr uint32_t kBlend[7][2] = {
    {NPlatform::D3DBLEND_SRCALPHA, NPlatform::D3DBLEND_INVSRCALPHA},
    {NPlatform::D3DBLEND_SRCALPHA, NPlatform::D3DBLEND_ONE},
    {NPlatform::D3DBLEND_SRCALPHA, NPlatform::D3DBLEND_SRCCOLOR},
    {NPlatform::D3DBLEND_DESTCOLOR, NPlatform::D3DBLEND_SRCALPHA},
    {NPlatform::D3DBLEND_ONE, NPlatform::D3DBLEND_SRCALPHA},
    {NPlatform::D3DBLEND_INVDESTCOLOR, NPlatform::D3DBLEND_SRCALPHA},
    {NPlatform::D3DBLEND_DESTCOLOR, NPlatform::D3DBLEND_SRCCOLOR},
};

// Indexed with the low two bits of a stage's address mode, so its size has to stay four.
constexpr uint32_t kAddress[4] = {NPlatform::D3DTADDRESS_WRAP, NPlatform::D3DTADDRESS_MIRROR,
                                  NPlatform::D3DTADDRESS_CLAMP, NPlatform::D3DTADDRESS_BORDER};

// A forward cursor over borrowed bytes. m_at never passes m_size, which keeps the unsigned
// subtractions in U32 and Left from wrapping.
class CModelDataReader
{
public:
    CModelDataReader(const uint8_t* data, size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian)
    {
    }

    bool U32(uint32_t& value)
    {
        // A failed read leaves both the value and the cursor as they were.
        if (m_size - m_at < 4)
            return false;
        const uint8_t* p = m_data + m_at;
        // Putting the number together byte by byte makes the result independent of the host's byte
        // order and of alignment. The bytes 00 00 01 02 give 258 as big endian and 0x02010000 as
        // little endian.
        value = m_bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                            : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        m_at += 4;
        return true;
    }

    bool Float(float& value)
    {
        uint32_t bits = 0;
        if (!U32(bits))
            return false;
        // The byte order is settled on the integer first; copying the bits then avoids reading a
        // uint32_t through a float pointer, which the language does not allow.
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }

    size_t Left() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_bigEndian;
};

// Returns false so that a parser check can report and fail in one statement.
bool ModelDataFault(const char* what)
{
    DebugPrintf("CGuiRenderAdapter: model buffer data %s\n", what);
    return false;
}

// Maps bytes to the range 0 to 1 in unchanged channel order: 255 becomes 1.0 and 51 becomes 0.2.
void ColourRegister(const uint8_t colour[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(colour[i]) / 255.0f;
}
} // namespace

// Checks every count against the bytes left before allocating for it. The result is built aside
// and swapped in at the end, so a failure leaves the caller's list empty, never half filled.
bool ParseVireoModelData(const uint8_t* data, size_t size, bool bigEndian, std::vector<SVireoSubset>& subsets)
{
    subsets.clear();
    // Null data counts as zero bytes whatever size says, and so fails at the vertex count.
    CModelDataReader reader(data, data ? size : 0, bigEndian);
    uint32_t vertexCount = 0;
    if (!reader.U32(vertexCount))
        return ModelDataFault("has no vertex count");
    // Exactly 65536 vertices are still fine, as the highest index is then 65535.
    if (vertexCount > 65536)
        return ModelDataFault("has more vertices than 16-bit indices reach");
    // Dividing the bytes left cannot overflow as multiplying the count could. With 100 bytes left,
    // 100 / 32 allows three vertices. Once this holds, the float reads below cannot run short,
    // which is why their results go unchecked.
    if (reader.Left() / sizeof(SVireoVertex) < vertexCount)
        return ModelDataFault("ends inside its vertices");
    std::vector<SVireoVertex> vertices(vertexCount);
    for (SVireoVertex& vertex : vertices)
    {
        float values[8];
        for (float& value : values)
            reader.Float(value);
        // Works because a vertex is exactly eight packed floats, position, uv0 and uv1 in file
        // order; the 32-byte assertion in the header guards this.
        std::memcpy(&vertex, values, sizeof(vertex));
    }
    uint32_t subsetCount = 0;
    if (!reader.U32(subsetCount))
        return ModelDataFault("has no subset count");
    // Each subset takes at least its count: a count past the bytes is damage.
    if (subsetCount > reader.Left() / 4)
        return ModelDataFault("ends inside its subsets");
    std::vector<SVireoSubset> read(subsetCount);
    for (SVireoSubset& subset : read)
    {
        uint32_t triangles = 0;
        // A triangle takes three 32-bit indices, 12 bytes. The check bounds the resize below and
        // guarantees that the index reads succeed.
        if (!reader.U32(triangles) || reader.Left() / 12 < triangles)
            return ModelDataFault("ends inside its subsets");
        subset.indices.resize(size_t(triangles) * 3);
        for (uint16_t& index : subset.indices)
        {
            uint32_t value = 0;
            reader.U32(value);
            // Has to come before the narrowing: an index of 65537 would otherwise turn into 1 and
            // pass unnoticed. As vertexCount is at most 65536, whatever passes fits 16 bits.
            if (value >= vertexCount)
                return ModelDataFault("names a vertex that is not there");
            index = uint16_t(value);
        }
        // Each subset gets its own copy of the whole vertex list, so the indices need no
        // renumbering and a block can be built from one subset alone.
        subset.vertices = vertices;
    }
    subsets.swap(read);
    return true;
}

CRenderBlockVireo::CRenderBlockVireoType* GetVireoRenderBlockType() { return g_vireoType; }

// The shader factory, the render device and the texture manager may each be absent; what depends
// on one is then left null and the type is still constructed.
CRenderBlockVireo::CRenderBlockVireoType::CRenderBlockVireoType() : CRenderBlockType(kTypeName)
{
    if (NGraphicsEngine::CShaderFactory* shaders = NGraphicsEngine::CShaderFactory::GetInstance())
    {
        m_vertexShader = shaders->GetVertexShader("VireoGui");
        m_pixelShader = shaders->GetFragmentShader("VireoGui");
    }
    // Follows the member order of SVireoVertex: position, uv0 as texture coordinate 0, uv1 as
    // texture coordinate 1. A change to the struct has to be made here too.
    const NGraphicsEngine::SVertexElementCompact elements[] = {
        {0, 3, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
        {0, 3, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0},
        {0, 2, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 1}};
    if (NGraphicsEngine::GetRenderDevice())
        m_declaration = NGraphicsEngine::CreateVertexDeclaration(elements, 3);
    if (NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance())
    {
        m_white = textures->FindCached(NGraphicsEngine::CTextureManager::MakeCacheName("white_dummy.dds"));
        // No file of that name: a white texture of our own does the same job.
        if (!m_white && NGraphicsEngine::GetRenderDevice())
            m_white = textures->CreateSolidTexture("white_dummy", 0xFFFFFFFFu);
    }
    // A second type does not replace the first, and the destructor clears the pointer only for the
    // type that set it.
    if (!g_vireoType)
        g_vireoType = this;
}

CRenderBlockVireo::CRenderBlockVireoType::~CRenderBlockVireoType()
{
    NGraphicsEngine::FreeGpuResource(m_declaration);
    if (g_vireoType == this)
        g_vireoType = nullptr;
}

// A block can only be built from a subset, which this call does not receive, so it hands out null.
NGraphicsEngine::IRenderBlock* CRenderBlockVireo::CRenderBlockVireoType::CreateRenderBlock()
{
    return nullptr;
}

// Called by the pass when the block type changes, not for each block. State that differs between
// materials therefore belongs in Draw.
void CRenderBlockVireo::CRenderBlockVireoType::Bind(NGraphicsEngine::SPassContext& context)
{
    NGraphicsEngine::SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    NGraphicsEngine::SetVertexDeclaration(dc, m_declaration);
    NGraphicsEngine::SetVertexShader(dc, m_vertexShader);
    NGraphicsEngine::SetPixelShader(dc, m_pixelShader);
    NGraphicsEngine::SetAlphaTestEnable(dc, true);
    // Only alpha above 4 passes, so nearly transparent pixels are dropped and write neither colour
    // nor depth.
    NGraphicsEngine::SetAlphaTest(dc, NPlatform::D3DCMP_GREATER, 4);
    device->SetRenderState(NPlatform::D3DRS_CULLMODE, NPlatform::D3DCULL_NONE);
    device->SetVertexShaderConstantF(kRegViewProjection, &context.viewProjection.m[0][0], 4);
    device->SetVertexShaderConstantF(kRegView, &context.view.m[0][0], 4);
    for (int32_t stage = 0; stage < CVireoMaterial::kStageCount; ++stage)
        NGraphicsEngine::SetSamplerFilter(dc, stage, 0.0f, 2, 2);
}

// Without a render device only the index count is kept. Nothing is uploaded, and Draw turns away a
// block that lacks its buffers.
CRenderBlockVireo::CRenderBlockVireo(const SVireoSubset& subset)
{
    m_indexCount = uint32_t(subset.indices.size());
    if (NGraphicsEngine::GetRenderDevice())
        ReplaceBuffers(subset.vertices.data(), sizeof(SVireoVertex), uint32_t(subset.vertices.size()),
                       subset.indices.data(), m_indexCount);
}

NGraphicsEngine::IRenderBlockType* CRenderBlockVireo::GetType() const { return g_vireoType; }

void CRenderBlockVireo::Draw(NGraphicsEngine::SPassContext& context,
                             NGraphicsEngine::CRenderBlockInstance& instance)
{
    using namespace NPlatform;
    NGraphicsEngine::SDeviceContext* dc = context.deviceContext;
    CRenderDevice* device = dc ? dc->device : nullptr;
    // The cast is unchecked: an instance drawn with this block must carry the data embedded in an
    // SVireoRenderObject.
    const auto* object = static_cast<const SVireoRenderObject*>(instance.GetRenderData());
    if (!device || !object || !object->material || !m_vertexBuffer || !m_indexBuffer || m_indexCount < 3)
        return;
    const CVireoMaterial& material = *object->material;
    // Set again for each material, since blocks of one type share a single Bind and the block
    // before may have left another mode.
    if (material.culling == 0)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    else if (material.culling == 1)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    else if (material.culling == 2)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    const NGraphicsEngine::ITextureBase* white =
        g_vireoType ? g_vireoType->GetDefaultTexture().get() : nullptr;
    for (int32_t stage = 0; stage < CVireoMaterial::kStageCount; ++stage)
    {
        const CVireoMaterial::SStage& entry = material.stages[stage];
        // A stage without a texture samples the type's white one, so it does not keep the texture
        // of the block drawn before. If no type is registered either, null is set.
        const NGraphicsEngine::ITextureBase* texture = entry.texture ? entry.texture.get() : white;
        NGraphicsEngine::SetTexture(dc, stage, texture ? texture->GetGpuResource() : nullptr);
        // The mask keeps the index inside the table: a mode of 5 acts as 1, which is mirror.
        if (entry.texture)
            NGraphicsEngine::SetSamplerAddress(dc, stage, kAddress[entry.addressU & 3],
                                               kAddress[entry.addressV & 3], D3DTADDRESS_WRAP, 0);
        else
            NGraphicsEngine::SetSamplerAddress(dc, stage, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                                               D3DTADDRESS_WRAP, 0);
        device->SetSamplerState(uint32_t(stage), D3DSAMP_MAXANISOTROPY, 1);
        // Stage 2, for example, starts at register 30 + 4 * 2 = 38.
        device->SetVertexShaderConstantF(kRegStageTransforms + 4 * uint32_t(stage), &entry.transform.m[0][0],
                                         4);
    }
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    const auto* blend = kBlend[material.blendMode < 7 ? material.blendMode : 0];
    // The factors take effect only where the pass has turned alpha blending on, which the opaque
    // pass does not.
    NGraphicsEngine::SetBlendFactors(dc, blend[0], blend[1], D3DBLEND_ONE, D3DBLEND_ZERO);
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        const uint8_t operation = material.stages[stage].blendOperation;
        // The default kNoBlendOperation, 127, lies past the table and so takes row 1, as does any
        // other value from 7 up. Only the first two stages have such a constant.
        device->SetPixelShaderConstantF(stage, kCombine[operation < 7 ? operation : 1], 1);
    }
    // Of the object's three transforms only the first reaches the shader.
    device->SetVertexShaderConstantF(kRegWorld, &object->transforms[0].m[0][0], 4);
    // Fills registers 46 to 50: four colours, then the specular power in the first component of
    // the last register with zeros behind it.
    float colours[5][4] = {};
    ColourRegister(object->diffuse, colours[0]);
    ColourRegister(object->ambient, colours[1]);
    ColourRegister(object->specular, colours[2]);
    ColourRegister(object->emissive, colours[3]);
    colours[4][0] = material.specularPower;
    device->SetVertexShaderConstantF(kRegColours, &colours[0][0], 5);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, sizeof(SVireoVertex));
    dc->stream0BaseVertex = 0;
    NGraphicsEngine::DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLELIST, 0, int32_t(m_indexCount / 3),
                                 m_vertexBuffer);
}
