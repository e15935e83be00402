/*
 * Maps box type names to type ids and creates a box of a named type in a script's memory,
 * returning its handle.
 */
#include "Game/Animation/ConstraintFactory.h"

#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"

namespace NAnimationSystem
{
CConstraintFactory::CConstraintFactory()
{
    for (int32_t id = 0; id < kFactoryBoxTypes; ++id)
        m_creators.emplace(GetBoxType(id)->name, id);
    // Done last, so the instance is published with its name table filled.
    SetInstance(this);
}

CConstraintFactory::~CConstraintFactory() = default;

int32_t CConstraintFactory::FindType(const std::string& typeName) const
{
    const auto found = m_creators.find(typeName);
    return found == m_creators.end() ? -1 : found->second;
}

int32_t CConstraintFactory::Create(const std::string& typeName, CBoxMemory& memory) const
{
    const int32_t typeId = FindType(typeName);
    // An unknown name is refused before the memory is touched, so no blank box is left there.
    if (typeId < 0)
        return CBoxMemory::kNoHandle;
    const int32_t handle = memory.Create<CBoxBase>();
    if (handle != CBoxMemory::kNoHandle)
        InitialiseBox(*memory.Get<CBoxBase>(handle), typeId);
    return handle;
}
} // namespace NAnimationSystem
