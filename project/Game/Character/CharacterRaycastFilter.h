#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Physics/RaycastFilter.h"

#include <string>
#include <vector>

class CGameCharacter;
class IPfxGameObject;

// Rays a character casts around itself: rigid bodies and height fields
// count, nothing of the casting character does.
class CCharacterRaycastFilter : public CRaycastFilter
{
public:
    // Hits on instances owned by the owner are left out (none for a null
    // owner).
    explicit CCharacterRaycastFilter(const IPfxGameObject* owner)
        : m_owner(owner), m_byOwner(owner != nullptr)
    {
    }
    // The character's physics body is left out, and with it everything its
    // owner holds when the body has one.
    explicit CCharacterRaycastFilter(const CGameCharacter* character);
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxGameObject* m_owner = nullptr;
    const IPfxInstance* m_own = nullptr;
    bool m_byOwner = false;
};

// Rays that pass through every character: a body counts unless its owner
// is a CCharacter (or derived from one).
class CharacterIgnoreRaycastFilter : public CRaycastFilter
{
public:
    bool AcceptInstance(IPfxInstance& instance) const override;
};

// A named list of bone names ("name", "num_bones", "bone_name_%d"), as
// weapons name the bones their parts hang on. A count the container cannot
// hold is cut to its entries; a missing name reads as empty.
struct SBoneNameList
{
    std::string name;
    std::vector<std::string> bones;
};
void ReadBoneNameList(const CPropertyContainer& container, SBoneNameList& list);
// The index of the first equal name, or -1.
int32_t FindBoneName(const SBoneNameList& list, const std::string& name);
