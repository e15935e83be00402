/*
 * Turns an antler settings tree and its matching animation skeleton into a table of bones with
 * bind pose, movement ranges and disabled pose. Read checks the sizes and computes the matrices
 * from the skeleton, then ReadBindPose fills in every bone and sorts them into point and base
 * lists. Only after that are the ranges and the disabled pose laid over the bind values, so bones
 * without such entries stay at rest. A bad bind pose rejects the whole set, whereas a bad range or
 * disabled entry is merely skipped.
 */
#include "Game/AnimalPopulation/AntlerSkeletonSet.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Quaternion.h"
#include "platform/Animation/Skeleton.h"

#include <cstring>

namespace
{
uint32_t SetKey(const char* name) { return CPropertyContainer::MakeKey(name); }

CVector3f Radians(const CVector3f& degrees)
{
    // Converts each axis on its own: 90 degrees becomes about 1.5708.
    return {degrees.x * CAntlerSkeletonSet::kDegreesToRadians, degrees.y * CAntlerSkeletonSet::kDegreesToRadians,
            degrees.z * CAntlerSkeletonSet::kDegreesToRadians};
}

// The bone an entry names, or -1 (said once per entry) outside the set.
int32_t EntryBone(const CPropertyContainer& entry, size_t count, const std::string& path, const char* container)
{
    int32_t index = -1;
    if (!entry.GetInt(SetKey("bone_index"), index) || index < 0 || size_t(index) >= count)
    {
        DebugPrintf("CAntlerSkeletonSet: %s: a \"%s\" entry names bone %d of %zu; skipped\n", path.c_str(),
                    container, index, count);
        return -1;
    }
    return index;
}

// Model-space reference transforms as matrices: the skinning multiplies a
// posed model-space bone by the inverse of this.
std::vector<CMatrix4f> ReferenceMatrices(const NPlatform::SAnimSkeleton& skeleton)
{
    std::vector<CMatrix4f> model(skeleton.GetBoneCount());
    for (size_t i = 0; i < model.size(); ++i)
    {
        const NPlatform::SQsTransform& t = skeleton.referencePose[i];
        CMatrix4f local;
        // Only rotation and translation go into the matrix.
        local.FromQuaternionPosition(CQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                                     CVector3f(t.translation.x, t.translation.y, t.translation.z));
        const int parent = skeleton.parents[i];
        // The local transform stands on the left, so it applies before the parent's. A parent's
        // matrix must already be computed, which holds only if it has a lower index; any other
        // bone is treated as a root. The parents here are the skeleton's own, not those of the
        // settings file.
        model[i] = parent >= 0 && size_t(parent) < i ? local * model[size_t(parent)] : local;
    }
    return model;
}
} // namespace

// Needs name and boneIndex to be set. For "L_PS2" the code starts at index 2 and reads 'P', 'S'
// and '2', giving an optional E_POINT with point number 2. A 'W' or 'L' with an unlisted second
// letter ends up as E_JOINT.
void SAntlerBone::ParseName()
{
    const size_t underscore = name.find('_');
    const size_t start = underscore == std::string::npos ? 0 : underscore + 1;
    // Reading past the end gives '\0', so a short name simply matches fewer letters and gets point
    // number 0.
    const auto at = [this, start](size_t i) { return start + i < name.size() ? name[start + i] : '\0'; };
    const char x = at(0), y = at(1), d = at(2);
    pointNumber = d >= '0' && d <= '9' ? d - '0' : 0;
    // Has to come before main is worked out, since main requires point number 0.
    if (boneIndex == 0)
        pointNumber = 0;
    // The two-letter codes first.
    if (x == 'W' && y == 'L')
        boneClass = E_WIDTH_FIRST;
    else if (x == 'W' && y == 'R')
        boneClass = E_WIDTH_SECOND;
    else if (x == 'L' && y == 'T')
        boneClass = E_LENGTH_TOP;
    else if (x == 'L' && y == 'B')
        boneClass = E_LENGTH_BOTTOM;
    else if (x == 'R')
        boneClass = E_RANDOM_JOINT;
    else if (x == 'P')
        boneClass = E_POINT;
    else if (x == 'A')
        boneClass = E_BASE;
    else
        boneClass = E_JOINT;
    // Both flags are set whatever the class is, and optional ignores the point number.
    // ReadBindPose therefore tests class and number itself.
    main = y == 'M' && pointNumber == 0;
    optional = y == 'S';
}

void CAntlerSkeletonSet::Clear()
{
    // The lists hold indices into m_bones, so they must be emptied together with it.
    m_bones.clear();
    m_optionalPoints.clear();
    m_mainPoints.clear();
    m_mainBases.clear();
    m_basePointCount = 0;
}

bool CAntlerSkeletonSet::Read(const CPropertyContainer& root,
                              std::shared_ptr<const NPlatform::SAnimSkeleton> skeleton, const std::string& path)
{
    Clear();
    const CPropertyContainer& bindPose = root.GetChild(SetKey("bind_pose"));
    const size_t n = bindPose.CountChildren();
    if (n == 0 || n > kMaxBones)
    {
        DebugPrintf("CAntlerSkeletonSet: %s: %zu bones, not 1..%zu\n", path.c_str(), n, kMaxBones);
        return false;
    }
    // The counts must agree because the reference matrices are assigned to the bones by index
    // below.
    if (!skeleton || skeleton->GetBoneCount() != n)
    {
        DebugPrintf("CAntlerSkeletonSet: %s: %zu bones, its skeleton has %zu\n", path.c_str(), n,
                    skeleton ? skeleton->GetBoneCount() : size_t(0));
        return false;
    }
    // The parameter is empty after this move; the code below has to use m_skeleton.
    m_skeleton = std::move(skeleton);
    m_bones.resize(n);
    const std::vector<CMatrix4f> reference = ReferenceMatrices(*m_skeleton);
    for (size_t i = 0; i < n; ++i)
    {
        m_bones[i].bindMatrix = reference[i];
        m_bones[i].inverseBindMatrix = reference[i];
        m_bones[i].inverseBindMatrix.Invert();
    }
    if (!ReadBindPose(bindPose, path))
    {
        // ReadBindPose may have filled some of the bones before it failed, so the partial set is
        // dropped.
        Clear();
        return false;
    }
    // One row per range section. The member pointer selects the field to write, which lets a
    // single loop serve all the sections.
    struct SRange
    {
        const char* container;
        const char* value;
        CVector3f SAntlerBone::*field;
        bool degrees;
    };
    static const SRange kRanges[] = {
        {"translation_max", "translation", &SAntlerBone::maxTranslation, false},
        {"translation_min", "translation", &SAntlerBone::minTranslation, false},
        {"rotation_max", "rotation", &SAntlerBone::maxRotation, true},
        {"rotation_min", "rotation", &SAntlerBone::minRotation, true},
        {"scale_max", "scaling", &SAntlerBone::maxScale, false},
        {"scale_min", "scaling", &SAntlerBone::minScale, false},
    };
    for (const SRange& range : kRanges)
    {
        const CPropertyContainer& container = root.GetChild(SetKey(range.container));
        for (auto it = container.FirstChild(); it != container.End(); it = container.NextChild(it))
        {
            const CPropertyContainer& entry = container.ChildAt(it);
            const int32_t b = EntryBone(entry, n, path, range.container);
            CVector3f value;
            // An entry without the value leaves the bind value that ReadBindPose stored at this
            // end of the range. If a bone is listed twice, the later entry wins.
            if (b >= 0 && entry.GetVec3(SetKey(range.value), value))
                m_bones[size_t(b)].*range.field = range.degrees ? Radians(value) : value;
        }
    }
    // This section may be absent; the disabled pose then equals the bind pose.
    if (root.GetEntryKind(SetKey("disabled")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& disabled = root.GetChild(SetKey("disabled"));
        for (auto it = disabled.FirstChild(); it != disabled.End(); it = disabled.NextChild(it))
        {
            const CPropertyContainer& entry = disabled.ChildAt(it);
            const int32_t b = EntryBone(entry, n, path, "disabled");
            if (b < 0)
                continue;
            SAntlerBone& bone = m_bones[size_t(b)];
            entry.GetVec3(SetKey("translation"), bone.translation);
            // Rotation goes through a local because the file gives degrees and the bone keeps
            // radians.
            CVector3f rotation;
            if (entry.GetVec3(SetKey("rotation"), rotation))
                bone.rotation = Radians(rotation);
            entry.GetVec3(SetKey("scaling"), bone.scale);
        }
    }
    return true;
}

// Works in three passes: fill the bones, check the parent chains, then build the child and point
// lists. The last two need every bone's parent to be known. Expects m_bones to be sized already.
bool CAntlerSkeletonSet::ReadBindPose(const CPropertyContainer& bindPose, const std::string& path)
{
    const size_t n = m_bones.size();
    std::vector<const CPropertyContainer*> entries;
    for (auto it = bindPose.FirstChild(); it != bindPose.End(); it = bindPose.NextChild(it))
        entries.push_back(&bindPose.ChildAt(it));
    // With n entries, and no index accepted twice or outside 0 to n - 1, every bone gets exactly
    // one entry.
    std::vector<bool> named(n, false);
    for (const CPropertyContainer* entry : entries)
    {
        int32_t b = -1;
        int32_t parent = -1;
        entry->GetInt(SetKey("bone_index"), b);
        entry->GetInt(SetKey("parent_index"), parent);
        // A parent of -1 marks a root. A bone that is its own parent is refused here; longer loops
        // are found in the second pass.
        if (b < 0 || size_t(b) >= n || named[size_t(b)] || parent < -1 || parent >= int32_t(n) || parent == b)
        {
            DebugPrintf("CAntlerSkeletonSet: %s: bone %d with parent %d does not fit %zu bones\n", path.c_str(),
                        b, parent, n);
            return false;
        }
        named[size_t(b)] = true;
        SAntlerBone& bone = m_bones[size_t(b)];
        // Must be set before ParseName, which treats bone 0 specially.
        bone.boneIndex = b;
        bone.parent = parent;
        entry->GetString(SetKey("name"), bone.name);
        bone.ParseName();
        CVector3f rotation;
        entry->GetVec3(SetKey("translation"), bone.bindTranslation);
        if (entry->GetVec3(SetKey("rotation"), rotation))
            bone.bindRotation = Radians(rotation);
        entry->GetVec3(SetKey("scaling"), bone.bindScale);
        // Bones no range names keep still: both ends at the bind value.
        bone.translation = bone.minTranslation = bone.maxTranslation = bone.bindTranslation;
        bone.rotation = bone.minRotation = bone.maxRotation = bone.bindRotation;
        bone.scale = bone.minScale = bone.maxScale = bone.bindScale;
    }
    // A parent chain longer than the set loops.
    for (size_t i = 0; i < n; ++i)
    {
        size_t steps = 0;
        // A chain without a loop has at most n - 1 ancestors. With three bones where 1 and 2 are
        // each other's parent, the count reaches 4, exceeds n and ends the walk.
        for (int32_t at = m_bones[i].parent; at >= 0 && steps <= n; at = m_bones[size_t(at)].parent)
            ++steps;
        if (steps > n)
        {
            DebugPrintf("CAntlerSkeletonSet: %s: the parents of bone %zu loop\n", path.c_str(), i);
            return false;
        }
    }
    // Goes through the entries in file order, which therefore is also the order of the children
    // and of the lists.
    for (const CPropertyContainer* entry : entries)
    {
        int32_t b = -1;
        entry->GetInt(SetKey("bone_index"), b);
        const SAntlerBone& bone = m_bones[size_t(b)];
        if (bone.parent >= 0)
            m_bones[size_t(bone.parent)].children.push_back(b);
        // The first match decides, so a bone lands in one group at most: "PS" is optional, "PM" a
        // main point, "AM" a main base, and any other "P" code with number 0 adds to the base
        // count. A point with a nonzero digit, such as "PS2", joins none of them.
        if (bone.boneClass == SAntlerBone::E_POINT && bone.optional && bone.pointNumber == 0)
            m_optionalPoints.push_back(b);
        else if (bone.boneClass == SAntlerBone::E_POINT && bone.main)
            m_mainPoints.push_back(b);
        else if (bone.boneClass == SAntlerBone::E_BASE && bone.main)
            m_mainBases.push_back(b);
        else if (bone.boneClass == SAntlerBone::E_POINT && bone.pointNumber == 0)
            ++m_basePointCount;
    }
    return true;
}
