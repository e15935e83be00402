/*
 * Builds the sample deer's antler data in memory and writes its two settings files. The bone
 * tables are the shared source: ModelPositions sums their offsets into model space, AddSegment
 * turns parent and child positions into skinned tubes, and FinishBounds closes each mesh.
 * BuildSettings reads the same antler table, so bone indices there, in the mesh and in the
 * skeleton have to agree. Skeletons and Meshes build their lists on the first call and hand out
 * the same objects afterwards. AddDeerFeatures ties model, skeleton and settings together by name,
 * and WriteSettings saves a plain and a folded variant.
 */
#include "SampleAntlers.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Base/VertexPacking.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace NSampleAntlers
{
namespace
{
using CAntlerFileWriter = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t AntlerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The left antler grows out (-x), up and a little back from the head.
const std::vector<SBone>& AntlerBones()
{
    // The second field is the parent's index in this same list, and a parent has to stand before
    // its children because ModelPositions fills positions in one forward pass. The order also
    // carries meaning elsewhere: 1 to 5 form the beam, 6 to 12 the points, 13 to 16 the markers,
    // and BuildSettings names 5 and 9 to 12 by number. Inserting a bone in the middle shifts those
    // numbers.
    static const std::vector<SBone> bones = {
        {"Antler_J00", -1, {0.0f, 0.0f, 0.0f}},       {"Antler_AM0", 0, {-0.06f, 0.08f, -0.02f}},
        {"Antler_J01", 1, {-0.10f, 0.12f, -0.02f}},   {"Antler_R02", 2, {-0.06f, 0.14f, -0.04f}},
        {"Antler_R03", 3, {-0.02f, 0.12f, -0.03f}},   {"Antler_PM0", 4, {0.02f, 0.10f, -0.02f}},
        {"Antler_P10", 2, {0.01f, 0.08f, 0.09f}},     {"Antler_P20", 3, {-0.01f, 0.10f, 0.07f}},
        {"Antler_P30", 4, {-0.04f, 0.09f, 0.05f}},    {"Antler_PS0a", 3, {-0.07f, 0.06f, -0.06f}},
        {"Antler_PS1a", 9, {-0.03f, 0.05f, -0.03f}},  {"Antler_PS0b", 4, {0.04f, 0.07f, -0.07f}},
        {"Antler_PS0c", 2, {-0.08f, 0.03f, 0.04f}},   {"Antler_WL0", 4, {0.0f, 0.02f, 0.05f}},
        {"Antler_WR0", 4, {0.0f, 0.02f, -0.05f}},     {"Antler_LT0", 5, {0.0f, 0.0f, 0.0f}},
        {"Antler_LB0", 3, {0.0f, 0.0f, 0.0f}},
    };
    return bones;
}
// The bones with a piece of beam or point: all but the root and the markers.
constexpr size_t kAntlerMeshBones = 13;

// A straight chain along z whose links get shorter: with count 3 the offsets are 0.04 and 0.03, so
// the tip lies at z = 0.07. The root is there even when count is 0 or 1. From i = 5 on the offset
// is no longer positive, so the formula suits short chains only.
std::vector<SBone> PointBones(int32_t count)
{
    std::vector<SBone> bones = {{"Point_J00", -1, {0.0f, 0.0f, 0.0f}}};
    for (int32_t i = 1; i < count; ++i)
        bones.push_back({"Point_J0" + std::to_string(i), i - 1, {0.0f, 0.0f, 0.05f - 0.01f * float(i)}});
    return bones;
}

// Adds each bone's offset to its parent's finished position, without rotation, since the bind pose
// has none. For Antler_J01 that is (-0.06, 0.08, -0.02) + (-0.10, 0.12, -0.02) = (-0.16, 0.20,
// -0.04). A parent index at or after the bone's own would read a position that is not computed
// yet.
std::vector<CVector3f> ModelPositions(const std::vector<SBone>& bones)
{
    std::vector<CVector3f> at(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
    {
        const CVector3f t(bones[i].translation[0], bones[i].translation[1], bones[i].translation[2]);
        at[i] = bones[i].parent >= 0 ? at[size_t(bones[i].parent)] + t : t;
    }
    return at;
}

// A four-sided tapered tube from the parent bone to the bone: its base ring
// follows the parent, its tip ring the bone.
void AddSegment(SMesh& mesh, const CVector3f& from, const CVector3f& to, uint32_t fromBone, uint32_t toBone,
                float baseRadius, float tipRadius)
{
    CVector3f axis = to - from;
    // A segment shorter than 0.00001 has no usable direction to normalize. It adds no vertices at
    // all, so callers that count vertices from the end rely on their segments having length.
    if (axis.LengthSquared() < 1e-10f)
        return;
    axis.Normalize();
    // The helper must not be nearly parallel to the axis, or the cross product shrinks towards
    // zero and u loses its direction. Steep segments therefore use x instead of y.
    CVector3f helper = std::fabs(axis.y) < 0.9f ? CVector3f(0.0f, 1.0f, 0.0f) : CVector3f(1.0f, 0.0f, 0.0f);
    CVector3f u = CVector3f::Cross(axis, helper);
    u.Normalize();
    const CVector3f w = CVector3f::Cross(axis, u);
    // Taken before the new vertices go in, so the indices below can count from this segment's
    // first vertex. Ten floats make one vertex.
    const uint32_t first = uint32_t(mesh.streamA.size() / 10);
    for (int ring = 0; ring < 2; ++ring)
        for (int j = 0; j < 4; ++j)
        {
            // Quarter turns around the axis: the directions come out as u, w, -u and -w. As u and
            // w are perpendicular unit vectors, d is a unit vector too and serves as the normal.
            const float angle = float(j) * 1.5707964f;
            const CVector3f d = u * std::cos(angle) + w * std::sin(angle);
            const CVector3f p = (ring == 0 ? from : to) + d * (ring == 0 ? baseRadius : tipRadius);
            const float words[10] = {p.x,
                                     p.y,
                                     p.z,
                                     float(j) * 0.25f,
                                     float(ring),
                                     0.0f,
                                     0.0f,
                                     PackNormalToFloat(d.x, d.y, d.z),
                                     PackNormalToFloat(axis.x, axis.y, axis.z),
                                     PackUnitFloatsTo6Bit(1.0f, 1.0f, 1.0f, 1.0f)};
            // The three vertex arrays grow in step, by ten floats, four weights and four bone
            // indices. A vertex number is valid in all of them only while that holds.
            mesh.streamA.insert(mesh.streamA.end(), words, words + 10);
            const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            // The full weight goes to one bone per ring, so when the bone moves against its parent
            // the tube between the rings stretches and bends. The other three slots have weight
            // zero.
            const uint32_t bones[4] = {ring == 0 ? fromBone : toBone, 0, 0, 0};
            mesh.weights.insert(mesh.weights.end(), weights, weights + 4);
            mesh.bones.insert(mesh.bones.end(), bones, bones + 4);
        }
    for (uint32_t j = 0; j < 4; ++j)
    {
        // The modulo joins the last side to the first: with first = 0 and j = 3 the side uses base
        // 3 and 0 and tip 7 and 4, giving triangles 3, 7, 4 and 3, 4, 0. The ends stay open. A
        // segment has 8 vertices and 24 indices, and the 16-bit indices hold as long as a mesh
        // stays within 65536 vertices; the antler has 96.
        const uint32_t b0 = first + j, b1 = first + (j + 1) % 4;
        const uint32_t t0 = b0 + 4, t1 = b1 + 4;
        for (uint32_t index : {b0, t0, t1, b0, t1, b1})
            mesh.indices.push_back(uint16_t(index));
    }
}

// Works out the box and radius from the finished vertex stream, so it has to run after the last
// AddSegment.
void FinishBounds(SMesh& mesh)
{
    // Starting with the limits the wrong way round makes the first vertex replace both. A mesh
    // without vertices would keep these inverted limits.
    std::fill(mesh.boundsMin, mesh.boundsMin + 3, 1e30f);
    std::fill(mesh.boundsMax, mesh.boundsMax + 3, -1e30f);
    for (size_t v = 0; v + 10 <= mesh.streamA.size(); v += 10)
        for (int c = 0; c < 3; ++c)
        {
            mesh.boundsMin[c] = std::min(mesh.boundsMin[c], mesh.streamA[v + size_t(c)]);
            mesh.boundsMax[c] = std::max(mesh.boundsMax[c], mesh.streamA[v + size_t(c)]);
        }
    // The radius is measured from the model's origin, not from the centre of the box. The three
    // bits of corner pick minimum or maximum on x, y and z, so 5 means maximum x, minimum y and
    // maximum z. The farthest corner is at least as far out as any vertex.
    float radius = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        const CVector3f p(corner & 1 ? mesh.boundsMax[0] : mesh.boundsMin[0],
                          corner & 2 ? mesh.boundsMax[1] : mesh.boundsMin[1],
                          corner & 4 ? mesh.boundsMax[2] : mesh.boundsMin[2]);
        radius = std::max(radius, p.Length());
    }
    mesh.radius = radius;
}

// Starts at bone 1 because the root has no parent to draw a tube from, and stops before the
// markers. Twelve segments of eight vertices result.
SMesh AntlerMesh()
{
    SMesh mesh;
    mesh.name = kAntlerModel;
    const std::vector<SBone>& bones = AntlerBones();
    const std::vector<CVector3f> at = ModelPositions(bones);
    for (size_t i = 1; i < kAntlerMeshBones; ++i)
    {
        // Bones 1 to 5 are the beam and get thick tubes; 6 to 12 are points that taper almost to a
        // tip. The attach vertex below is the third from the end, the second one of the tip ring
        // just added: after bone 2 there are 16 vertices, so it is 13, then 21 and 29 for bones 3
        // and 4.
        const bool beam = i <= 5;
        AddSegment(mesh, at[size_t(bones[i].parent)], at[i], uint32_t(bones[i].parent), uint32_t(i),
                   beam ? 0.022f : 0.012f, beam ? 0.016f : 0.003f);
        // Extra points grow from the beam's tip rings.
        if (i >= 2 && i <= 4)
            mesh.attach.push_back({"attach_" + std::to_string(i), uint32_t(mesh.streamA.size() / 10 - 3)});
    }
    FinishBounds(mesh);
    return mesh;
}

// The first link starts at 0.01 and the last one ends at 0.002. With two bones one tube does both;
// with three, the tubes meet at 0.006, so the surface has no step.
SMesh PointMesh(const std::string& name, int32_t count)
{
    SMesh mesh;
    mesh.name = name;
    const std::vector<SBone> bones = PointBones(count);
    const std::vector<CVector3f> at = ModelPositions(bones);
    for (size_t i = 1; i < bones.size(); ++i)
        AddSegment(mesh, at[size_t(bones[i].parent)], at[i], uint32_t(bones[i].parent), uint32_t(i),
                   i == 1 ? 0.01f : 0.006f, i + 1 == bones.size() ? 0.002f : 0.006f);
    FinishBounds(mesh);
    return mesh;
}

// Makes one numbered child that says which bone it is for. The number is just the key within the
// list; bone_index holds the zero-based position in the bone table, and the two can differ.
CPropertyContainer& Entry(CPropertyContainer& container, uint32_t number, int32_t bone)
{
    CPropertyContainer& entry = container.CreateChild(number);
    entry.SetInt(AntlerKey("bone_index"), bone);
    return entry;
}

CVector3f Translation(const SBone& bone)
{
    return {bone.translation[0], bone.translation[1], bone.translation[2]};
}

// Writes one feature that scales a single bone between 1 and maxScale. onAnimalScale chooses which
// pair of keys is written, one for following the animal's scale and one for following the previous
// feature, so a feature never carries both.
void AddScaleFeature(CPropertyContainer& list, int32_t number, const char* name, const char* bone, float maxScale,
                     float minMm, float maxMm, bool onAnimalScale, bool usesSense)
{
    CPropertyContainer& feature = list.CreateChild(AntlerKey(("scale_feature_" + std::to_string(number)).c_str()));
    feature.SetString(AntlerKey("name"), name);
    feature.SetVec3(AntlerKey("min_offset"), CVector3f());
    feature.SetVec3(AntlerKey("max_offset"), CVector3f());
    feature.SetVec3(AntlerKey("min_scale"), CVector3f(1.0f, 1.0f, 1.0f));
    feature.SetVec3(AntlerKey("max_scale"), CVector3f(maxScale, maxScale, maxScale));
    feature.SetFloat(AntlerKey("feature_min_mm"), minMm);
    feature.SetFloat(AntlerKey("feature_max_mm"), maxMm);
    feature.SetInt(AntlerKey(onAnimalScale ? "scale_depends_on_animal_scale" : "scale_depends_previous_feature"), 1);
    feature.SetFloat(AntlerKey(onAnimalScale ? "scale_depend_on_animal_scale_random" : "scale_depend_random"), 0.2f);
    feature.SetInt(AntlerKey("use_sense_scale"), usesSense ? 1 : 0);
    feature.SetFloat(AntlerKey("min_sense_scale"), 0.9f);
    feature.SetFloat(AntlerKey("max_sense_scale"), 1.1f);
    feature.CreateChild(AntlerKey("bones")).SetString(1, bone);
}
} // namespace

// The function-local static is built once, on the first call, and the reference stays good for the
// rest of the program. The antler's bones are copied into the list.
const std::vector<SSkeleton>& Skeletons()
{
    static const std::vector<SSkeleton> skeletons = {
        {kAntlerSkeleton, "ms_antler", AntlerBones()},
        {"Animations\\Skeletons\\AntlerSystem\\MS\\Ms_Point_02_Reference.hkx", "ms_point_2", PointBones(2)},
        {"Animations\\Skeletons\\AntlerSystem\\MS\\Ms_Point_03_Reference.hkx", "ms_point_3", PointBones(3)},
    };
    return skeletons;
}

// Kept like the skeleton list. The bone counts 2 and 3 must match those given to PointBones in
// Skeletons, as the vertices refer to bones by index.
const std::vector<SMesh>& Meshes()
{
    static const std::vector<SMesh> meshes = {AntlerMesh(), PointMesh("ms_point_2_lod1-a.smm", 2),
                                              PointMesh("ms_point_3_lod1-a.smm", 3)};
    return meshes;
}

// Fills root with the bind pose, the movement limits and, if folded, the collapsed points. It adds
// to what root holds, so WriteSettings passes a fresh container each time.
void BuildSettings(CPropertyContainer& root, bool folded)
{
    const std::vector<SBone>& bones = AntlerBones();
    CPropertyContainer& bind = root.CreateChild(AntlerKey("bind_pose"));
    // Every bone is listed, markers included. Keys count from 1 while bone_index counts from 0, so
    // Antler_J00 is entry 1 with index 0 and parent -1.
    for (size_t i = 0; i < bones.size(); ++i)
    {
        CPropertyContainer& entry = Entry(bind, uint32_t(i + 1), int32_t(i));
        entry.SetInt(AntlerKey("parent_index"), bones[i].parent);
        entry.SetString(AntlerKey("name"), bones[i].name.c_str());
        entry.SetVec3(AntlerKey("translation"), Translation(bones[i]));
        entry.SetVec3(AntlerKey("rotation"), CVector3f());
        entry.SetVec3(AntlerKey("scaling"), CVector3f(1.0f, 1.0f, 1.0f));
    }
    // The beam and the points bend and stretch; the root, the main bones and
    // the markers' own offsets stay.
    CPropertyContainer& translationMax = root.CreateChild(AntlerKey("translation_max"));
    // These four references are used together further down, so creating a sibling must leave the
    // earlier children where they are.
    CPropertyContainer& translationMin = root.CreateChild(AntlerKey("translation_min"));
    CPropertyContainer& rotationMax = root.CreateChild(AntlerKey("rotation_max"));
    CPropertyContainer& rotationMin = root.CreateChild(AntlerKey("rotation_min"));
    for (size_t i = 2; i < kAntlerMeshBones; ++i)
    {
        // Bone 5 ends the beam and gets no limits. Numbers 2 to 12 without 5 leave ten entries per
        // list, and here the key equals the bone index, unlike in bind_pose.
        if (i == 5)
            continue;
        const uint32_t number = uint32_t(i);
        const CVector3f t = Translation(bones[i]);
        // Max and min mean a longer and a shorter offset, not a larger and a smaller number.
        // Antler_J01 has x = -0.10, which gives -0.12 in the max list and -0.08 in the min list.
        Entry(translationMax, number, int32_t(i)).SetVec3(AntlerKey("translation"), t * 1.2f);
        Entry(translationMin, number, int32_t(i)).SetVec3(AntlerKey("translation"), t * 0.8f);
        Entry(rotationMax, number, int32_t(i)).SetVec3(AntlerKey("rotation"), CVector3f(10.0f, 6.0f, 10.0f));
        Entry(rotationMin, number, int32_t(i)).SetVec3(AntlerKey("rotation"), CVector3f(-10.0f, -6.0f, -10.0f));
    }
    CPropertyContainer& scaleMax = root.CreateChild(AntlerKey("scale_max"));
    CPropertyContainer& scaleMin = root.CreateChild(AntlerKey("scale_min"));
    // Both limits are 1 and only the root is listed, so the range for scaling has no width.
    Entry(scaleMax, 1, 0).SetVec3(AntlerKey("scaling"), CVector3f(1.0f, 1.0f, 1.0f));
    Entry(scaleMin, 1, 0).SetVec3(AntlerKey("scaling"), CVector3f(1.0f, 1.0f, 1.0f));
    if (!folded)
        return;
    CPropertyContainer& disabled = root.CreateChild(AntlerKey("disabled"));
    uint32_t number = 1;
    // These are the three PS side branches, the first of them made of bones 9 and 10. A zero
    // offset puts each bone on its parent; bone 10 lands on bone 9, which itself lands on bone 3,
    // so a branch has to be listed whole to disappear.
    for (int32_t bone : {9, 10, 11, 12})
    {
        CPropertyContainer& entry = Entry(disabled, number++, bone);
        entry.SetVec3(AntlerKey("translation"), CVector3f());
        entry.SetVec3(AntlerKey("rotation"), CVector3f());
        entry.SetVec3(AntlerKey("scaling"), CVector3f(1.0f, 1.0f, 1.0f));
    }
}

// Adds the deer's entries to a container the caller owns. The names written here are the same
// constants that Skeletons, Meshes and WriteSettings use, which keeps the references matching.
void AddDeerFeatures(CPropertyContainer& deer)
{
    deer.SetString(AntlerKey("animal_tag"), "deer");
    deer.SetInt(AntlerKey("attach_type"), 2);
    deer.SetString(AntlerKey("attach_point_1"), "Head");
    deer.SetString(AntlerKey("attach_point_2"), "Head");
    deer.SetInt(AntlerKey("flip_axis_2"), 1);
    deer.SetFloat(AntlerKey("feature_mass"), 2.0f);
    deer.SetFloat(AntlerKey("feature_group_0"), 0.5f);
    deer.SetFloat(AntlerKey("feature_group_1"), 0.5f);
    deer.SetFloat(AntlerKey("beam_circumference_min"), 0.09f);
    deer.SetFloat(AntlerKey("beam_circumference_max"), 0.15f);
    deer.SetFloat(AntlerKey("beam_circumference_random"), 0.1f);
    CPropertyContainer& groups = deer.CreateChild(AntlerKey("groups"));
    // The first group has probability 2, one feature and sense scale 1.0; the second has
    // probability 1, two features and 1.1. Keys run from 1 but the stored index from 0.
    for (int32_t i = 0; i < 2; ++i)
    {
        CPropertyContainer& group = groups.CreateChild(uint32_t(i + 1));
        group.SetInt(AntlerKey("index"), i);
        group.SetString(AntlerKey("gender"), "m");
        group.SetInt(AntlerKey("probability"), 2 - i);
        group.SetInt(AntlerKey("match_probability"), 100);
        group.SetInt(AntlerKey("feature_count"), i + 1);
        group.SetFloat(AntlerKey("sense_scale"), 1.0f + 0.1f * float(i));
    }
    CPropertyContainer& variants = deer.CreateChild(AntlerKey("antlers")).CreateChild(AntlerKey("n0"));
    // The variants share model and skeleton and differ only in their settings file: 0 and 2 are
    // plain, 1 is folded. The array length and the loop bound below belong together.
    const char* settings[3] = {kSettingsPlain, kSettingsFolded, kSettingsPlain};
    for (int32_t k = 0; k < 3; ++k)
    {
        CPropertyContainer& entry = variants.CreateChild(AntlerKey(("skeleton" + std::to_string(k)).c_str()));
        entry.SetString(AntlerKey("model"), kAntlerModel);
        entry.SetString(AntlerKey("skeleton"), kAntlerSkeleton);
        entry.SetString(AntlerKey("settings"), settings[k]);
        entry.SetFloat(AntlerKey("beam_circumference"), 0.12f);
    }
    CPropertyContainer& scale = deer.CreateChild(AntlerKey("scale_features"));
    CPropertyContainer& male = scale.CreateChild(AntlerKey("male"));
    AddScaleFeature(male, 0, "neck_length", "Neck", 1.06f, 380.0f, 440.0f, true, false);
    // This feature follows the previous one, so it needs neck_length before it as number 0. The
    // female list has just that first feature.
    AddScaleFeature(male, 1, "chest_girth", "Spine1", 1.04f, 900.0f, 1000.0f, false, true);
    AddScaleFeature(scale.CreateChild(AntlerKey("female")), 0, "neck_length", "Neck", 1.04f, 340.0f, 390.0f, true,
                    false);
}

// Stops at the first file that fails and names it in error; a plain file written before that stays
// on disk. On success error is left untouched.
bool WriteSettings(const std::string& folder, std::string& error)
{
    for (const auto& [relative, folded] : {std::pair{kSettingsPlain, false}, std::pair{kSettingsFolded, true}})
    {
        CPropertyContainer root;
        BuildSettings(root, folded);
        std::string name = relative;
        // The data names use backslashes, which are ordinary characters in a file name outside
        // Windows. Without the change no subfolder would be split off there.
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::error_code code;
        // The overload with an error code reports failure without throwing. The code is not looked
        // at, so the save below alone decides the result.
        std::filesystem::create_directories(path.parent_path(), code);
        if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
                return CAntlerFileWriter::WriteBinaryContainer(stream, root);
            }))
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}
} // namespace NSampleAntlers
