// AI settings files ("aisystem.bin"): what the AI system makes of a file that
// loads, through the same content walk its start-up runs, with one agent
// registered so that the walk's world-state rebuild runs too.
#include "AI/AIMemory.h"
#include "AI/PlanningAgent.h"
#include "AI/TeamStructure.h"
#include "AI/WorldStateKey.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AI/AISystemXk3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static CEventSystem events;
    static const bool installed = [] {
        CEventSystem::SetInstance(&events);
        // Kept started, so that every input does not map the block again.
        NVumAI::MemStartup();
        return true;
    }();
    (void)installed;

    CPropertyContainer root;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>> file;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "aisystem.bin");
    if (!file.LoadBinary(stream, root))
        return 0;

    CAISystemXk3 system;
    NVumAI::CAITeamStructure team;
    NVumAI::CPlanningAgent agent(system.GetPlanningScheduler(), system.GetFactory());
    team.AddMember(&agent);
    system.RegisterTeamStructure(&team);
    const uint32_t keys = CPropertyContainer::MakeKey("WorldStateKeys");
    if (root.GetEntryKind(keys) == CPropertyContainer::kEntryChild)
        system.CreateFactoryObjectsFromProperties(root.GetChild(keys));
    system.CreateFactoryObjectsFromProperties(root);

    for (const auto& entry : system.GetFactory())
        FUZZ_CHECK(entry.value != nullptr);
    // Content never replaces a key declared by code.
    const auto coded = system.GetFactory().Find(NVumAI::TFactoryKey("Idle_Done"));
    FUZZ_CHECK(coded && coded->IsKindOf(NVumAI::CCodedWorldStateKeyFactory::StaticClassId()));
    system.Update(1.0f / 30.0f);
    system.UnregisterTeamStructure(&team);
    return 0;
}
