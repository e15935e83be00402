#pragma once
// Writes skinned model blocks and skinned merge model (".smm") files byte by
// byte for the sample data and the tests.
#include "ModelWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NModelTool
{
struct SSkinnedVertex
{
    float position[3] = {0, 0, 0};
    uint8_t weights[4] = {255, 0, 0, 0};
    uint8_t bones[4] = {0, 0, 0, 0}; // slots of the batch's bone list
    uint8_t normal[4] = {127, 127, 255, 0};
    uint8_t second[4] = {0, 0, 0, 0};
    uint8_t third[4] = {0, 0, 0, 0};
    float uv[2] = {0, 0};
};

struct SSkinBatchDesc
{
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    std::vector<uint16_t> bones;
};

struct SSkinnedBody
{
    uint8_t version = 0;
    uint32_t flags = 0;
    float values[6] = {10.0f, 1.0f, 10.0f, 1.0f, 1.0f, 1.0f};
    std::string textures[8];
    uint32_t sortKey = 0;
    std::vector<SSkinnedVertex> vertices;
    // Stream 1 may hold fewer vertices than stream 0 (-1: as many).
    int32_t secondCount = -1;
    std::vector<SSkinBatchDesc> batches;
    std::vector<uint16_t> indices;
};
std::vector<uint8_t> WriteSkinnedGeneralBody(const SSkinnedBody& body, bool bigEndian = false);

// One quad per batch, side by side along x: quad i spans x in
// [left + i * step, left + i * step + size], y in [-size / 2, size / 2] at
// z = 0, facing +z, drawn by batch i with bone list {i}. The batches share
// the indices 0 1 2, 0 2 3 and start at vertex 4 i.
SSkinnedBody MakeSkinnedQuads(uint32_t count, float left, float step, float size);

struct SMergePieceDesc
{
    std::vector<float> streamA;    // ten per vertex
    std::vector<uint32_t> streamB; // eight per vertex (four floats as bits, four words)
    std::vector<uint16_t> indices;
    std::string textures[8];
};
struct SMergeModelDesc
{
    uint32_t version = 1;
    uint32_t magic = 0xF6823D43;
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
    float value = 0.5f;
    std::vector<SMergePieceDesc> pieces;
    std::vector<std::pair<std::string, uint32_t>> listA;
    std::vector<std::pair<std::string, uint32_t>> listB;
};
std::vector<uint8_t> WriteSkinnedMergeFile(const SMergeModelDesc& model, bool bigEndian = false);
// A piece of vertexCount vertices (stream A word j of vertex i = i + j / 10)
// and a triangle list over them.
SMergePieceDesc MakeMergePiece(uint32_t vertexCount, const std::string& texture);

// Beside the crate: "skinned.rbm", a SkinnedGeneral block of two quads in two
// skin batches (bones 0 and 1, "skin.dds" of kSkinColour) and an eye-gloss
// block; "pieces.smm", a skinned merge model of two pieces.
constexpr const char* kSkinnedModel = "Models\\Sample\\skinned.rbm";
constexpr const char* kMergeModel = "Models\\Sample\\pieces.smm";
constexpr uint32_t kSkinColour = 0xFF30C050;
constexpr float kSkinnedQuadLeft = -1.0f;
constexpr float kSkinnedQuadStep = 1.2f;
constexpr float kSkinnedQuadSize = 0.8f;
bool WriteSampleSkinnedModels(const std::string& folder, std::string& error);

// The sample paper doll over the skinned sample: its coat prop (a quad in
// front of the right quad, "coat.dds" replaced by the red "coat_red.dds")
// hides the eye ("eye.dds"); a cap without a model; bone-scale groups,
// two alternatives of the skin layer, two animation layers.
constexpr const char* kSamplePaperDollFile = "Characters\\Sample\\hunter.cdoll";
constexpr uint32_t kCoatColour = 0xFF3050E0;
constexpr uint32_t kCoatReplacedColour = 0xFFE02020;
constexpr uint32_t kEyeColour = 0xFF202020;
std::vector<uint8_t> SamplePaperDollBytes();
bool WriteSamplePaperDoll(const std::string& folder, std::string& error);
// The deer's paper doll, its character definition: the deer's body model on
// the deer skeleton, the deer state machine and animation set on the
// full-body layer, the deer ragdoll group and a wider standing proxy; two
// coats for the body's texture (a variant wears one of them) and a bone-scale
// group that sizes the trunk, neck and head a little. A deer wears no props.
constexpr const char* kDeerPaperDollFile = "Characters\\Deer\\deer.cdoll";
constexpr const char* kDeerBaseCoatTexture = "Characters\\Deer\\deer_base_coat.dds";
struct SDeerCoat
{
    const char* layer;
    const char* texture;
    uint32_t colour;
};
// The file names are those of the deer type's texture table, by sex.
constexpr SDeerCoat kDeerCoats[] = {
    {"deer_coat_male", "Characters\\Deer\\deer_male_dif.dds", 0xFF4A2C16},
    {"deer_coat_female", "Characters\\Deer\\deer_female_dif.dds", 0xFFB08A5A},
};
// The deer's body: one SkinnedGeneral block of low-poly boxes, a trunk on
// Spine1, a neck and a head, four legs on their leg bones, in cells of at
// most 0.2 m, so that a wound decal, which takes whole triangles, stays small.
constexpr const char* kDeerBodyModel = "Characters\\Deer\\deer_body.rbm";
constexpr uint32_t kDeerCoatColour = 0xFF70482A;
SSkinnedBody MakeDeerBody();
// The model file of that body.
std::vector<uint8_t> DeerBodyModelFile();
constexpr float kDeerProxyRadius = 0.35f;
std::vector<uint8_t> DeerPaperDollBytes();
// The pheasant (the "pheasant.cdoll" of the animal types): a doll of a few
// boxes on the ground bird's skeleton, its machine and its set; two
// plumages, by sex, over one base texture; no ragdoll.
constexpr const char* kPheasantPaperDollFile = "Characters\\Bird\\pheasant.cdoll";
constexpr const char* kPheasantBodyModel = "Characters\\Bird\\pheasant_body.rbm";
constexpr const char* kPheasantBaseTexture = "Characters\\Bird\\pheasant_base.dds";
constexpr uint32_t kPheasantBaseColour = 0xFF6A4A2A;
constexpr SDeerCoat kPheasantPlumages[] = {
    {"pheasant_male", "Characters\\Bird\\pheasant_male_dif.dds", 0xFF8A3A1A},
    {"pheasant_female", "Characters\\Bird\\pheasant_female_dif.dds", 0xFF9A8060},
};
constexpr float kPheasantProxyRadius = 0.12f;
std::vector<uint8_t> PheasantBodyModelFile();
std::vector<uint8_t> PheasantPaperDollBytes();
// The coyote (the "coyote.cdoll" of the animal types): the deer's boxes made
// small on "Characters\\Coyote\\coyote.skel", its machine and set; one grey
// coat over its base texture, the same for both sexes; no ragdoll.
constexpr const char* kCoyotePaperDollFile = "Characters\\Coyote\\coyote.cdoll";
constexpr const char* kCoyoteBodyModel = "Characters\\Coyote\\coyote_body.rbm";
constexpr const char* kCoyoteBaseTexture = "Characters\\Coyote\\coyote_base.dds";
constexpr uint32_t kCoyoteBaseColour = 0xFF6E6458;
constexpr SDeerCoat kCoyoteCoat = {"coyote_coat", "Characters\\Coyote\\coyote_coat_dif.dds", 0xFF8A7A62};
constexpr float kCoyoteProxyRadius = 0.2f;
std::vector<uint8_t> CoyoteBodyModelFile();
std::vector<uint8_t> CoyotePaperDollBytes();
// "pieces.smm": two pieces of 6 and 3 vertices without textures, and both lists.
std::vector<uint8_t> SampleMergeModelFile();
} // namespace NModelTool
