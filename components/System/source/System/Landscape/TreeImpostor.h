#pragma once
#include "Base/PropertyContainer.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

// One corner of an impostor card: its place in the card's plane (metres)
// and its texture coordinates.
struct SImpostorCardVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float s = 0.0f;
    float t = 0.0f;
    float s2 = 0.0f;
    float t2 = 0.0f;
};

// The card of one impostor index: outline, texture frame and placement.
struct SImpostorEntry
{
    std::vector<SImpostorCardVertex> vertices;
    std::vector<int32_t> indices;
    float frame[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // fu, fv, du, dv
    float size[2] = {0.0f, 0.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    int32_t verticalFrames = 1;
    int32_t horizontalFrames = 1;
    int32_t id = -1;
    bool single = false;

    bool IsEmpty() const { return vertices.empty() || indices.empty(); }
};

struct SImpostorTable
{
    // Ids past this would let one number in a file allocate without bound.
    static constexpr int32_t kMaxId = 4095;

    int32_t maxVertices = 4;
    int32_t maxIndices = 6;
    std::vector<SImpostorEntry> entries;
    SImpostorEntry empty;
};

// The process-wide top and trunk tables, filled by ReadTreeImpostors.
SImpostorTable& GetTopImpostorTable();
SImpostorTable& GetTrunkImpostorTable();
// Reads every child of the list into the table.
void ReadImpostorTable(const CPropertyContainer& list, SImpostorTable& table);
// The table's empty entry for an index outside it.
const SImpostorEntry& GetImpostorEntry(const SImpostorTable& table, int32_t index);

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

// Where a cell's impostor vertices and indices gather before they go to its
// block's buffers: normal cards from the start, single cards from the end.
struct SImpostorScratch
{
    static constexpr int32_t kMaxVertices = 6144;
    static constexpr int32_t kMaxIndices = 12288;
    static constexpr int32_t kStride = 24;

    SImpostorScratch();
    void Reset();
    bool Fits(int32_t vertexCount, int32_t indexCount) const;

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    int32_t normalVertexCursor = 0;
    int32_t singleVertexCursor = kMaxVertices;
    int32_t normalIndexCursor = 0;
    int32_t singleIndexCursor = kMaxIndices;
    int32_t normalVertexBase = 0;
    int32_t lastFreeVertex = kMaxVertices - 1;
    // One diagnostic per cell once it overflows.
    bool overflowReported = false;
};

// The cards of one 128 m impostor cell, tree tops or trunks.
class CTreeImpostorRB : public CRenderBlock
{
public:
    ~CTreeImpostorRB() override;
    bool IsOpaque() const override { return true; }
    void Setup(SPassContext&) override {}

    bool IsTop() const { return m_top; }
    // Whether the block's kind (and so its scratch) exists.
    bool HasKind() const;
    SImpostorScratch& GetScratch() const;
    // The full-capacity buffers, made once and kept between rebuilds.
    void EnsureBuffers();
    void ReleaseIndexBuffer();
    bool HasBuffers() const { return m_vertexBuffer && m_indexBuffer; }
    int32_t singleStartIndex = 0;
    uint16_t singleTriangles = 0;
    uint16_t normalTriangles = 0;
    // Cell size of the owning cell's level.
    float cellSize = 128.0f;

protected:
    explicit CTreeImpostorRB(bool top) : m_top(top) {}
    // Binds the triangles of one half and draws them.
    void DrawTriangles(SPassContext& context, bool single, SShaderResource* vertexShader,
                       SShaderResource* pixelShader);

private:
    bool m_top;
};

class CTreeImpostorTopRB final : public CTreeImpostorRB
{
public:
    class CTreeImpostorTopRBType final : public CRenderBlockType
    {
    public:
        CTreeImpostorTopRBType();
        ~CTreeImpostorTopRBType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShaders[4] = {}; // normal, single, shadow, single shadow
        SShaderResource* pixelShaders[3] = {};  // normal, single, single shadow
        SVertexDeclarationResource* declarations[2] = {}; // four elements, three elements
        bool alphaToCoverage = false;
        SImpostorScratch scratch;
    };

    CTreeImpostorTopRB() : CTreeImpostorRB(true) {}
    IRenderBlockType* GetType() const override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
};

class CTreeImpostorTrunkRB final : public CTreeImpostorRB
{
public:
    class CTreeImpostorTrunkRBType final : public CRenderBlockType
    {
    public:
        explicit CTreeImpostorTrunkRBType(bool lowDetail);
        ~CTreeImpostorTrunkRBType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
        void BindShadow(SPassContext& context);

        // Normal, normal lod2, shadow, single, single shadow, depth, depth lod2.
        SShaderResource* vertexShaders[7] = {};
        // Normal, normal lod2, single, single shadow, depth.
        SShaderResource* pixelShaders[5] = {};
        SVertexDeclarationResource* declarations[2] = {};
        bool alphaToCoverage = false;
        int32_t lowDetail = 0;
        SImpostorScratch scratch;
    };

    CTreeImpostorTrunkRB() : CTreeImpostorRB(false) {}
    IRenderBlockType* GetType() const override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;
};

CTreeImpostorTopRB::CTreeImpostorTopRBType* GetTreeImpostorTopType();
CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType* GetTreeImpostorTrunkType();
// Both kinds, once; they stay registered for the rest of the run.
void CreateTreeImpostorTypes(bool lowDetail);
} // namespace NGraphicsEngine

// Both triangle counts 0 and the kind's cursors back to their ends; a
// trunk block also lets its index buffer go.
void ResetImpostorBlock(NGraphicsEngine::CTreeImpostorRB& block);
// Appends one tree's card (x, z relative to the cell in 0..1, y in metres);
// false, and nothing added, when the card is empty or would not fit.
bool AddImpostorInstance(const SImpostorEntry& entry, NGraphicsEngine::CTreeImpostorRB& block, const float position[3],
                         float angle);
// Copies what was added to the block's buffers, creating them when missing.
void BuildImpostorBuffers(NGraphicsEngine::CTreeImpostorRB& block);
