#pragma once
#include "AI/BBVariant.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"

#include <vector>

namespace NVumAI
{
class CAITeamStructure;
using TAITeamStructures = std::vector<CAITeamStructure*>;

// A shared service the AI system updates once per AI update.
class IAIAutoUpdate : public CRtti
{
    RTTI_CLASS_IDENTITY("IAIAutoUpdate", CRtti)

public:
    // Once, after the settings files are read.
    virtual void Initialize() {}
    virtual void Update(const TAITeamStructures& teams, float dt) = 0;
    virtual void SaveToContainer(CPropertyContainer&) const {}
};

using AIAutoUpdatePtr = IAIAutoUpdate*;

// A blackboard value pointing at an auto-update object; the object itself
// saves what a container save asks of the value. Never streamed.
template <> struct SBBValueTraits<AIAutoUpdatePtr>
{
    static constexpr const char* kTypeName = "CBBVariantClass<AIAutoUpdatePtr>";
    static AIAutoUpdatePtr Default() { return nullptr; }
    static bool Equal(AIAutoUpdatePtr a, AIAutoUpdatePtr b) { return a == b; }
    static void Write(NLibrary::CStream&, AIAutoUpdatePtr) {}
    static bool Read(NLibrary::CStream&, AIAutoUpdatePtr&) { return false; }
    static void Save(CPropertyContainer& container, AIAutoUpdatePtr value)
    {
        if (value)
            value->SaveToContainer(container);
    }
};
using CBBAutoUpdate = CBBVariantClass<AIAutoUpdatePtr>;
} // namespace NVumAI
