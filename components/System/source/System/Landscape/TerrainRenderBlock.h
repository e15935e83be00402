#pragma once
// The terrain's render blocks: a patch's quadtree node turned into a small
// geomorphing mesh on a 65 x 65 grid, drawn by quadrant.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class STerrainMeshData;
class CPatch;

namespace NTerrainRender
{
constexpr float kMaxHeight = 2200.0f;
constexpr float kHeightToCode = 14.894091f; // 32767 / 2200
constexpr int kSharedListCount = 18;
constexpr uint32_t kNoBitPosition = 0xFFFFFFFFu;

// Four uint16: grid x, height code, grid z, parent height code.
struct STerrainVertex
{
    uint16_t x = 0;
    uint16_t height = 0;
    uint16_t z = 0;
    uint16_t parentHeight = 0;
};
static_assert(sizeof(STerrainVertex) == 8, "terrain vertices are 8 bytes");

uint16_t HeightCode(float height);

// Where one of the eight depth-2 triangles of a node starts in its bits,
// and its corners on the node's grid (apex, left, right as x, z pairs).
struct SDepth2Record
{
    uint32_t bitPosition = kNoBitPosition;
    uint8_t corners[6] = {};
};

// The parent node's bits and where its depth-2 triangles start; the child
// at (childX & 1, childZ & 1) of it follows them.
struct SParentWalk
{
    const STerrainMeshData* mesh = nullptr;
    const std::array<SDepth2Record, 8>* records = nullptr;
    int childI = 0;
    int childJ = 0;
};

// What the walk makes: grid positions, each vertex's morph base (three
// vertex numbers; a vertex that does not move names itself), the quadrant
// lists and the depth-2 records.
struct SMeshBuild
{
    struct SGridVertex
    {
        uint8_t x = 0;
        uint8_t z = 0;
        uint16_t base[3] = {};
    };
    std::vector<SGridVertex> vertices;
    std::array<std::vector<uint16_t>, 4> quadrants;
    std::array<SDepth2Record, 8> depth2{};
};

// False when the bits end inside a tree or a split falls below one grid unit.
bool WalkTerrainMesh(const STerrainMeshData& mesh, int parity, const SParentWalk* parent, SMeshBuild& out);

// The height of the plane through a vertex's three morph-base vertices at
// the vertex; its own height when the base is itself or degenerate.
float ParentHeight(const SMeshBuild& build, const std::vector<float>& heights, size_t vertex);

// Runs of uncovered quadrants in the order 0..3, as (first, last) pairs.
int QuadrantRuns(int childrenMask, int (&runs)[4][2]);

// The quadrants a block leaves out: its children mask, but none for level
// 3, and none for level 10 in the reflection (level 9 for depth).
int DrawMask(int level, int childrenMask, bool reflectionPass);
int DepthMask(int level, int childrenMask, bool reflectionPass);

// The shared list of a level 4..6 block at (dx, dz) from the camera's cell.
int SharedListNumber(int parity, int dx, int dz);

// The pixel-shader forms: five detail forms by where a block lies among the
// camera's four boxes (near, near blend, far, far blend), four shadow forms
// by the shadow buffers it touches (bit 0 near, bit 1 far).
constexpr int kDetailFormCount = 5;
constexpr int kShadowFormCount = 4;
extern const char* const kDetailFormNames[kDetailFormCount];
extern const char* const kShadowFormNames[kShadowFormCount];
// Boxes are min x, y, z then max x, y, z.
int DetailForm(const float boxMin[3], const float boxMax[3], const float (&boxes)[4][6]);

// The 18 index lists of the uniform depth-8 mesh with their quadrant ends,
// built once: parity + 2 v, v = interior, -z, +z, -x, +x, -x-z, +x-z, -x+z, +x+z.
struct SSharedList
{
    std::vector<uint16_t> indices;
    uint16_t ends[4] = {};
};
const std::array<SSharedList, kSharedListCount>& GetSharedLists();
} // namespace NTerrainRender

namespace NGraphicsEngine
{
class ITextureBase;
struct SDeviceContext;
struct SShaderResource;
struct SVertexDeclarationResource;
struct SIndexBufferResource;

// Gives the height of a vertex: world x, z and its number in the walk.
using TerrainHeightSource = std::function<float(float x, float z, uint32_t vertex)>;

class CTerrainRenderBlockCommon : public CRenderBlock
{
public:
    // The node comes from the terrain data; heights by level from the
    // terrain map (levels up to 9) or the node's own values.
    void Init(const float min[3], const float max[3], int level, const CPatch* parent);
    // The same from a given node and height source; a broken node is drawn
    // as the uniform mesh.
    void Init(const float min[3], const float max[3], int level, const CTerrainRenderBlockCommon* parent,
              const STerrainMeshData& mesh, const STerrainMeshData* parentMesh,
              const TerrainHeightSource& heights);

    const float* GetBoxMin() const { return m_boxMin; }
    const float* GetBoxMax() const { return m_boxMax; }
    int GetLevel() const { return m_level; }
    int GetCellX() const { return m_cellX; }
    int GetCellZ() const { return m_cellZ; }
    int GetParity() const { return m_parity; }
    int GetVertexCountOfMesh() const { return m_vertexCount; }
    uint8_t GetChildrenMask() const { return m_childrenMask; }
    void SetChildrenMask(uint8_t mask) { m_childrenMask = mask; }
    const uint16_t* GetQuadrantEnds() const { return m_quadrantEnds; }
    bool UsesSharedLists() const { return m_level >= 4 && m_level <= 6; }
    const std::vector<NTerrainRender::STerrainVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_indices; }
    const std::array<NTerrainRender::SDepth2Record, 8>& GetDepth2Records() const { return m_depth2; }

    // What a draw binds, chosen by the visibility job for the frame being
    // built and read by the render thread one frame later.
    struct SDrawInputs
    {
        // Height (or slopes), materials, weights: stages 3, 4, 5.
        const ITextureBase* textures[3] = {};
        // The texture zone's normal and diffuse atlases (stages 8, 9), or none.
        const ITextureBase* atlases[2] = {};
        uint8_t detailForm = 0;
        uint8_t shadowForm = 0;
    };
    void SetDrawInputs(const SDrawInputs& inputs, uint32_t frame) { m_drawInputs[frame & 1] = inputs; }
    const SDrawInputs& GetDrawInputs(uint32_t frame) const { return m_drawInputs[frame & 1]; }

    // The index range of quadrants first..last: own list or the shared list
    // of the block's variant for the camera cell (cx, cz) on its level.
    void GetDrawRange(int first, int last, int cameraCellX, int cameraCellZ, int& list, int& start,
                      int& count) const;
    // The quadrants the mask leaves open with the shaders already set; the
    // distant forest draws the same mesh with its own.
    void DrawRuns(SPassContext& context, int mask, SVertexDeclarationResource* declaration = nullptr) const;
    bool HasBuffers() const { return m_vertexBuffer && (m_indexBuffer || UsesSharedLists()); }

protected:
    void SetBlockConstants(SPassContext& context) const;

    std::vector<NTerrainRender::STerrainVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    std::array<NTerrainRender::SDepth2Record, 8> m_depth2{};
    SDrawInputs m_drawInputs[2];
    uint16_t m_quadrantEnds[4] = {};
    float m_boxMin[3] = {};
    float m_boxMax[3] = {};
    int16_t m_cellX = 0;
    int16_t m_cellZ = 0;
    int16_t m_vertexCount = 0;
    uint8_t m_childrenMask = 0;
    uint8_t m_level = 0;
    uint8_t m_parity = 0;
};

class CTerrainRenderBlock final : public CTerrainRenderBlockCommon
{
public:
    class CTerrainRenderBlockType final : public CRenderBlockType
    {
    public:
        CTerrainRenderBlockType();
        ~CTerrainRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;
        // Also drawn into the depth pre-pass, so that what stands behind the
        // near ground (the distant forest's canopy, drawn before the terrain
        // with its stencil mark) is hidden by it.
        uint32_t GetPassMembership() const override { return 3; }

        // The four camera boxes of this frame's parity from the zoom.
        void UpdateFrame(const float cameraPosition[3], float zoom, uint32_t frame);
        const float* GetBox(uint32_t parity, int box) const { return m_boxes[parity & 1][box]; }
        const float (&GetBoxes(uint32_t parity) const)[4][6] { return m_boxes[parity & 1]; }
        uint32_t GetFrame() const { return m_frame; }
        // The shared textures the binding puts on stages 1, 2, 6 and 7.
        void SetSharedTextures(const std::shared_ptr<ITextureBase> (&textures)[4]);
        SShaderResource* GetPixelShader(int detailForm, int shadowForm) const;
        SShaderResource* GetVertexShader(int shadowForm) const;
        SIndexBufferResource* GetSharedIndexBuffer(int list);
        void SetDetailLevel(int q) { m_detailLevel = q; }
        int GetDetailLevel() const { return m_detailLevel; }

        SShaderResource* vertexShaders[NTerrainRender::kShadowFormCount] = {};
        SShaderResource* pixelShaders[NTerrainRender::kDetailFormCount][NTerrainRender::kShadowFormCount] =
            {};
        SShaderResource* globalPixelShader = nullptr;
        SShaderResource* reflectionVertexShader = nullptr;
        SShaderResource* reflectionPixelShader = nullptr;
        SShaderResource* depthVertexShader = nullptr;
        SShaderResource* depthPixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        float nearDetail[2] = {15.0f, 15.0f};
        float farDetail[2] = {25.0f, 800.0f};

    private:
        void BindTextures(SDeviceContext* dc) const;

        int m_detailLevel = 0;
        uint32_t m_frame = 0;
        float m_boxes[2][4][6] = {};
        std::shared_ptr<ITextureBase> m_sharedTextures[4];
        SIndexBufferResource* m_shared[NTerrainRender::kSharedListCount] = {};
    };

    bool Read(NLibrary::CStream&) override { return false; }
    bool Write(NLibrary::CStream&) override { return false; }
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;
};

CTerrainRenderBlock::CTerrainRenderBlockType* GetTerrainRenderBlockType();
} // namespace NGraphicsEngine
