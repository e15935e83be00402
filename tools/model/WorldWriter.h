#pragma once
// Writes the files that place models in a location: cull grids (".cgd"),
// model batches (".batchlod") and the Merged blocks batches draw with.
#include "ModelWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace NModelTool
{
using TMatrixWords = std::array<float, 16>;
// Rows are axes, row 3 the origin.
TMatrixWords TranslationWords(float x, float y, float z);

struct SCullGridCellDesc
{
    uint16_t first = 0;
    uint16_t count[3] = {};
};

struct SCullGridFile
{
    uint32_t magic = 0x83030314;
    uint32_t version = 3;
    uint32_t cellSize = 50; // not written for version 1
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    std::vector<TMatrixWords> matrices;
    std::vector<uint16_t> modelIndex;
    std::vector<std::array<float, 3>> lodCentres; // version 3: one per instance
    std::vector<float> lodFactors;                // version 3: one per instance
    std::vector<uint16_t> indexList;
    std::vector<SCullGridCellDesc> cells;
    std::vector<std::string> names;
    // Header values written in place of the true ones (damaged files); -1 keeps them.
    int64_t instanceCount = -1;
    int64_t modelCount = -1;
    int64_t namesSize = -1;
    int64_t indexCount = -1;
    int64_t cellCount = -1;
};
std::vector<uint8_t> WriteCullGrid(const SCullGridFile& file);

// One instance to place: its matrix, its model and its distance band.
struct SGridPlacement
{
    TMatrixWords matrix;
    uint16_t model = 0;
    int band = 2;
};
// A grid over the bounds with the reader's cells (nx = trunc(width / cell
// size) + 1, likewise nz), every placement in the cell under its translation.
SCullGridFile MakeCullGrid(const float boundsMin[3], const float boundsMax[3], uint32_t cellSize,
                           const std::vector<SGridPlacement>& placements,
                           const std::vector<std::string>& names);

// The Merged kind's body.
struct SMergedPieceDesc
{
    float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    uint16_t startIndex = 0;
    uint16_t triangleCount = 0;
};
struct SMergedVertex
{
    float position[4] = {0, 0, 0, 1};
    uint16_t uv[4] = {}; // half floats
};
struct SMergedBody
{
    uint8_t version = 0;
    std::string textures[8];
    uint32_t sortKey = 0;
    uint8_t ownsBuffers = 0;
    uint32_t mergeIndex = 0;
    std::vector<SMergedVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<SMergedPieceDesc> pieces;
};
std::vector<uint8_t> WriteMergedBody(const SMergedBody& body, bool bigEndian = false);
// An owning body of count unit squares in the xz plane, one after another
// along x (square i spans x = 2i - 0.5 .. 2i + 0.5, z = -0.5 .. 0.5, facing up).
SMergedBody MakeMergedSquares(uint32_t count, uint32_t mergeIndex, const std::string& texture);
// A model file of the one Merged block with those bounds.
std::vector<uint8_t> WriteMergedModel(const SMergedBody& body, const float boundsMin[3],
                                      const float boundsMax[3]);

struct SBatchPlaced
{
    TMatrixWords matrix = TranslationWords(0, 0, 0);
    std::string name;
};
struct SBatchPartDesc
{
    SBatchPlaced self;
    std::vector<SBatchPlaced> children;
};
struct SBatchFile
{
    uint32_t version = 1;
    SBatchPlaced whole;
    std::vector<SBatchPartDesc> parts;
    std::vector<std::string> merged;
    std::string extra;
};
std::vector<uint8_t> WriteBatchFile(const SBatchFile& file);

// The sample location's placed models: "Models\Sample\batch_*.rbm" (the
// merged squares, the whole batch and its part), a cull grid placing crates
// around the start and a batch of them, written beside the sample models.
constexpr const char* kBatchMergedModel = "Models\\Sample\\batch_merged.rbm";
constexpr const char* kBatchWholeModel = "Models\\Sample\\batch_whole.rbm";
constexpr const char* kBatchPartModel = "Models\\Sample\\batch_part.rbm";
constexpr uint32_t kBatchColour = 0xFF3060C0;
bool WriteSampleBatchModels(const std::string& folder, std::string& error);
// The sample location's grid: kSampleGridCrates crates in a ring of radius
// kSampleGridRadius around (0, 0), at the ground height given per point.
constexpr int kSampleGridCrates = 8;
constexpr float kSampleGridRadius = 9.0f;
// And kSampleGridTrees sample trees on the ground in a half ring of radius
// kSampleGridTreeRadius on the side of -z, behind the start's view.
constexpr int kSampleGridTrees = 4;
constexpr float kSampleGridTreeRadius = 5.0f;
// And the road piece (kRoadModel), its start at (x, z), running 24 m to +z.
constexpr float kSampleGridRoadX = 27.5f;
constexpr float kSampleGridRoadZ = 36.0f;
// With a rope pivot, a gallows of crates stands beside it: a column on the
// ground west of the pivot and an arm along its top, whose underside the
// pivot touches, so that the hanging crate hangs from something seen. The
// lantern (kLanternModel) stands on the ring's crate at +z.
std::vector<uint8_t> SampleCullGrid(float (*groundHeight)(float x, float z), const float* ropePivot = nullptr);
// The sample batch: the whole and one part of three crates beside the start.
std::vector<uint8_t> SampleBatchFile(float (*groundHeight)(float x, float z));
} // namespace NModelTool
