/*
 * Builds small sample models, merge models and paper doll property files in memory, then writes
 * them with flat single-colour textures under a given folder. Descriptions held in plain structs
 * go through byte writers that fix the field order. Property trees are filled in by key and then
 * serialised whole. WriteSampleSkinnedModels is the outermost step and ends by calling
 * WriteSamplePaperDoll, which also writes the deer, pheasant and coyote. Each animal pairs a table
 * of boxes, turned into one skinned batch, with a doll naming its model, skeleton and textures, so
 * those names must agree with the files written. File writing stops at the first failure and
 * reports it through the error string.
 */
#include "SkinnedWriter.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "TextureTool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

namespace NModelTool
{
namespace
{
// The reader swaps every 32-bit word of a big-endian vertex, these included.
void WriteSkinnedBytes(CByteWriter& out, const uint8_t (&bytes)[4])
{
    // For a big-endian file the four bytes go out last to first, so {1, 2, 3, 4} is stored as 4,
    // 3, 2, 1 and the reader's word swap restores 1, 2, 3, 4. Writing them in plain order would
    // hand the reader reversed weights, bones and normals.
    if (!out.BigEndian())
        out.Raw(bytes, 4);
    else
        for (int i = 3; i >= 0; --i)
            out.U8(bytes[i]);
}

// Writes the whole buffer to the path, replacing an existing file and creating the parent folders
// first. On failure it sets error and returns false; on success error is left as it was.
bool WriteSkinnedToolFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                          std::string& error)
{
    // The result of creating the folders is not looked at, because a missing folder makes the open
    // below fail. A failed open also leaves the stream in a failed state, so the single test after
    // the write covers both steps.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out)
        return true;
    error = "cannot write " + path.string();
    return false;
}
} // namespace

// Serialises one body in a fixed field order. The vertices are split into two runs: positions with
// weights and bones first, then the packed normal, second and third with the uv. The values and
// textures carry no count, so their number is part of the format, while the vertex, batch, bone
// and index lists are each preceded by a 32-bit count.
std::vector<uint8_t> WriteSkinnedGeneralBody(const SSkinnedBody& body, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U8(body.version);
    out.U32(body.flags);
    for (float value : body.values)
        out.F32(value);
    for (const std::string& texture : body.textures)
        out.Text(texture);
    out.U32(body.sortKey);
    out.U32(uint32_t(body.vertices.size()));
    for (const SSkinnedVertex& vertex : body.vertices)
    {
        for (float p : vertex.position)
            out.F32(p);
        WriteSkinnedBytes(out, vertex.weights);
        WriteSkinnedBytes(out, vertex.bones);
    }
    // A negative secondCount means one second-run entry per vertex. Other values are written as
    // given, and the modulo below wraps around the vertices: with 8 vertices and a secondCount of
    // 12, entries 8 to 11 repeat vertices 0 to 3. The count must be written before the entries.
    const size_t second = body.secondCount < 0 ? body.vertices.size() : size_t(body.secondCount);
    out.U32(uint32_t(second));
    for (size_t i = 0; i < second; ++i)
    {
        const SSkinnedVertex& vertex = body.vertices[i % body.vertices.size()];
        WriteSkinnedBytes(out, vertex.normal);
        WriteSkinnedBytes(out, vertex.second);
        WriteSkinnedBytes(out, vertex.third);
        out.F32(vertex.uv[0]);
        out.F32(vertex.uv[1]);
    }
    out.U32(uint32_t(body.batches.size()));
    // A batch stores only its index count, its first vertex and its own bone list; the indices
    // follow once for the whole body. The bone list is what gives meaning to the small bone
    // numbers in the vertices, see MakeBoxBody.
    for (const SSkinBatchDesc& batch : body.batches)
    {
        out.U32(batch.indexCount);
        out.U32(batch.firstVertex);
        out.U32(uint32_t(batch.bones.size()));
        for (uint16_t bone : batch.bones)
            out.U16(bone);
    }
    // The length written is that of the stored list, not the sum over the batches.
    // MakeSkinnedQuads relies on this, since its batches all use the same six indices.
    out.U32(uint32_t(body.indices.size()));
    for (uint16_t index : body.indices)
        out.U16(index);
    return std::move(out.Bytes());
}

// Lays out count square quads in a row along x, centred on y = 0, with one batch and one bone per
// quad. Quad i starts at left + i * step, so a left of 0.3 and a size of 0.6 give a first quad
// from x 0.3 to 0.9 and y -0.3 to 0.3. A count of 0 gives no vertices and no batches, but still
// the six indices.
SSkinnedBody MakeSkinnedQuads(uint32_t count, float left, float step, float size)
{
    SSkinnedBody body;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < count; ++i)
    {
        for (const auto& corner : corners)
        {
            SSkinnedVertex vertex;
            vertex.position[0] = left + float(i) * step + corner[0] * size;
            vertex.position[1] = (corner[1] - 0.5f) * size;
            vertex.uv[0] = corner[0];
            // The v coordinate runs against y: the upper corners, at y = size / 2, get v = 0 and
            // the lower ones v = 1.
            vertex.uv[1] = 1.0f - corner[1];
            body.vertices.push_back(vertex);
        }
        // Quad i owns vertices 4 * i to 4 * i + 3 and names bone i, so the second quad's batch is
        // 6 indices from vertex 4 on bone 1.
        body.batches.push_back({6, 4 * i, {uint16_t(i)}});
    }
    // One quad's two triangles, counted from the batch's first vertex. All batches share them, so
    // adding quads does not lengthen this list.
    body.indices = {0, 1, 2, 0, 2, 3};
    return body;
}

// Serialises a merge model: a header with the piece count and bounds, the pieces one after
// another, then the two named lists. Within a piece only the vertex and index counts are stored,
// so streamA, streamB and the textures have lengths that a reader has to know from the vertex
// count or the format.
std::vector<uint8_t> WriteSkinnedMergeFile(const SMergeModelDesc& model, bool bigEndian)
{
    CByteWriter out(bigEndian);
    out.U32(model.version);
    out.U32(model.magic);
    out.U32(uint32_t(model.pieces.size()));
    for (float v : model.boundsMin)
        out.F32(v);
    for (float v : model.boundsMax)
        out.F32(v);
    out.F32(model.value);
    for (const SMergePieceDesc& piece : model.pieces)
    {
        // The vertex count comes from streamA alone, at ten floats per vertex, so 60 floats mean 6
        // vertices. Both streams are then written whole. Their lengths must therefore fit this
        // count, with streamB at the eight words per vertex that MakeMergePiece produces, or
        // everything after them shifts.
        const uint32_t vertices = uint32_t(piece.streamA.size() / 10);
        out.U32(vertices);
        out.U32(uint32_t(piece.indices.size()));
        for (float word : piece.streamA)
            out.F32(word);
        for (uint32_t word : piece.streamB)
            out.U32(word);
        for (uint16_t index : piece.indices)
            out.U16(index);
        for (const std::string& texture : piece.textures)
            out.Text(texture);
    }
    // Both lists have the same layout, a count and then name and word pairs. listA has to come
    // first, as nothing in the bytes tells the two apart.
    for (const auto* list : {&model.listA, &model.listB})
    {
        out.U32(uint32_t(list->size()));
        for (const auto& [name, word] : *list)
        {
            out.Text(name);
            out.U32(word);
        }
    }
    return std::move(out.Bytes());
}

// Makes a piece whose numbers show where they came from. In streamA, word 3 of vertex 2 is 2.3,
// and in streamB it is 2 * 8 + 3 = 19, so a misplaced read is easy to recognise.
SMergePieceDesc MakeMergePiece(uint32_t vertexCount, const std::string& texture)
{
    SMergePieceDesc piece;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        for (uint32_t j = 0; j < 10; ++j)
            piece.streamA.push_back(float(i) + float(j) / 10.0f);
        for (uint32_t j = 0; j < 8; ++j)
            piece.streamB.push_back(i * 8 + j);
    }
    // Each three vertices in turn make one triangle: 6 vertices give 0, 1, 2 and 3, 4, 5. Leftover
    // vertices get no triangle, and testing i + 2 instead of vertexCount - 2 keeps the unsigned
    // comparison right for counts of 0 and 1.
    for (uint32_t i = 0; i + 2 < vertexCount; i += 3)
        piece.indices.insert(piece.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    piece.textures[0] = texture;
    return piece;
}

// Two pieces of different size, with 2 triangles and 1, and lists of different length, so a reader
// that mixes up the counts of pieces or lists goes wrong on this file.
std::vector<uint8_t> SampleMergeModelFile()
{
    SMergeModelDesc merge;
    merge.pieces = {MakeMergePiece(6, ""), MakeMergePiece(3, "")};
    merge.listA = {{"ms_point_2", 2}};
    merge.listB = {{"head", 1}, {"neck", 0}};
    return WriteSkinnedMergeFile(merge);
}

// Builds the two-quad model with its eye and writes it with its textures, the merge model and the
// paper doll files. The writes are chained, so the first failure ends the run with error set, and
// files written before it stay on disk.
bool WriteSampleSkinnedModels(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    SSkinnedBody quads = MakeSkinnedQuads(2, kSkinnedQuadLeft, kSkinnedQuadStep, kSkinnedQuadSize);
    quads.textures[0] = "skin.dds";
    // A small eye in front of the first quad, glossy only up close.
    SSkinnedBody eye = MakeSkinnedQuads(1, -0.7f, 0.0f, 0.2f);
    eye.flags = 0x4;
    eye.textures[0] = "eye.dds";
    for (SSkinnedVertex& vertex : eye.vertices)
        vertex.position[2] = 0.05f;
    SModelHeader header;
    // The bounds are worked out by hand from the quad layout: the second quad starts one step
    // after the first and is one size wide, hence left + step + size. A third quad would need
    // another step here. The z range leaves room for the eye at 0.05.
    header.boundsMin[0] = kSkinnedQuadLeft;
    header.boundsMax[0] = kSkinnedQuadLeft + kSkinnedQuadStep + kSkinnedQuadSize;
    header.boundsMin[1] = -kSkinnedQuadSize / 2;
    header.boundsMax[1] = kSkinnedQuadSize / 2;
    header.boundsMin[2] = -0.1f;
    header.boundsMax[2] = 0.1f;
    const uint32_t skinned = MakeKeyFromString(std::string("SkinnedGeneral"));
    // Both blocks carry the same type key, so one model file holds two skinned bodies, each with
    // its own flags and texture.
    const std::vector<uint8_t> model = WriteModelFile(
        header, {{skinned, WriteSkinnedGeneralBody(quads)}, {skinned, WriteSkinnedGeneralBody(eye)}});
    return WriteSkinnedToolFile(root / "Models" / "Sample" / "skinned.rbm", model, error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "skin.dds",
                                NTextureTool::BuildFlatDds(8, 8, kSkinColour), error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "eye.dds",
                                NTextureTool::BuildFlatDds(8, 8, kEyeColour), error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "pieces.smm", SampleMergeModelFile(), error) &&
           WriteSamplePaperDoll(folder, error);
}

namespace
{
// Turns a property or child name into the 32-bit key it is stored under. The trees are addressed
// by these keys, which is why nodes that need a readable name also hold it as a "name" string.
uint32_t DollKey(const std::string& name) { return MakeKeyFromString(name); }

// Fills a node that swaps one texture for another. A null diffuse leaves texture_diffuse_1 out of
// the node altogether, rather than storing an empty string, as skin_plain does below.
void AddLayer(CPropertyContainer& node, const char* name, const char* replaced, const char* diffuse)
{
    node.SetString(DollKey("name"), name);
    node.SetString(DollKey("replaced_texture"), replaced);
    if (diffuse)
        node.SetString(DollKey("texture_diffuse_1"), diffuse);
}

void AddBone(CPropertyContainer& group, const char* child, const char* name, float scaleMax, float transMax)
{
    CPropertyContainer& bone = group.CreateChild(DollKey(child));
    bone.SetString(DollKey("name"), name);
    bone.SetVec3(DollKey("scale_min"), CVector3f(1.0f, 1.0f, 1.0f));
    bone.SetVec3(DollKey("scale_max"), CVector3f(scaleMax, scaleMax, scaleMax));
    bone.SetVec3(DollKey("trans_min"), CVector3f(0.0f, 0.0f, 0.0f));
    bone.SetVec3(DollKey("trans_max"), CVector3f(0.0f, transMax, 0.0f));
}
} // namespace

// Builds the sample doll with several kinds of node: props, a texture replacement, hides, bone
// scales, material layers and two animation layers. Returns the binary file, or an empty vector if
// the container can't be written.
std::vector<uint8_t> SamplePaperDollBytes()
{
    CPropertyContainer root;
    // The references returned by CreateChild are kept and used after more children have been
    // added, for example doll up to the animation layers, so this code depends on them staying
    // valid while the tree grows.
    CPropertyContainer& doll = root.CreateChild(DollKey("character_paperdoll"));
    doll.SetString(DollKey("base_model_name"), kSkinnedModel);
    doll.SetString(DollKey("base_skeleton_name"), "Characters\\Player\\player.skel");
    doll.SetFloat(DollKey("min_blend_range"), 0.2f);
    doll.SetFloat(DollKey("max_blend_range"), 0.6f);
    doll.SetFloat(DollKey("lod_factor"), 1.0f);
    doll.SetString(DollKey("ragdoll_group_id"), "Torso");
    doll.SetInt(DollKey("use_custom_velocity"), 1);
    CPropertyContainer& standing =
        doll.CreateChild(DollKey("proxy_shape_settings")).CreateChild(DollKey("standing"));
    standing.SetFloat(DollKey("radius"), 0.35f);

    CPropertyContainer& props = doll.CreateChild(DollKey("skinned_props"));
    CPropertyContainer& outfit = props.CreateChild(DollKey("outfit"));
    outfit.SetString(DollKey("name"), "outfit");
    CPropertyContainer& coat = outfit.CreateChild(DollKey("coat"));
    coat.SetString(DollKey("name"), "coat");
    // The model and the textures named under this coat are the ones WriteSamplePaperDoll writes to
    // Models/Sample, so a rename has to be made in both places.
    coat.SetString(DollKey("model_name"), "Models\\Sample\\skinned_coat.rbm");
    coat.SetFloat(DollKey("min_blend_range"), 0.0f);
    coat.SetFloat(DollKey("max_blend_range"), 1.0f);
    CPropertyContainer& palette = coat.CreateChild(DollKey("color_palette"));
    palette.SetInt(DollKey("billboard_color_id"), 3);
    palette.SetVec4(DollKey("colour0"), CVector4f(1.0f, 1.0f, 1.0f, 1.0f));
    coat.CreateChild(DollKey("base_hides")).SetString(DollKey("hide0"), "Models\\Sample\\eye.dds");
    AddLayer(coat.CreateChild(DollKey("replacements")).CreateChild(DollKey("red")), "coat_red",
             "Models\\Sample\\coat.dds", "Models\\Sample\\coat_red.dds");
    CPropertyContainer& hat = props.CreateChild(DollKey("hat"));
    hat.SetString(DollKey("name"), "hat");
    hat.CreateChild(DollKey("none")).SetString(DollKey("name"), "");
    // Only textures: without a model it is skipped whole, its hides too.
    CPropertyContainer& cap = hat.CreateChild(DollKey("cap"));
    cap.SetString(DollKey("name"), "cap");
    cap.CreateChild(DollKey("base_hides")).SetString(DollKey("hide0"), "Models\\Sample\\skin.dds");

    CPropertyContainer& scales = doll.CreateChild(DollKey("bone_scales"));
    CPropertyContainer& body = scales.CreateChild(DollKey("body"));
    body.SetString(DollKey("name"), "body");
    body.SetFloat(DollKey("subrange_min"), 0.0f);
    body.SetFloat(DollKey("subrange_max"), 1.0f);
    body.SetInt(DollKey("uniform_scaling"), 1);
    AddBone(body, "bone0", "bone0", 1.1f, 0.0f);
    CPropertyContainer& arm = scales.CreateChild(DollKey("arm"));
    arm.SetString(DollKey("name"), "arm");
    // Unlike body, which spans the full 0 to 1, this group covers only 0.2 to 0.8, so the sample
    // holds a partial subrange as well.
    arm.SetFloat(DollKey("subrange_min"), 0.2f);
    arm.SetFloat(DollKey("subrange_max"), 0.8f);
    AddBone(arm, "bone1", "bone1", 1.2f, 0.05f);

    CPropertyContainer& layers = doll.CreateChild(DollKey("material_layers"));
    AddLayer(layers.CreateChild(DollKey("skin_a")), "skin_plain", "Models\\Sample\\skin.dds", nullptr);
    AddLayer(layers.CreateChild(DollKey("skin_b")), "skin_pale", "Models\\Sample\\skin.dds",
             "Models\\Sample\\skin.dds");

    CPropertyContainer& animation = doll.CreateChild(DollKey("animation_layers"));
    const char* machines[2] = {"Animations\\Player\\player_full_body.afsm",
                               "Animations\\Player\\player_upper_body.afsm"};
    for (int i = 0; i < 2; ++i)
    {
        // The layers are keyed by a numbered name, animation_layer0 and animation_layer1, and each
        // takes its own state machine while sharing the same animation set.
        CPropertyContainer& layer = animation.CreateChild(DollKey("animation_layer" + std::to_string(i)));
        layer.SetString(DollKey("animation_state_machine"), machines[i]);
        layer.CreateChild(DollKey("animation_sets")).SetString(DollKey("animation_set0"), "Player\\player.asb");
    }

    // The stream writes into a fixed 65536-byte buffer, so the serialised tree has to fit in that.
    // Afterwards the buffer is cut to the stream position, as the rest is only zero padding that
    // must not reach the file.
    std::vector<uint8_t> buffer(1 << 16);
    NLibrary::CRamStream stream(static_cast<void*>(buffer.data()), buffer.size());
    using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    if (!CDollFile::WriteBinaryContainer(stream, root))
        return {};
    buffer.resize(size_t(stream.Tell()));
    return buffer;
}

namespace
{
// Serialises a finished tree for the animal dolls, in the same way as the end of
// SamplePaperDollBytes. An empty vector means the container could not be written.
std::vector<uint8_t> DollFileBytes(const CPropertyContainer& root)
{
    std::vector<uint8_t> buffer(1 << 16);
    NLibrary::CRamStream stream(static_cast<void*>(buffer.data()), buffer.size());
    using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    if (!CDollFile::WriteBinaryContainer(stream, root))
        return {};
    buffer.resize(size_t(stream.Tell()));
    return buffer;
}
} // namespace

namespace
{
// The deer's parts, each a box on one bone of "Characters\\Deer\\deer.skel"
// (its bones in file order: Root, Spine, Spine1, Neck, Head, FrontLeftLeg,
// FrontRightLeg, BackLeftLeg, BackRightLeg, ...), so that the walk swings the
// legs and the ragdoll throws the body, the neck and the head. The head is
// on the side of +z, where the skeleton's neck leans.
struct SBodyBox
{
    // Opposite corners of the box in model space, lo below hi on each axis; AddBodyBox takes its
    // outward directions from that order.
    float lo[3];
    float hi[3];
    // Cells along x, y and z. Each must be at least 1, because AddBodyBox divides by it.
    uint32_t cells[3];
    // Index of the bone in the skeleton's file order. Vertices do not store it directly, but a
    // slot in the batch's bone list.
    uint16_t bone;
};
constexpr SBodyBox kDeerParts[] = {
    {{-0.18f, 0.75f, -0.55f}, {0.18f, 1.2f, 0.4f}, {2, 3, 5}, 2},     // body
    {{-0.07f, 1.05f, 0.28f}, {0.07f, 1.52f, 0.48f}, {1, 3, 1}, 3},    // neck
    {{-0.08f, 1.45f, 0.4f}, {0.08f, 1.64f, 0.85f}, {1, 1, 3}, 4},     // head
    {{0.07f, 0.0f, 0.15f}, {0.16f, 0.85f, 0.25f}, {1, 5, 1}, 5},      // front left leg
    {{-0.16f, 0.0f, 0.15f}, {-0.07f, 0.85f, 0.25f}, {1, 5, 1}, 6},    // front right leg
    {{0.07f, 0.0f, -0.45f}, {0.16f, 0.85f, -0.35f}, {1, 5, 1}, 7},    // back left leg
    {{-0.16f, 0.0f, -0.45f}, {-0.07f, 0.85f, -0.35f}, {1, 5, 1}, 8},  // back right leg
};
// The union of the boxes above, entered by hand: the body sets the sides and the back, the legs
// the ground, the head the top at 1.64 and the front at 0.85. Changing a part may mean changing
// these too, and the coyote's bounds are scaled from them.
constexpr float kDeerBoundsMin[3] = {-0.18f, 0.0f, -0.55f};
constexpr float kDeerBoundsMax[3] = {0.18f, 1.64f, 0.85f};

// The pheasant's parts on "Characters\\Bird\\bird.skel" (Root, Body, Head,
// LeftWing, RightWing, LeftLeg, RightLeg): a body with its long tail, the
// head on the side of -z, where the skeleton puts it, wings and legs on
// their bones, so that the walk moves the legs and the flight the wings.
constexpr SBodyBox kPheasantParts[] = {
    {{-0.06f, 0.14f, -0.12f}, {0.06f, 0.26f, 0.14f}, {1, 1, 2}, 1},   // body
    {{-0.02f, 0.18f, 0.14f}, {0.02f, 0.22f, 0.42f}, {1, 1, 2}, 1},    // tail
    {{-0.03f, 0.26f, -0.17f}, {0.03f, 0.34f, -0.08f}, {1, 1, 1}, 2},  // head
    {{0.06f, 0.17f, -0.08f}, {0.08f, 0.24f, 0.1f}, {1, 1, 1}, 3},     // left wing
    {{-0.08f, 0.17f, -0.08f}, {-0.06f, 0.24f, 0.1f}, {1, 1, 1}, 4},   // right wing
    {{0.02f, 0.0f, -0.01f}, {0.04f, 0.15f, 0.01f}, {1, 1, 1}, 5},     // left leg
    {{-0.04f, 0.0f, -0.01f}, {-0.02f, 0.15f, 0.01f}, {1, 1, 1}, 6},   // right leg
};
// Kept by hand like the deer's: the wings set the width, the head the top and the -z end, and the
// tail the +z end at 0.42.
constexpr float kPheasantBoundsMin[3] = {-0.08f, 0.0f, -0.17f};
constexpr float kPheasantBoundsMax[3] = {0.08f, 0.34f, 0.42f};

// One box, a grid of cells on each face, every vertex on the batch's bone
// slot `slot`.
void AddBodyBox(SSkinnedBody& body, const SBodyBox& part, uint8_t slot)
{
    // One grid per face: axis is the face's normal axis, u and v span it.
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {0, 1})
        {
            // Taking the axes in cyclic order makes u cross v point along +axis on all three, so
            // the winding chosen further down holds for each of them.
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            // Each face has its own vertices, since normals and uv differ between faces that meet
            // at an edge. The deer's body, with cells {2, 3, 5}, gets 2 * (4 * 6 + 6 * 3 + 3 * 4)
            // = 108 vertices. Counting from the current size lets several boxes share one vertex
            // list.
            const uint32_t first = uint32_t(body.vertices.size());
            for (uint32_t j = 0; j <= part.cells[v]; ++j)
                for (uint32_t i = 0; i <= part.cells[u]; ++i)
                {
                    SSkinnedVertex vertex;
                    vertex.position[axis] = side ? part.hi[axis] : part.lo[axis];
                    vertex.position[u] = part.lo[u] + (part.hi[u] - part.lo[u]) * float(i) / float(part.cells[u]);
                    vertex.position[v] = part.lo[v] + (part.hi[v] - part.lo[v]) * float(j) / float(part.cells[v]);
                    // A normal component is packed in a byte with 127 as about zero, 255 as the
                    // positive end and 0 as the negative one. All three are set to the middle
                    // first, then the face's axis is overwritten.
                    for (int k = 0; k < 3; ++k)
                        vertex.normal[k] = 127;
                    vertex.normal[axis] = side ? 255 : 0;
                    // Only the first bone entry is set; the weights keep the defaults of
                    // SSkinnedVertex.
                    vertex.bones[0] = slot;
                    vertex.uv[0] = float(i) / float(part.cells[u]);
                    vertex.uv[1] = float(j) / float(part.cells[v]);
                    body.vertices.push_back(vertex);
                }
            const uint32_t row = part.cells[u] + 1;
            for (uint32_t j = 0; j < part.cells[v]; ++j)
                for (uint32_t i = 0; i < part.cells[u]; ++i)
                {
                    // Corners of a cell, going round from a along u, then v. With first 0 and a
                    // row of 4, the cell at i 1, j 2 has a 9, b 10, c 14 and d 13. The indices are
                    // 16-bit and count from the start of the body, so all its boxes together must
                    // stay within 65536 vertices; the deer has 412.
                    const uint16_t a = uint16_t(first + j * row + i);
                    const uint16_t b = uint16_t(a + 1);
                    const uint16_t c = uint16_t(a + row + 1);
                    const uint16_t d = uint16_t(a + row);
                    // Outward winding on either side.
                    if (side)
                        body.indices.insert(body.indices.end(), {a, b, c, a, c, d});
                    else
                        body.indices.insert(body.indices.end(), {a, c, b, a, d, c});
                }
        }
}
} // namespace

namespace
{
// One batch of boxes, each on its bone.
SSkinnedBody MakeBoxBody(const char* texture, std::span<const SBodyBox> parts)
{
    SSkinnedBody body;
    body.textures[0] = texture;
    SSkinBatchDesc batch;
    for (const SBodyBox& part : parts)
    {
        // The slot is the length of the bone list before this part's bone is added, so slot and
        // bone line up: the deer's body gets slot 0, which maps to bone 2. The order of these two
        // calls matters. A bone may appear twice, as for the pheasant's body and tail, which take
        // slots 0 and 1 both on bone 1.
        AddBodyBox(body, part, uint8_t(batch.bones.size()));
        batch.bones.push_back(part.bone);
    }
    // Set only after all the boxes are in, as the single batch covers the whole index list.
    batch.indexCount = uint32_t(body.indices.size());
    body.batches.push_back(std::move(batch));
    return body;
}

// Wraps one body in a model file. The bounds are copied as given and not computed from the
// vertices, so the caller must pass ones that enclose them.
std::vector<uint8_t> BoxBodyModelFile(const SSkinnedBody& body, const float (&lo)[3], const float (&hi)[3])
{
    SModelHeader header;
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = lo[axis];
        header.boundsMax[axis] = hi[axis];
    }
    const uint32_t skinned = MakeKeyFromString(std::string("SkinnedGeneral"));
    return WriteModelFile(header, {{skinned, WriteSkinnedGeneralBody(body)}});
}
} // namespace

SSkinnedBody MakeDeerBody() { return MakeBoxBody("deer_base_coat.dds", kDeerParts); }

std::vector<uint8_t> DeerBodyModelFile() { return BoxBodyModelFile(MakeDeerBody(), kDeerBoundsMin, kDeerBoundsMax); }

std::vector<uint8_t> PheasantBodyModelFile()
{
    return BoxBodyModelFile(MakeBoxBody("pheasant_base.dds", kPheasantParts), kPheasantBoundsMin,
                            kPheasantBoundsMax);
}

// The coyote's body: each of the deer's boxes on the same bone of the
// coyote's skeleton, which is the deer's at this scale.
constexpr float kCoyoteScale = 0.55f;

std::vector<uint8_t> CoyoteBodyModelFile()
{
    // Works on a copy, as the deer's table is constant. Only the corners are scaled; the cells and
    // bones stay, so the mesh has the same vertices and indices as the deer's. Scaling is about
    // the origin, which keeps the feet at y = 0 and brings the top from 1.64 down to 0.902.
    std::vector<SBodyBox> parts(std::begin(kDeerParts), std::end(kDeerParts));
    for (SBodyBox& part : parts)
        for (int axis = 0; axis < 3; ++axis)
        {
            part.lo[axis] *= kCoyoteScale;
            part.hi[axis] *= kCoyoteScale;
        }
    float lo[3];
    float hi[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        // Scaled by the same factor as the parts, so the bounds still enclose them without a
        // second table.
        lo[axis] = kDeerBoundsMin[axis] * kCoyoteScale;
        hi[axis] = kDeerBoundsMax[axis] * kCoyoteScale;
    }
    return BoxBodyModelFile(MakeBoxBody("coyote_base.dds", parts), lo, hi);
}

// Builds the deer's doll: model, skeleton, proxy radius, one material layer per coat, a size range
// on three bones and a single animation layer. Each coat replaces the same base texture, the one
// the body model is drawn with, by its own.
std::vector<uint8_t> DeerPaperDollBytes()
{
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(DollKey("character_paperdoll"));
    doll.SetString(DollKey("base_model_name"), kDeerBodyModel);
    doll.SetString(DollKey("base_skeleton_name"), "Characters\\Deer\\deer.skel");
    doll.SetFloat(DollKey("lod_factor"), 1.0f);
    doll.SetString(DollKey("ragdoll_group_id"), "Deer");
    doll.CreateChild(DollKey("proxy_shape_settings"))
        .CreateChild(DollKey("standing"))
        .SetFloat(DollKey("radius"), kDeerProxyRadius);
    CPropertyContainer& coats = doll.CreateChild(DollKey("material_layers"));
    for (const SDeerCoat& coat : kDeerCoats)
        AddLayer(coats.CreateChild(DollKey(coat.layer)), coat.layer, kDeerBaseCoatTexture, coat.texture);
    // Bone names as the deer skeleton spells them: the keys must match its bones'.
    CPropertyContainer& size = doll.CreateChild(DollKey("bone_scales")).CreateChild(DollKey("size"));
    size.SetString(DollKey("name"), "size");
    size.SetFloat(DollKey("subrange_min"), 0.0f);
    size.SetFloat(DollKey("subrange_max"), 1.0f);
    // These bones are written out here because their scale_min is 0.95, while AddBone fixes it at
    // 1. The deer can thus come out smaller as well as larger than its model, with the upper end
    // differing per bone.
    const std::pair<const char*, float> bones[] = {{"Spine1", 1.08f}, {"Neck", 1.1f}, {"Head", 1.05f}};
    for (const auto& [name, scaleMax] : bones)
    {
        CPropertyContainer& bone = size.CreateChild(DollKey(name));
        bone.SetString(DollKey("name"), name);
        bone.SetVec3(DollKey("scale_min"), CVector3f(0.95f, 0.95f, 0.95f));
        bone.SetVec3(DollKey("scale_max"), CVector3f(scaleMax, scaleMax, scaleMax));
        bone.SetVec3(DollKey("trans_min"), CVector3f(0.0f, 0.0f, 0.0f));
        bone.SetVec3(DollKey("trans_max"), CVector3f(0.0f, 0.0f, 0.0f));
    }
    CPropertyContainer& layer =
        doll.CreateChild(DollKey("animation_layers")).CreateChild(DollKey("animation_layer0"));
    layer.SetString(DollKey("animation_state_machine"), "Animations\\Deer\\deer.afsm");
    layer.CreateChild(DollKey("animation_sets")).SetString(DollKey("animation_set0"), "Deer\\deer.asb");
    return DollFileBytes(root);
}

// The pheasant's counterpart of the deer doll, with plumages as the layers over one base texture.
// Its size range touches only the Body bone, from 1 to 1.1, and no ragdoll_group_id is set.
std::vector<uint8_t> PheasantPaperDollBytes()
{
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(DollKey("character_paperdoll"));
    doll.SetString(DollKey("base_model_name"), kPheasantBodyModel);
    doll.SetString(DollKey("base_skeleton_name"), "Characters\\Bird\\bird.skel");
    doll.SetFloat(DollKey("lod_factor"), 1.0f);
    doll.CreateChild(DollKey("proxy_shape_settings"))
        .CreateChild(DollKey("standing"))
        .SetFloat(DollKey("radius"), kPheasantProxyRadius);
    CPropertyContainer& plumage = doll.CreateChild(DollKey("material_layers"));
    for (const SDeerCoat& layer : kPheasantPlumages)
        AddLayer(plumage.CreateChild(DollKey(layer.layer)), layer.layer, kPheasantBaseTexture, layer.texture);
    CPropertyContainer& size = doll.CreateChild(DollKey("bone_scales")).CreateChild(DollKey("size"));
    size.SetString(DollKey("name"), "size");
    size.SetFloat(DollKey("subrange_min"), 0.0f);
    size.SetFloat(DollKey("subrange_max"), 1.0f);
    AddBone(size, "Body", "Body", 1.1f, 0.0f);
    CPropertyContainer& layer =
        doll.CreateChild(DollKey("animation_layers")).CreateChild(DollKey("animation_layer0"));
    layer.SetString(DollKey("animation_state_machine"), "Animations\\Bird\\bird.afsm");
    layer.CreateChild(DollKey("animation_sets")).SetString(DollKey("animation_set0"), "Bird\\bird.asb");
    return DollFileBytes(root);
}

// The coyote's doll has a single coat layer. Its size range is on Spine1, a name also found in the
// deer's skeleton, which this one follows.
std::vector<uint8_t> CoyotePaperDollBytes()
{
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(DollKey("character_paperdoll"));
    doll.SetString(DollKey("base_model_name"), kCoyoteBodyModel);
    doll.SetString(DollKey("base_skeleton_name"), "Characters\\Coyote\\coyote.skel");
    doll.SetFloat(DollKey("lod_factor"), 1.0f);
    doll.CreateChild(DollKey("proxy_shape_settings"))
        .CreateChild(DollKey("standing"))
        .SetFloat(DollKey("radius"), kCoyoteProxyRadius);
    AddLayer(doll.CreateChild(DollKey("material_layers")).CreateChild(DollKey(kCoyoteCoat.layer)), kCoyoteCoat.layer,
             kCoyoteBaseTexture, kCoyoteCoat.texture);
    CPropertyContainer& size = doll.CreateChild(DollKey("bone_scales")).CreateChild(DollKey("size"));
    size.SetString(DollKey("name"), "size");
    size.SetFloat(DollKey("subrange_min"), 0.0f);
    size.SetFloat(DollKey("subrange_max"), 1.0f);
    AddBone(size, "Spine1", "Spine1", 1.1f, 0.0f);
    CPropertyContainer& layer =
        doll.CreateChild(DollKey("animation_layers")).CreateChild(DollKey("animation_layer0"));
    layer.SetString(DollKey("animation_state_machine"), "Animations\\Coyote\\coyote.afsm");
    layer.CreateChild(DollKey("animation_sets")).SetString(DollKey("animation_set0"), "Coyote\\coyote.asb");
    return DollFileBytes(root);
}

namespace
{
bool WritePheasantFiles(const std::filesystem::path& root, std::string& error)
{
    const std::filesystem::path bird = root / "Characters" / "Bird";
    const auto leaf = [](const char* path) {
        // Keeps what follows the last backslash, so "A\\B\\c.dds" becomes "c.dds". Without a
        // backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text. Cutting
        // it here matters because a backslash is not a path separator on every platform.
        const std::string text = path;
        return text.substr(text.rfind('\\') + 1);
    };
    // The file names come from the same constants that the doll refers to, so a renamed constant
    // carries through to both.
    if (!WriteSkinnedToolFile(bird / leaf(kPheasantPaperDollFile), PheasantPaperDollBytes(), error) ||
        !WriteSkinnedToolFile(bird / leaf(kPheasantBodyModel), PheasantBodyModelFile(), error) ||
        !WriteSkinnedToolFile(bird / leaf(kPheasantBaseTexture),
                              NTextureTool::BuildFlatDds(8, 8, kPheasantBaseColour), error))
        return false;
    for (const SDeerCoat& plumage : kPheasantPlumages)
        if (!WriteSkinnedToolFile(bird / leaf(plumage.texture), NTextureTool::BuildFlatDds(8, 8, plumage.colour),
                                  error))
            return false;
    return true;
}

bool WriteCoyoteFiles(const std::filesystem::path& root, std::string& error)
{
    const std::filesystem::path folder = root / "Characters" / "Coyote";
    // The names are spelled out here, while the doll uses kCoyoteBodyModel, kCoyoteBaseTexture and
    // kCoyoteCoat.texture, so the two sides have to be kept in step by hand.
    return WriteSkinnedToolFile(folder / "coyote.cdoll", CoyotePaperDollBytes(), error) &&
           WriteSkinnedToolFile(folder / "coyote_body.rbm", CoyoteBodyModelFile(), error) &&
           WriteSkinnedToolFile(folder / "coyote_base.dds", NTextureTool::BuildFlatDds(8, 8, kCoyoteBaseColour),
                                error) &&
           WriteSkinnedToolFile(folder / "coyote_coat_dif.dds", NTextureTool::BuildFlatDds(8, 8, kCoyoteCoat.colour),
                                error);
}
} // namespace

// Writes the coat model and its textures, the sample doll, then the deer, pheasant and coyote
// files. Both property files built here are made before the first write, so if either comes out
// empty, nothing from this function reaches the disk.
bool WriteSamplePaperDoll(const std::string& folder, std::string& error)
{
    const std::filesystem::path root(folder);
    SSkinnedBody coat = MakeSkinnedQuads(1, 0.3f, 0.0f, 0.6f);
    coat.textures[0] = "coat.dds";
    // The coat lies at z 0.08, beyond the eye's 0.05 in WriteSampleSkinnedModels, and within the 0
    // to 0.1 depth given in the header. The x and y bounds are exactly the quad's: 0.3 to 0.9 and
    // -0.3 to 0.3.
    for (SSkinnedVertex& vertex : coat.vertices)
        vertex.position[2] = 0.08f;
    SModelHeader header;
    header.boundsMin[0] = 0.3f;
    header.boundsMax[0] = 0.9f;
    header.boundsMin[1] = -0.3f;
    header.boundsMax[1] = 0.3f;
    header.boundsMin[2] = 0.0f;
    header.boundsMax[2] = 0.1f;
    const uint32_t skinned = MakeKeyFromString(std::string("SkinnedGeneral"));
    const std::vector<uint8_t> doll = SamplePaperDollBytes();
    const std::vector<uint8_t> deer = DeerPaperDollBytes();
    if (doll.empty() || deer.empty())
    {
        error = "cannot build the sample paper doll";
        return false;
    }
    return WriteSkinnedToolFile(root / "Models" / "Sample" / "skinned_coat.rbm",
                                WriteModelFile(header, {{skinned, WriteSkinnedGeneralBody(coat)}}), error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "coat.dds",
                                NTextureTool::BuildFlatDds(8, 8, kCoatColour), error) &&
           WriteSkinnedToolFile(root / "Models" / "Sample" / "coat_red.dds",
                                NTextureTool::BuildFlatDds(8, 8, kCoatReplacedColour), error) &&
           WriteSkinnedToolFile(root / "Characters" / "Sample" / "hunter.cdoll", doll, error) &&
           WriteSkinnedToolFile(root / "Characters" / "Deer" / "deer.cdoll", deer, error) &&
           WriteSkinnedToolFile(root / "Characters" / "Deer" / "deer_body.rbm",
                                DeerBodyModelFile(), error) &&
           WriteSkinnedToolFile(root / "Characters" / "Deer" / "deer_base_coat.dds",
                                NTextureTool::BuildFlatDds(8, 8, kDeerCoatColour), error) &&
           std::all_of(std::begin(kDeerCoats), std::end(kDeerCoats), [&](const SDeerCoat& layer) {
               // Only the part after the last backslash is used, as the folder is already given by
               // the path. all_of stops at the first coat that fails, so error keeps that file's
               // message and the remaining writes are skipped.
               const std::string file = layer.texture;
               return WriteSkinnedToolFile(root / "Characters" / "Deer" / file.substr(file.rfind('\\') + 1),
                                           NTextureTool::BuildFlatDds(8, 8, layer.colour), error);
           }) &&
           WritePheasantFiles(root, error) && WriteCoyoteFiles(root, error);
}
} // namespace NModelTool
