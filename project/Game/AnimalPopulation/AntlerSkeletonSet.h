#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
struct SAnimSkeleton;
}

// One bone of an antler skeleton: its bind pose, the ranges the generator
// moves it in, and the pose it takes as a disabled optional point.
struct SAntlerBone
{
    enum EClass : int32_t
    {
        E_JOINT = 0,
        E_RANDOM_JOINT = 1,
        E_POINT = 2,
        E_BASE = 3,
        E_WIDTH_FIRST = 4,
        E_WIDTH_SECOND = 5,
        E_LENGTH_TOP = 6,
        E_LENGTH_BOTTOM = 7,
    };

    std::string name;
    int32_t boneClass = E_JOINT;
    int32_t pointNumber = 0;
    int32_t boneIndex = -1;
    bool main = false;
    bool optional = false;
    // Euler angles in radians.
    CVector3f bindRotation, minRotation, maxRotation, rotation;
    CVector3f bindTranslation, minTranslation, maxTranslation, translation;
    CVector3f bindScale{1.0f, 1.0f, 1.0f}, minScale{1.0f, 1.0f, 1.0f}, maxScale{1.0f, 1.0f, 1.0f},
        scale{1.0f, 1.0f, 1.0f};
    CMatrix4f bindMatrix;
    CMatrix4f inverseBindMatrix;
    int32_t parent = -1;
    std::vector<int32_t> children;

    // The code after the first underscore (or the first three characters):
    // class letter, modifier letter, point digit. Bone 0 is always point 0.
    void ParseName();
    void CopyFrom(const SAntlerBone& other) { *this = other; }
};

// The bones of one antler skeleton as its settings file describes them.
class CAntlerSkeletonSet
{
public:
    // The generator's scratch arrays hold this many bones.
    static constexpr size_t kMaxBones = 256;
    static constexpr float kDegreesToRadians = 0.0174532924f;

    // False, with a diagnostic naming the path, for a file whose bones do not
    // match its skeleton: indices outside 0 .. n - 1 or named twice, bad or
    // cyclic parents, more than kMaxBones bones, or a skeleton of another size.
    bool Read(const CPropertyContainer& root, std::shared_ptr<const NPlatform::SAnimSkeleton> skeleton,
              const std::string& path);
    void Clear();

    size_t GetBoneCount() const { return m_bones.size(); }
    const std::vector<SAntlerBone>& GetBones() const { return m_bones; }
    const SAntlerBone& GetBone(size_t index) const { return m_bones[index]; }
    const std::shared_ptr<const NPlatform::SAnimSkeleton>& GetSkeleton() const { return m_skeleton; }
    const std::vector<int32_t>& GetOptionalPoints() const { return m_optionalPoints; }
    const std::vector<int32_t>& GetMainPoints() const { return m_mainPoints; }
    const std::vector<int32_t>& GetMainBases() const { return m_mainBases; }
    int32_t GetBasePointCount() const { return m_basePointCount; }
    int32_t GetMaximumPointCount() const { return m_basePointCount + int32_t(m_optionalPoints.size()); }

    float beamCircumferenceMin = 0.0f;
    float beamCircumferenceMax = 0.0f;
    float beamCircumferenceSpread = 0.0f;

private:
    bool ReadBindPose(const CPropertyContainer& bindPose, const std::string& path);

    std::shared_ptr<const NPlatform::SAnimSkeleton> m_skeleton;
    std::vector<SAntlerBone> m_bones;
    std::vector<int32_t> m_optionalPoints;
    std::vector<int32_t> m_mainPoints;
    std::vector<int32_t> m_mainBases;
    int32_t m_basePointCount = 0;
};
