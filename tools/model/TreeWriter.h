#pragma once
// Writes the vegetation kinds' block bodies (bark, leaf cards, billboard
// cards) and the sample tree built from them.
#include "ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NModelTool
{
// VegetationBark: version, flags, then the mesh body's material, sort key,
// vertices (32 bytes with flag 0x4, else 40) and indices.
std::vector<uint8_t> WriteBarkBody(uint32_t flags, const SMeshBody& mesh, bool bigEndian = false);
// VegetationFoliage: version, five parameters, flags, then the mesh body
// (40-byte vertices).
struct SFoliageParameters
{
    float values[5] = {0.5f, 10.0f, 1.6f, 1.8f, 1.0f};
    uint32_t flags = 0;
};
std::vector<uint8_t> WriteFoliageBody(const SFoliageParameters& parameters, const SMeshBody& mesh,
                                      bool bigEndian = false);
// BillboardFoliage: version, then the mesh body (28-byte vertices: quad
// centre, u, v, corner offsets).
std::vector<uint8_t> WriteBillboardFoliageBody(const SMeshBody& mesh, bool bigEndian = false);

// A closed prism of sides faces around the y axis from y0 to y1 (no caps),
// counter-clockwise seen from outside. With dirt 40-byte vertices (position,
// base UV, dirt UV, normal), without 32-byte ones (position and shade 1,
// UV, the normal's x and z).
SMeshBody MakeBarkPrism(int sides, float radius, float y0, float y1, bool dirt);
// count vertical cards crossing at the y axis, width wide, from y0 to y1:
// 40-byte leaf vertices (position, u, v, sway weight, shade 1, normal).
SMeshBody MakeFoliageCards(int count, float width, float y0, float y1);
// Billboard quads, one per centre (three floats each), half size across.
SMeshBody MakeBillboardCards(const std::vector<float>& centres, float halfWidth, float halfHeight);
// A one-level A8R8G8B8 DDS of edge x edge texels: colour inside the disc
// that fills it, transparent black outside.
std::vector<uint8_t> BuildDiscDds(uint32_t edge, uint32_t colour);

// The sample tree "Models\Sample\tree.rbm", standing on its origin: a trunk
// (bark with its dirt layer), a branch (bark without), a crown of leaf cards
// in two blocks (the second with the water permutation) and billboard cards
// around its foot; textures "tree_bark.dds", "tree_dirt.dds",
// "tree_leaves.dds" and "tree_card.dds" beside it.
constexpr const char* kTreeModel = "Models\\Sample\\tree.rbm";
constexpr float kTreeHeight = 4.5f;
constexpr uint32_t kTreeBarkColour = 0xFF6B4A2B;
constexpr uint32_t kTreeLeafColour = 0xFF3C8C2C;
constexpr uint32_t kTreeCardColour = 0xFF5AA040;
std::vector<uint8_t> SampleTreeModel();
// The sample bush "Models\Sample\bush.rbm": a short stem and a crown of
// leaf cards, with the tree's bark and leaf textures.
constexpr const char* kBushModel = "Models\\Sample\\bush.rbm";
constexpr float kBushHeight = 1.2f;
std::vector<uint8_t> SampleBushModel();
// The tree's four textures by file name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleTreeTextures();
bool WriteSampleTree(const std::string& folder, std::string& error);
} // namespace NModelTool
