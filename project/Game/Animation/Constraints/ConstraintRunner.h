#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CQuaternion;
class CVector3f;

namespace NAnimationSystem
{
class CAnimationScript;
class CBoxMemory;
class CConstraintBase;
struct SPlugValue;

// What the constraint runner needs of one character: its inverse-kinematics
// nodes by name hash and its bones.
class IConstraintTarget
{
public:
    virtual ~IConstraintTarget() = default;
    // Adds gain to the node whose name hash is nameHash; false for none.
    virtual bool AddGain(uint32_t nameHash, float gain) = 0;
    // -1 when the skeleton has no bone of that name hash.
    virtual int FindBone(uint32_t nameHash) const = 0;
    virtual void GetBone(int bone, CQuaternion& rotation, CVector3f& translation, CVector3f& scale) const = 0;
    // Moves the bone towards the values by weight (0 keeps it, 1 replaces it).
    virtual void BlendBone(int bone, const CQuaternion& rotation, const CVector3f& translation,
                           const CVector3f& scale, float weight) = 0;
    // A transform the character keeps under that name hash for sources that
    // are no bone; false when it keeps none.
    virtual bool GetKeyedTransform(uint32_t nameHash, CQuaternion& rotation, CVector3f& translation) const
    {
        (void)nameHash;
        (void)rotation;
        (void)translation;
        return false;
    }
};

// Runs the constraints of scripts on one character. The scripts stay read
// only: the time and the bone indices are this runner's, one per character.
class CConstraintRunner
{
public:
    CConstraintRunner();
    ~CConstraintRunner();

    // Every constraint of the script at time, its weight scaled by factor.
    void Run(const CAnimationScript& script, float time, float factor, IConstraintTarget& target);
    void RunConstraint(const CConstraintBase& constraint, float time, float factor,
                       IConstraintTarget& target);
    // Forgets the cached bone indices (the skeleton changed).
    void Reset() { m_bones.clear(); }
    const std::vector<SPlugValue>& GetSlots() const { return m_slots; }

private:
    int ResolveBone(const CConstraintBase& constraint, int32_t box, const IConstraintTarget& target);

    std::vector<SPlugValue> m_slots;
    std::map<std::pair<const CBoxMemory*, int32_t>, int> m_bones;
};
} // namespace NAnimationSystem
