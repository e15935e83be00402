/*
 * Builds a randomised pair of antlers for an animal, measures it for the trophy record and caches
 * the two model instances by animal. LoadAntlers and LoadPointModels prepare the variants of each
 * type and the extra point models. GetAntlers seeds m_random and, on a cache miss, BuildAntlers
 * draws a point count, a skeleton set and a colour, then poses, skins and merges one mesh for each
 * side before MeasureTrophy reads the poses. The sequence of draws is part of the result: adding,
 * removing or reordering one changes the antlers a seed yields. Cached pairs live until
 * ReleaseAnimal, Reset or a distant Update frees them.
 */
#include "Game/AnimalPopulation/AnimalFeatureSets.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Quaternion.h"
#include "Base/VertexPacking.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/AntlerSkeletonSet.h"
#include "Game/AnimalPopulation/NormalUnit.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Graphics/SkinnedMergeModel.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
uint32_t SetsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The format takes one integer: "skeleton%d" with 3 gives "skeleton3". snprintf cuts a name longer
// than 47 characters instead of overrunning the buffer.
std::string AntlerKeyName(const char* format, int32_t n)
{
    char key[48];
    std::snprintf(key, sizeof(key), format, n);
    return key;
}

float AntlerClamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Gives a at t = 0 and b at t = 1. t is not clamped here; PoseAntler clamps it before the call.
CVector3f Mix(const CVector3f& a, const CVector3f& b, float t)
{
    return {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t};
}

// Dark tips and old bone: the colour both blend towards.
constexpr float kAgedColour[3] = {0.25f, 0.2f, 0.08f};
// One skin record: four weights stored as float bits, then four bone indices, in the order
// ReadInfluences reads them.
constexpr size_t kStreamBWords = 8;
// 16-bit indices address this many vertices.
constexpr size_t kMaxMeshVertices = 65535;

// PickAntlerColour picks a row with a modulus of 4, so a change in the number of rows has to be
// made there too.
constexpr float kAntlerColours[4][3] = {{0.44140625f, 0.33203125f, 0.1484375f},
                                        {0.44921875f, 0.19921875f, 0.078125f},
                                        {0.4140625f, 0.43359375f, 0.12890625f},
                                        {0.578125f, 0.4375f, 0.1640625f}};

// The model-space reference pose as matrices, inverted: what skinning
// multiplies posed bones by.
template <size_t N> void InverseReference(const NPlatform::SAnimSkeleton& skeleton, std::array<CMatrix4f, N>& out)
{
    std::vector<CMatrix4f> model(skeleton.GetBoneCount());
    for (size_t i = 0; i < model.size() && i < N; ++i)
    {
        const NPlatform::SQsTransform& t = skeleton.referencePose[i];
        CMatrix4f local;
        local.FromQuaternionPosition(CQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                                     CVector3f(t.translation.x, t.translation.y, t.translation.z));
        const int parent = skeleton.parents[i];
        // Parents must come before their children, since the parent's matrix is read from the part
        // already filled. A parent index that is negative or not smaller than i makes the bone a
        // root.
        model[i] = parent >= 0 && size_t(parent) < i ? local * model[size_t(parent)] : local;
        out[i] = model[i];
        out[i].Invert();
    }
}

// A posed bone's model-space transform with its scale on the rotation rows,
// times its inverse bind.
CMatrix4f SkinningMatrix(const NPlatform::SQsTransform& t, const CMatrix4f& inverseBind)
{
    CMatrix4f m;
    m.FromQuaternionPosition(CQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                             CVector3f(t.translation.x, t.translation.y, t.translation.z));
    const float scale[3] = {t.scale.x, t.scale.y, t.scale.z};
    // The first three rows are the bone's axes, so each takes one scale factor; the translation
    // row is left alone.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m.m[row][column] *= scale[row];
    return m * inverseBind;
}

NPlatform::SAnimQuat EulerQuaternion(const CVector3f& angles)
{
    CQuaternion q;
    q.FromEulerVector(angles);
    return {q.x, q.y, q.z, q.w};
}

// The frame at `to` whose forward axis points from `from` to it.
CMatrix4f LookAtFrame(const CVector3f& from, const CVector3f& to, const CVector3f& up)
{
    CVector3f forward = to - from;
    forward.Normalize();
    CVector3f side = CVector3f::Cross(up, forward);
    // The cross product vanishes when forward runs along up, and normalising it would divide by
    // zero. For from (0,0,0), to (0,5,0) and up (0,1,0) the side becomes (1,0,0) and the new up
    // (0,0,-1).
    if (side.LengthSquared() < 1e-12f)
        side = CVector3f(1.0f, 0.0f, 0.0f);
    side.Normalize();
    const CVector3f newUp = CVector3f::Cross(forward, side);
    CMatrix4f frame;
    frame.SetRow(0, side, 0.0f);
    frame.SetRow(1, newUp, 0.0f);
    frame.SetRow(2, forward, 0.0f);
    frame.SetTranslation(to);
    return frame;
}

float AntlerWeightOf(uint32_t bits)
{
    float value = 0.0f;
    // Copying the bytes reads the stored bits as a float without breaking the language's aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A packed direction through a matrix's 3x3; the sign (the tangent's
// handedness) stays.
float TransformPacked(float packed, const CMatrix4f& m)
{
    CVector3f v;
    UnpackNormalFromFloat(packed, v.x, v.y, v.z);
    CVector3f out = CVector3f::TransformNormal(v, m);
    // Bone scale and blended matrices can stretch a unit vector, so the components are brought
    // back into -1 to 1 before packing.
    out.x = std::clamp(out.x, -1.0f, 1.0f);
    out.y = std::clamp(out.y, -1.0f, 1.0f);
    out.z = std::clamp(out.z, -1.0f, 1.0f);
    const float repacked = PackNormalToFloat(out.x, out.y, out.z);
    // The sign is read from the original value because the packed one is built from the direction
    // alone.
    return packed < 0.0f ? -repacked : repacked;
}

// The normalised influences of one skin record; bones outside the matrices
// count for nothing.
struct SInfluences
{
    float weights[4] = {};
    float raw[4] = {};
    uint32_t bones[4] = {};
    int count = 0;
};

SInfluences ReadInfluences(const uint32_t* record, size_t boneCount)
{
    SInfluences in;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float w = AntlerWeightOf(record[i]);
        const uint32_t bone = record[4 + i];
        // Skips zero, negative and NaN weights as well as unknown bones. The remaining influences
        // are packed to the front, so count is also the next free index.
        if (!(w > 0.0f) || bone >= boneCount)
            continue;
        in.raw[in.count] = w;
        in.weights[in.count] = w;
        in.bones[in.count] = bone;
        sum += w;
        ++in.count;
    }
    // Makes the kept weights add up to 1: 0.5 and 0.3 become 0.625 and 0.375. With nothing kept
    // the loop does not run, so the zero sum is not divided by. raw keeps the stored values for
    // the tip test in SkinAntlerVertices.
    for (int i = 0; i < in.count; ++i)
        in.weights[i] /= sum;
    return in;
}

CMatrix4f BlendInfluences(const SInfluences& in, const CMatrix4f* matrices)
{
    // A default matrix is returned here because the empty sum below would be all zeros and
    // collapse the vertex.
    if (in.count == 0)
        return CMatrix4f();
    CMatrix4f blended;
    // Clears the default values so that the weighted matrices add up from zero.
    blended *= 0.0f;
    for (int i = 0; i < in.count; ++i)
    {
        CMatrix4f part = matrices[in.bones[i]];
        part *= in.weights[i];
        blended += part;
    }
    return blended;
}

void SkinVertex(float* vertex, const CMatrix4f& m)
{
    const CVector3f p = CVector3f::TransformCoord(CVector3f(vertex[0], vertex[1], vertex[2]), m);
    vertex[0] = p.x;
    vertex[1] = p.y;
    vertex[2] = p.z;
    // Floats 7 and 8 are packed directions and go through the 3x3 part alone. BuildAntlerMesh
    // later unpacks float 7 to orient the points it attaches.
    vertex[7] = TransformPacked(vertex[7], m);
    vertex[8] = TransformPacked(vertex[8], m);
}

float AgedColour(const std::array<float, 3>& tint, float tip, float age, int c)
{
    // Each mix slides from 1, which leaves the tint as it is, towards the aged colour. For channel
    // 0 with tint 0.6, tip 0.5 and age 0.4 the factors are 0.625 and 0.7, giving 0.2625.
    const float tipMix = (1.0f - tip) + tip * kAgedColour[c];
    const float ageMix = (1.0f - age) + age * kAgedColour[c];
    return AntlerClamp01(tint[size_t(c)] * tipMix * ageMix);
}

// The base model's vertices in the build's antler skeleton.
void SkinAntlerVertices(const NGraphicsEngine::SSkinnedMergePiece& piece, const std::vector<CMatrix4f>& skin,
                        const CAntlerSkeletonSet& set, const SAntlerSideParams& side,
                        const std::array<float, 3>& tint, float* out)
{
    for (uint32_t v = 0; v < piece.vertexCount; ++v)
    {
        float* vertex = out + size_t(v) * SAntlerMesh::kVertexFloats;
        // The whole vertex is copied first, so the floats that skinning does not touch keep the
        // model's values; position, directions and colour are overwritten afterwards.
        std::memcpy(vertex, piece.streamA.data() + size_t(v) * SAntlerMesh::kVertexFloats,
                    SAntlerMesh::kVertexFloats * sizeof(float));
        const SInfluences in = ReadInfluences(piece.streamB.data() + size_t(v) * kStreamBWords, skin.size());
        SkinVertex(vertex, BlendInfluences(in, skin.data()));
        float tip = 0.0f, age = 0.0f;
        for (int i = 0; i < in.count; ++i)
        {
            const int32_t boneClass = set.GetBone(in.bones[i]).boneClass;
            // The test uses the stored weight because the normalised one cannot exceed 1. A bone
            // counts towards the tip by its class or by a stored weight under 2.
            if (boneClass == SAntlerBone::E_POINT || boneClass == SAntlerBone::E_BASE || in.raw[i] < 2.0f)
                tip += in.weights[i];
            age += in.weights[i] * side.random[in.bones[i]];
        }
        // Weights add up to at most 1, so tip ends at 0.5 or less and the darkening does not
        // replace the tint completely.
        tip *= 0.5f;
        age *= 0.8f;
        vertex[9] = PackUnitFloatsTo6Bit(AgedColour(tint, tip, age, 0), AgedColour(tint, tip, age, 1),
                                         AgedColour(tint, tip, age, 2), 1.0f);
    }
}

// A point model's vertices in its own pose, then placed by the attach frame.
void SkinPointVertices(const NGraphicsEngine::SSkinnedMergePiece& piece, const std::vector<CMatrix4f>& skin,
                       const CMatrix4f& attach, const SAntlerSideParams& side, const std::array<float, 3>& tint,
                       float* out)
{
    for (uint32_t v = 0; v < piece.vertexCount; ++v)
    {
        float* vertex = out + size_t(v) * SAntlerMesh::kVertexFloats;
        std::memcpy(vertex, piece.streamA.data() + size_t(v) * SAntlerMesh::kVertexFloats,
                    SAntlerMesh::kVertexFloats * sizeof(float));
        const SInfluences in = ReadInfluences(piece.streamB.data() + size_t(v) * kStreamBWords, skin.size());
        // The point is posed around its own origin first and moved onto the antler second; the
        // other order would bend it around the antler's origin.
        SkinVertex(vertex, BlendInfluences(in, skin.data()) * attach);
        float age = 0.0f;
        // The ages are borrowed from the antler's bones by index. The point has a skeleton of its
        // own, whose indices may run past that list, hence the check.
        for (int i = 0; i < in.count; ++i)
            if (in.bones[i] < side.random.size())
                age += in.weights[i] * side.random[in.bones[i]];
        age *= 0.8f;
        vertex[9] = PackUnitFloatsTo6Bit(AgedColour(tint, 0.0f, age, 0), AgedColour(tint, 0.0f, age, 1),
                                         AgedColour(tint, 0.0f, age, 2), 1.0f);
    }
}

void MarkBoneSubtreeEnabled(const CAntlerSkeletonSet& set, int32_t bone, SAntlerSideParams& side)
{
    // Iterative: a hostile file cannot recurse deeply, parents are acyclic.
    std::vector<int32_t> open{bone};
    while (!open.empty())
    {
        const int32_t at = open.back();
        open.pop_back();
        // Everything below the bone is switched on with it, including optional points that
        // DrawBoneParams had switched off.
        side.enabled[size_t(at)] = 1;
        for (int32_t child : set.GetBone(size_t(at)).children)
            open.push_back(child);
    }
}

bool PieceFits(const NGraphicsEngine::SSkinnedMergePiece& piece)
{
    // The skinning loops index the streams by the piece's counts without further checks, so
    // BuildAntlerMesh has to reject a piece whose streams are too short.
    return piece.streamA.size() >= size_t(piece.vertexCount) * SAntlerMesh::kVertexFloats &&
           piece.streamB.size() >= size_t(piece.vertexCount) * kStreamBWords &&
           piece.indices.size() >= piece.indexCount;
}
} // namespace

// Null selects the game's resources. They are held by reference and used up to the destructor, so
// a passed object has to outlive this one. The time seed lasts until GetAntlers seeds from the
// animal.
CAnimalFeatureSets::CAnimalFeatureSets(IAntlerResources* resources)
    : m_resources(resources ? *resources : GetGameAntlerResources()),
      m_random(static_cast<uint32_t>(std::time(nullptr)))
{
}

CAnimalFeatureSets::~CAnimalFeatureSets() { Reset(); }

size_t CAnimalFeatureSets::FindType(const std::string& name) const
{
    // An unknown name gives the number of types, an index that BuildAntlers refuses because
    // m_variants has the same length.
    const auto found = std::find(m_typeNames.begin(), m_typeNames.end(), name);
    return size_t(found - m_typeNames.begin());
}

std::shared_ptr<CAntlerSkeletonSet> CAnimalFeatureSets::LoadSkeletonSet(const std::string& settings,
                                                                        const std::string& skeleton)
{
    CPropertyContainer root;
    std::string path;
    if (!m_resources.LoadSettings(settings, root, path))
    {
        DebugPrintf("ERROR: Failed to load AnimalFeatures (%s)\n", path.c_str());
        return nullptr;
    }
    auto set = std::make_shared<CAntlerSkeletonSet>();
    if (!set->Read(root, m_resources.GetSkeleton(skeleton), path))
        return nullptr;
    return set;
}

void CAnimalFeatureSets::LoadAntlers(const CPropertyContainer& root, const std::vector<std::string>& typeNames)
{
    m_typeNames = typeNames;
    // Runs parallel to m_typeNames, one list for each type. A type without antlers keeps an empty
    // list, and BuildAntlers then answers false for it.
    m_variants.assign(typeNames.size(), {});
    for (size_t i = 0; i < typeNames.size(); ++i)
    {
        const CPropertyContainer& type = root.GetChild(SetsKey(typeNames[i].c_str()));
        const CPropertyContainer& antlers = type.GetChild(SetsKey("antlers"));
        float minimum = 0.0f, maximum = 0.0f, spread = 0.0f;
        type.GetFloat(SetsKey("beam_circumference_min"), minimum);
        type.GetFloat(SetsKey("beam_circumference_max"), maximum);
        type.GetFloat(SetsKey("beam_circumference_random"), spread);
        if (antlers.IsEmpty())
            continue;
        std::vector<SAntlerVariant>& variants = m_variants[i];
        // Groups are numbered from n0 and the first missing number ends the search, so a gap hides
        // the groups after it. The skeleton entries inside a group follow the same rule.
        for (int32_t g = 0;; ++g)
        {
            const uint32_t groupKey = SetsKey(AntlerKeyName("n%d", g).c_str());
            if (antlers.GetEntryKind(groupKey) != CPropertyContainer::kEntryChild)
                break;
            const CPropertyContainer& group = antlers.GetChild(groupKey);
            std::vector<SAntlerSkeletonEntry> entries;
            for (int32_t k = 0;; ++k)
            {
                const uint32_t entryKey = SetsKey(AntlerKeyName("skeleton%d", k).c_str());
                if (group.GetEntryKind(entryKey) != CPropertyContainer::kEntryChild)
                    break;
                const CPropertyContainer& entry = group.GetChild(entryKey);
                std::string model, skeleton, settings;
                entry.GetString(SetsKey("model"), model);
                entry.GetString(SetsKey("skeleton"), skeleton);
                entry.GetString(SetsKey("settings"), settings);
                std::shared_ptr<CAntlerSkeletonSet> set = LoadSkeletonSet(settings, skeleton);
                // A set that fails to load is skipped; later numbers in the group are still read.
                if (!set)
                    continue;
                set->beamCircumferenceMin = minimum;
                set->beamCircumferenceMax = maximum;
                set->beamCircumferenceSpread = spread;
                entries.push_back({set, model});
                // Each loaded set adds a variant holding a copy of the group's entries so far,
                // with the point range of the newest set. A group with skeleton0 and skeleton1
                // gives one variant with the first set and one with both.
                SAntlerVariant variant;
                variant.minimumPoints = set->GetBasePointCount();
                variant.maximumPoints = set->GetMaximumPointCount();
                variant.entries = entries;
                variants.push_back(std::move(variant));
            }
        }
        // Variants with equal maximum points keep their file order, so the position a random draw
        // lands on does not depend on the sort.
        std::stable_sort(variants.begin(), variants.end(), [](const SAntlerVariant& a, const SAntlerVariant& b) {
            return a.maximumPoints < b.maximumPoints;
        });
    }
}

void CAnimalFeatureSets::LoadPointModels()
{
    m_pointModels.clear();
    // Makes the next PickPointModel look the models up again for the new list.
    m_pointModelsLookedUp = false;
    for (const auto& point : kPointModels)
        AddPointModel(point[0], point[1]);
}

void CAnimalFeatureSets::AddPointModel(const std::string& model, const std::string& skeleton)
{
    SAntlerPointModel point;
    point.name = model;
    point.skeleton = m_resources.GetSkeleton(skeleton);
    // The inverse bind matrices sit in an array of fixed size, and a larger skeleton would have
    // bones without one.
    if (point.skeleton && point.skeleton->GetBoneCount() > SAntlerPointModel::kMaxBones)
    {
        DebugPrintf("CAnimalFeatureSets: the point skeleton %s has %zu bones, more than %zu; left out\n",
                    skeleton.c_str(), point.skeleton->GetBoneCount(), SAntlerPointModel::kMaxBones);
        return;
    }
    // A point without a skeleton still joins the list; BuildAntlerMesh leaves it off if it is
    // drawn.
    if (point.skeleton)
        InverseReference(*point.skeleton, point.inverseBind);
    m_pointModels.push_back(std::move(point));
}

int32_t CAnimalFeatureSets::DrawPointCount(const std::vector<SAntlerVariant>& variants, float weightFraction)
{
    if (variants.empty())
        return 0;
    int32_t minimum = 9999, maximum = 0;
    for (const SAntlerVariant& variant : variants)
    {
        minimum = std::min(minimum, variant.minimumPoints);
        maximum = std::max(maximum, variant.maximumPoints);
    }
    // The fraction picks a centre and the draw spans two points to each side, held within the
    // type's limits. For limits 4 and 12, a fraction of 0.5 gives centre 6 and the range 4 to 8; a
    // fraction of 1 gives 10 to 12.
    const int32_t c = int32_t(float(maximum) * weightFraction);
    const int32_t hi = std::min(std::max(c + 2, minimum), maximum);
    const int32_t lo = std::min(std::max(c - 2, minimum), maximum);
    return lo + int32_t(m_random.NextInRange(uint32_t(std::max(hi - lo, 0))));
}

const SAntlerSkeletonEntry* CAnimalFeatureSets::ChooseSkeletonSet(const std::vector<SAntlerVariant>& variants,
                                                                  int32_t points)
{
    std::vector<const SAntlerVariant*> candidates;
    for (const SAntlerVariant& variant : variants)
        if (variant.minimumPoints <= points && points <= variant.maximumPoints && !variant.entries.empty())
            candidates.push_back(&variant);
    // Happens when no variant covers the count: with ranges 2 to 4 and 8 to 10, a draw of 6 finds
    // nothing and the animal gets no antlers.
    if (candidates.empty())
        return nullptr;
    const SAntlerVariant& variant = *candidates[m_random.Next() % candidates.size()];
    // The pointer goes into the variant list and is good until LoadAntlers rebuilds it.
    return &variant.entries[m_random.Next() % variant.entries.size()];
}

std::array<float, 3> CAnimalFeatureSets::PickAntlerColour(float factor)
{
    const float* colour = kAntlerColours[m_random.Next() % 4];
    return {colour[0] * factor, colour[1] * factor, colour[2] * factor};
}

void CAnimalFeatureSets::DrawBoneParams(const CAntlerSkeletonSet& set, int32_t points, SAntlerSideParams& side)
{
    side.points = set.GetBasePointCount();
    side.abnormalPoints = 0;
    side.random.assign(set.GetBoneCount(), 0.0f);
    side.enabled.assign(set.GetBoneCount(), 1);
    std::vector<int32_t> chosen;
    std::vector<int32_t> pool = set.GetOptionalPoints();
    // The base points are always present, so the draw covers the difference. With 9 points wanted,
    // 6 in the base and 5 optional, three are chosen; a pool that is too small ends the draw
    // early.
    for (int32_t k = points - set.GetBasePointCount(); k > 0 && !pool.empty(); --k)
    {
        const size_t index = m_random.Next() % pool.size();
        chosen.push_back(pool[index]);
        // The last candidate fills the gap and the pool shrinks, so no point is chosen twice.
        pool[index] = pool.back();
        pool.pop_back();
    }
    for (size_t i = 0; i < set.GetBoneCount(); ++i)
    {
        // Every bone gets a value, switched off or not; the skinning code uses it as the bone's
        // age.
        side.random[i] = Unit();
        const SAntlerBone& bone = set.GetBone(i);
        side.enabled[i] = !(bone.boneClass == SAntlerBone::E_POINT && bone.optional);
    }
    // Has to follow the loop above, which writes each enabled flag and would undo the choice.
    for (int32_t base : chosen)
    {
        MarkBoneSubtreeEnabled(set, base, side);
        ++side.points;
    }
}

void CAnimalFeatureSets::PoseAntler(const CAntlerSkeletonSet& set, NPlatform::CAnimPose& pose,
                                    const SAntlerSideParams& side)
{
    for (size_t i = 0; i < set.GetBoneCount() && i < pose.GetBoneCount(); ++i)
    {
        const SAntlerBone& bone = set.GetBone(i);
        // Main bones keep the pose they came with and use up no draws.
        if (bone.main)
            continue;
        // Width of the scatter around the side's own values, x1 for rotation and x2 for
        // translation. With x1 at 0.5 and a draw of 0.75, t1 is 0.75 at full width and 0.6 for a
        // random joint.
        const float h = bone.boneClass == SAntlerBone::E_RANDOM_JOINT ? 0.4f : 1.0f;
        const float t1 = AntlerClamp01(side.x1 + (Unit() - 0.5f) * h);
        const float t2 = AntlerClamp01(side.x2 + (Unit() - 0.5f) * h);
        CVector3f rotation = Mix(bone.minRotation, bone.maxRotation, t1);
        CVector3f translation = Mix(bone.minTranslation, bone.maxTranslation, t2);
        // Tested after the draws, so a bone uses up the same number of them whether it is enabled
        // or not. A disabled bone gets its default placement.
        if (!side.enabled[i])
        {
            rotation = bone.rotation;
            translation = bone.translation;
        }
        // Starting from the present local transform keeps the bone's scale.
        NPlatform::SQsTransform local = pose.GetBoneLocal(i);
        local.translation = {translation.x, translation.y, translation.z};
        local.rotation = EulerQuaternion(rotation);
        pose.SetBoneLocal(i, local);
    }
}

int32_t CAnimalFeatureSets::DrawAbnormalPointCount(int32_t points, size_t positions)
{
    if (positions == 0)
        return 0;
    // At least 1, at most a quarter of the points, and not more than there are places to attach
    // to. The cap on positions keeps the cast and the doubling below in range.
    const int32_t m = std::min(std::max(points / 4, 1), int32_t(std::min<size_t>(positions, 1 << 20)));
    // m zeros, then 1 .. m: none half the time.
    const int32_t pick = int32_t(m_random.Next() % uint32_t(2 * m));
    // For 12 points and enough positions m is 3: picks 0, 1 and 2 give none, and picks 3, 4 and 5
    // give 1, 2 and 3.
    return pick < m ? 0 : pick - m + 1;
}

const SAntlerPointModel* CAnimalFeatureSets::PickPointModel()
{
    // Models are looked up at the first draw and the result is kept, so one that was not found
    // then stays null until LoadPointModels runs again.
    if (!m_pointModelsLookedUp)
    {
        for (SAntlerPointModel& point : m_pointModels)
        {
            point.model = m_resources.FindModel(point.name);
            point.lookedUp = true;
        }
        m_pointModelsLookedUp = true;
    }
    if (m_pointModels.empty())
        return nullptr;
    // The chosen point may have no model or skeleton; the caller has to check both.
    return &m_pointModels[m_random.Next() % m_pointModels.size()];
}

void CAnimalFeatureSets::PosePointModel(NPlatform::CAnimPose& pose)
{
    // One shared value bends the whole point in a similar way, and each axis then strays a little
    // from it. With b at 0.8 and a middle draw of 0.5 the angle is -0.15 + 0.24 = 0.09.
    const float b = Unit();
    // Bone 0 is left out so that the root stays where the attach frame puts it.
    for (size_t i = 1; i < pose.GetBoneCount(); ++i)
    {
        CVector3f angles;
        float* axes[3] = {&angles.x, &angles.y, &angles.z};
        for (float* axis : axes)
            *axis = -0.15f + 0.3f * AntlerClamp01(b + (Unit() - 0.5f) * 0.15f);
        NPlatform::SQsTransform local = pose.GetSkeleton().referencePose[i];
        local.rotation = EulerQuaternion(angles);
        pose.SetBoneLocal(i, local);
    }
}

bool CAnimalFeatureSets::BuildAntlerMesh(NPlatform::CAnimPose& pose, SAntlerSideParams& side,
                                         const CAntlerSkeletonSet& set, const std::string& modelName,
                                         const std::array<float, 3>& colour, int32_t points, SAntlerMesh& mesh)
{
    const NGraphicsEngine::CSkinnedMergeModelResource* model = m_resources.FindModel(modelName);
    // Checked before any random draw or change to side, so a missing model leaves both as they
    // were.
    if (!model || model->pieces.empty() || !PieceFits(model->pieces[0]))
    {
        DebugPrintf("CAnimalFeatureSets: the antler model %s is not loaded\n", modelName.c_str());
        return false;
    }
    const NGraphicsEngine::SSkinnedMergePiece& base = model->pieces[0];
    // The order matters: the posing reads the enabled flags drawn here, and the skin matrices read
    // the finished pose.
    DrawBoneParams(set, points, side);
    PoseAntler(set, pose, side);
    std::vector<CMatrix4f> skin(set.GetBoneCount());
    for (size_t i = 0; i < skin.size(); ++i)
        skin[i] = SkinningMatrix(pose.GetBoneModel(i), set.GetBone(i).inverseBindMatrix);
    // The colour is mixed with white, at least half and half. At t = 0.5 a channel of 0.44 becomes
    // 0.5 + 0.22 = 0.72.
    const float t = 0.5f + 0.15f * Unit();
    const std::array<float, 3> tint = {(1.0f - t) + t * colour[0], (1.0f - t) + t * colour[1],
                                       (1.0f - t) + t * colour[2]};
    // A copy, because used positions are removed below and the model is shared. The second member
    // is the base vertex a point grows from.
    std::vector<std::pair<std::string, uint32_t>> positions = model->listA;
    side.abnormalPoints = DrawAbnormalPointCount(points, positions.size());
    std::vector<const SAntlerPointModel*> picked;
    size_t vertexCount = base.vertexCount;
    size_t indexCount = base.indexCount;
    // Points are picked before any is placed, since the buffers need their final size up front.
    for (int32_t i = 0; i < side.abnormalPoints; ++i)
    {
        const SAntlerPointModel* point = PickPointModel();
        // A point that is not loaded is left off.
        if (!point || !point->model || point->model->pieces.empty() || !PieceFits(point->model->pieces[0]) ||
            !point->skeleton)
            continue;
        picked.push_back(point);
        vertexCount += point->model->pieces[0].vertexCount;
        indexCount += point->model->pieces[0].indexCount;
    }
    // Lowered to the points that can really be attached, so the trophy record agrees with the
    // mesh.
    side.abnormalPoints = int32_t(picked.size());
    // Tested before the buffers are filled; past this limit the cast to 16 bits below would wrap
    // and join wrong vertices.
    if (vertexCount > kMaxMeshVertices)
    {
        DebugPrintf("CAnimalFeatureSets: an antler of %s would have %zu vertices, more than 16-bit indices "
                    "reach\n",
                    modelName.c_str(), vertexCount);
        return false;
    }
    mesh.vertices.assign(vertexCount * SAntlerMesh::kVertexFloats, 0.0f);
    mesh.indices.assign(indexCount, 0);
    // The base goes first because the attach frames are read from its skinned vertices in the
    // output.
    SkinAntlerVertices(base, skin, set, side, tint, mesh.vertices.data());
    // Base vertices start at 0 in the merged buffer, so their indices need no offset.
    std::copy(base.indices.begin(), base.indices.begin() + base.indexCount, mesh.indices.begin());
    size_t vertexAt = base.vertexCount;
    size_t indexAt = base.indexCount;
    for (const SAntlerPointModel* point : picked)
    {
        const NGraphicsEngine::SSkinnedMergePiece& piece = point->model->pieces[0];
        // A new pose for each point lets two copies of one model bend differently.
        NPlatform::CAnimPose pointPose(point->skeleton);
        PosePointModel(pointPose);
        std::vector<CMatrix4f> pointSkin(std::min(pointPose.GetBoneCount(), SAntlerPointModel::kMaxBones));
        for (size_t i = 0; i < pointSkin.size(); ++i)
            pointSkin[i] = SkinningMatrix(pointPose.GetBoneModel(i), point->inverseBind[i]);
        // The number of points was limited to the number of positions, so the list is not empty
        // here. Removing the used entry keeps two points from drawing the same one.
        const size_t choice = m_random.Next() % positions.size();
        const uint32_t attachVertex = positions[choice].second;
        positions[choice] = positions.back();
        positions.pop_back();
        CMatrix4f attach;
        // A position that names a vertex outside the base leaves the default matrix in use instead
        // of reading past the base vertices.
        if (attachVertex < base.vertexCount)
        {
            const float* at = mesh.vertices.data() + size_t(attachVertex) * SAntlerMesh::kVertexFloats;
            const CVector3f p(at[0], at[1], at[2]);
            CVector3f n;
            UnpackNormalFromFloat(at[7], n.x, n.y, n.z);
            // Looking from one normal's length behind the vertex to the vertex itself makes the
            // normal the forward axis and the vertex the origin of the point.
            attach = LookAtFrame(p - n, p, CVector3f(0.0f, 1.0f, 0.0f));
        }
        SkinPointVertices(piece, pointSkin, attach, side, tint,
                          mesh.vertices.data() + vertexAt * SAntlerMesh::kVertexFloats);
        // The point's indices start at 0, so they are moved behind the vertices already written:
        // index 5 with 1200 vertices before it becomes 1205.
        for (uint32_t i = 0; i < piece.indexCount; ++i)
            mesh.indices[indexAt + i] = uint16_t(piece.indices[i] + vertexAt);
        vertexAt += piece.vertexCount;
        indexAt += piece.indexCount;
        if (positions.empty())
            break;
    }
    for (int c = 0; c < 3; ++c)
    {
        // The bounds are not measured again from the new vertices; the base model's are widened by
        // 0.5 on each side for the pose and the added points.
        mesh.boundsMin[c] = model->boundsMin[c] - 0.5f;
        mesh.boundsMax[c] = model->boundsMax[c] + 0.5f;
    }
    mesh.radius = model->value + 0.5f;
    mesh.distance = 50.0f;
    // Points into the model resource, so the mesh must not be used after that resource is gone.
    mesh.material = &base.material;
    return true;
}

void CAnimalFeatureSets::MeasureTrophy(const CAntlerSkeletonSet& set, NPlatform::CAnimPose& pose1,
                                       NPlatform::CAnimPose& pose2, const SAntlerSideParams& side1,
                                       const SAntlerSideParams& side2, STrophyMeasures& record)
{
    struct SSideMeasure
    {
        int32_t points = 0;
        CVector3f markers[4];
        // Starts at the largest float so that the first bone replaces it.
        float minX = 3.4028235e38f;
    };
    const auto measure = [&set](NPlatform::CAnimPose& pose, const SAntlerSideParams& side) {
        SSideMeasure out;
        out.points = set.GetBasePointCount();
        for (size_t i = 0; i < set.GetBoneCount() && i < pose.GetBoneCount(); ++i)
        {
            const SAntlerBone& bone = set.GetBone(i);
            // The base count already covers the fixed points; an optional one is added when it is
            // enabled and its pointNumber is 0.
            if (bone.boneClass == SAntlerBone::E_POINT && bone.optional && bone.pointNumber == 0 &&
                side.enabled[i])
                ++out.points;
            const NPlatform::SAnimVec3& t = pose.GetBoneModel(i).translation;
            const CVector3f position(t.x, t.y, t.z);
            // The four marker classes are consecutive, and their distance from the first is the
            // array index. Reordering the enum would mix up the width and length pairs.
            if (bone.boneClass >= SAntlerBone::E_WIDTH_FIRST && bone.boneClass <= SAntlerBone::E_LENGTH_BOTTOM)
                out.markers[bone.boneClass - SAntlerBone::E_WIDTH_FIRST] = position;
            out.minX = std::min(out.minX, position.x);
        }
        return out;
    };
    const SSideMeasure left = measure(pose1, side1);
    const SSideMeasure right = measure(pose2, side2);
    std::array<float, 11>& v = record.values;
    // Values 2 to 5 belong to the first side and 7 to 10 to the second. The counts stored here
    // replace the ones BuildAntlers wrote.
    v[2] = float(left.points);
    v[7] = float(right.points);
    v[3] = CVector3f::Distance(left.markers[0], left.markers[1]);
    v[4] = CVector3f::Distance(left.markers[2], left.markers[3]);
    v[8] = CVector3f::Distance(right.markers[0], right.markers[1]);
    v[9] = CVector3f::Distance(right.markers[2], right.markers[3]);
    const float low = set.beamCircumferenceMin, high = set.beamCircumferenceMax;
    const float spread = set.beamCircumferenceSpread;
    for (const auto& [points, slot] : {std::pair{left.points, 5}, std::pair{right.points, 10}})
    {
        // The circumference grows with the points and reaches the maximum at 16, since 0.0625 is
        // 1/16. With limits 10 and 18 and 8 points it is 14, and a spread of 0.2 draws from 12.6
        // to 15.4.
        const float c = low + (high - low) * float(points) * 0.0625f;
        const float lo = c - c * spread * 0.5f;
        const float hi = c + c * spread * 0.5f;
        v[size_t(slot)] = lo + Unit() * (hi - lo);
    }
    // Both sides are posed in the same unmirrored skeleton, so each lowest x is how far that side
    // reaches out. Values of -0.4 and -0.35 add up to 0.75.
    v[0] = -left.minX - right.minX;
}

bool CAnimalFeatureSets::BuildAntlers(size_t typeIndex, uint32_t featureSeed, float weightFraction,
                                      STrophyMeasures& record, SAntlerMesh& mesh1, SAntlerMesh& mesh2,
                                      std::array<SAntlerSideParams, 2>* sides)
{
    if (typeIndex >= m_variants.size())
        return false;
    const std::vector<SAntlerVariant>& variants = m_variants[typeIndex];
    const int32_t points = DrawPointCount(variants, weightFraction);
    const SAntlerSkeletonEntry* entry = ChooseSkeletonSet(variants, points);
    // Ends the build for a type without variants, a point count no variant covers, or a set
    // without a skeleton; the record is still untouched.
    if (!entry || !entry->set || !entry->set->GetSkeleton())
        return false;
    const CAntlerSkeletonSet& set = *entry->set;
    SAntlerSideParams side1, side2;
    // x1 steers the rotations and x2 the translations of a side. The second side starts from the
    // first one's values with a small shift, so the pair looks related without being equal.
    side1.x1 = DrawNormalUnit(featureSeed);
    side1.x2 = DrawNormalUnit(featureSeed);
    side2.x1 = AntlerClamp01(side1.x1 + (Unit() - 0.5f) * 0.4f);
    side2.x2 = AntlerClamp01(side1.x2 + (Unit() - 0.5f) * 0.3f);
    // BuildAntlerMesh fills the poses and MeasureTrophy reads them afterwards, so they are kept
    // here and not inside the mesh build.
    NPlatform::CAnimPose pose1(set.GetSkeleton());
    NPlatform::CAnimPose pose2(set.GetSkeleton());
    record = STrophyMeasures();
    // Drawn once so that both sides share the colour; how strongly it is mixed in is drawn for
    // each side.
    const std::array<float, 3> colour = PickAntlerColour(1.0f);
    // Either side failing fails the pair. The record has been cleared by then, and the first mesh
    // may already be filled.
    if (!BuildAntlerMesh(pose1, side1, set, entry->model, colour, points, mesh1) ||
        !BuildAntlerMesh(pose2, side2, set, entry->model, colour, points, mesh2))
        return false;
    record.values[1] = float(side1.abnormalPoints);
    record.values[2] = float(side1.points);
    record.values[6] = float(side2.abnormalPoints);
    record.values[7] = float(side2.points);
    MeasureTrophy(set, pose1, pose2, side1, side2, record);
    if (sides)
        *sides = {side1, side2};
    return true;
}

bool CAnimalFeatureSets::GetAntlers(STrophyMeasures& record, const CPopulationAnimal* owner, size_t typeIndex,
                                    uint32_t featureSeed, float weightFraction, SGameModelInstance*& side1,
                                    SGameModelInstance*& side2)
{
    // Seeding here ties the draws to the animal's feature seed and not to how many antlers were
    // built before.
    m_random.Seed(featureSeed);
    const auto cached = m_cache.find(owner);
    // On a hit the stored instances are returned and record is not written.
    if (owner && cached != m_cache.end())
    {
        side1 = cached->second.side1;
        side2 = cached->second.side2;
        return true;
    }
    SAntlerMesh mesh1, mesh2;
    if (!BuildAntlers(typeIndex, featureSeed, weightFraction, record, mesh1, mesh2))
        return false;
    SAntlerCacheEntry entry;
    entry.owner = owner;
    // The entry keeps what each instance was built on next to the instance itself, so that Release
    // can free them together.
    entry.side1 = m_resources.CreateInstance(mesh1, entry.mesh1);
    entry.side2 = m_resources.CreateInstance(mesh2, entry.mesh2);
    side1 = entry.side1;
    side2 = entry.side2;
    if (owner)
        m_cache[owner] = std::move(entry);
    else
        Release(entry);
    return true;
}

// An animal without a population gets the number of types as its index, which BuildAntlers
// refuses.
bool CAnimalFeatureSets::GetAntlers(STrophyMeasures& record, CPopulationAnimal& animal, float weightFraction,
                                    SGameModelInstance*& side1, SGameModelInstance*& side2)
{
    // Each type draws from its own variants.
    const size_t type = animal.population ? FindType(animal.GetPopulation().GetType().GetName()) : m_typeNames.size();
    return GetAntlers(record, &animal, type, animal.GetFeatureSeed(), weightFraction, side1, side2);
}

void CAnimalFeatureSets::Release(SAntlerCacheEntry& entry)
{
    // Each pointer is cleared after its release, so a second call on the same entry does nothing.
    for (SGameModelInstance** instance : {&entry.side1, &entry.side2})
    {
        if (*instance)
            m_resources.ReleaseInstance(*instance);
        *instance = nullptr;
    }
    // Dropped after the instances, which were created from these meshes.
    entry.mesh1.reset();
    entry.mesh2.reset();
}

// The cache holds the animal's bare address and Update reads the animal through it, so this has to
// be called before a cached animal is destroyed. An animal without antlers is ignored.
void CAnimalFeatureSets::ReleaseAnimal(const CPopulationAnimal& animal)
{
    const auto found = m_cache.find(&animal);
    if (found == m_cache.end())
        return;
    Release(found->second);
    m_cache.erase(found);
}

void CAnimalFeatureSets::Reset()
{
    for (auto& [owner, entry] : m_cache)
        Release(entry);
    m_cache.clear();
}

void CAnimalFeatureSets::Update(float, const CVector3f& playerPosition, float despawnDistance)
{
    // The margin past the despawn distance keeps a pair near the limit from being freed and
    // rebuilt again and again.
    const float reach = despawnDistance + kReleaseMargin;
    for (auto it = m_cache.begin(); it != m_cache.end();)
    {
        // The owner is not null here, since GetAntlers caches nothing without one.
        const CPopulationAnimal* animal = it->second.owner;
        const CVector3f at = animal->GetWorldPosition(false);
        // Height is left out, and squares are compared to save a root: offsets of 30 and 40 give
        // 2500, which is within a reach of 50.
        const float dx = at.x - playerPosition.x, dz = at.z - playerPosition.z;
        // A character wearing the pair keeps it.
        if (dx * dx + dz * dz > reach * reach && !animal->spawned)
        {
            Release(it->second);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = m_cache.erase(it);
        }
        else
            ++it;
    }
}
