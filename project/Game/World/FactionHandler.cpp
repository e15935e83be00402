/*
 * Keeps a table of how three factions regard each other, fills it from a property file and lets
 * placed setters change it by event. Each faction holds its own row, indexed by the other faction,
 * so the two directions of a pair are separate values. InitializeSystem finds the file and passes
 * its tree to ReadRelations; later a CFactionRelationSetter writes both directions of its pair
 * through the handler.
 */
#include "Game/World/FactionHandler.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"

#include <string>

namespace
{
using CFactionFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t FactionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool IsFactionIndex(int32_t index) { return index >= 0 && index < CFaction::kCount; }
} // namespace

void CFaction::SetRelation(int32_t faction, int32_t value)
{
    // Checked before the cast to size_t, where a negative index would turn into a huge one.
    if (!IsFactionIndex(faction))
    {
        DebugPrintf("CFaction::SetRelation: %d names no faction\n", faction);
        return;
    }
    relations[size_t(faction)] = value;
}

int32_t CFaction::GetRelation(int32_t faction) const
{
    // An index out of range reads as 0, the same value as allied, so callers cannot tell the two
    // apart.
    return IsFactionIndex(faction) ? relations[size_t(faction)] : 0;
}

CFactionHandler::~CFactionHandler() = default;

bool CFactionHandler::InitializeSystem(const CPropertyContainer* settings)
{
    std::string name;
    if (!settings || !settings->GetString(FactionKey("faction_relations"), name) || name.empty())
        return false;
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the name from the settings is used as the path unchanged.
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CPropertyContainer root;
    CFactionFile file;
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CFactionHandler: cannot read the faction relations \"%s\"\n", path.c_str());
        return false;
    }
    ReadRelations(root);
    DebugPrintf("CFactionHandler: relations read from \"%s\"\n", name.c_str());
    return true;
}

void CFactionHandler::ReadRelations(const CPropertyContainer& root)
{
    const uint32_t factionsKey = FactionKey("Factions");
    if (!root.Contains(factionsKey))
        return;
    const CPropertyContainer& factions = root.GetChild(factionsKey);
    // The order of both arrays fixes the indices: 0 for Predators, 1 for Prey and 2 for NPC. The
    // setter's faction_1 and faction_2 use the same numbers, so reordering one array would mix up
    // the relations.
    const char* const names[] = {"Predators", "Prey", "NPC"};
    const char* const relationKeys[] = {"Rel_Predators", "Rel_Prey", "Rel_NPC"};
    for (int32_t index = 0; index < 3; ++index)
    {
        const uint32_t key = FactionKey(names[index]);
        // A faction missing from the file keeps its row and id as they were; one that is present
        // has its three relations overwritten.
        if (!factions.Contains(key))
            continue;
        const CPropertyContainer& entry = factions.GetChild(key);
        CFaction& faction = m_factions[size_t(index)];
        faction.id = index;
        for (int32_t other = 0; other < 3; ++other)
        {
            // A relation the file leaves out is allied.
            int32_t value = 0;
            entry.GetInt(FactionKey(relationKeys[other]), value);
            // Each row is read on its own, so the file may have Predators regard Prey differently
            // from how Prey regards Predators.
            faction.relations[size_t(other)] = value;
        }
    }
}

void CFactionHandler::UpdateBlackboards(float dt)
{
    // Taken by reference, so the stored blackboards advance and not copies of them.
    for (NVumAI::CBlackboard& blackboard : m_blackboards)
        blackboard.Update(dt);
}

CFactionRelationSetter::~CFactionRelationSetter() = default;

bool CFactionRelationSetter::IsValid() const
{
    return IsFactionIndex(m_faction1) && IsFactionIndex(m_faction2) && (m_relation == 0 || m_relation == 1);
}

void CFactionRelationSetter::SetProperties(const CPropertyContainer& node)
{
    node.GetInt(FactionKey("faction_1"), m_faction1);
    node.GetInt(FactionKey("faction_2"), m_faction2);
    // A value other than 0 or 1 is replaced before the check below, so a relation of 2 becomes 0
    // and the setter can still be used.
    if (node.GetInt(FactionKey("relation"), m_relation) && m_relation != 0 && m_relation != 1)
    {
        DebugPrintf("WARNING! relation is bad.. defaulting to allied...");
        m_relation = 0;
    }
    if (!IsValid())
    {
        // Returning before the subscription means a setter with a bad faction index never listens
        // for its trigger events.
        DebugPrintf("WARNING! CFactionRelationSetter has invalid faction properties.");
        return;
    }
    CSendEvent::LoadAndSubscribe(m_triggerEvents, "event", "", node, this);
}

void CFactionRelationSetter::HandleEvent(CEventChannel* channel, void* data)
{
    (void)channel;
    (void)data;
    // The handler is looked up when the event arrives, so the setter may be loaded before the
    // handler exists. Two equal factions pass IsValid and are turned away here, which keeps a
    // faction's relation to itself unchanged.
    CFactionHandler* handler = CFactionHandler::GetInstance();
    if (!IsValid() || m_faction1 == m_faction2 || !handler)
    {
        DebugPrintf("WARNING! CFactionRelationSetter has invalid faction properties. No action taken");
        return;
    }
    // Both rows are written so the pair agrees from either side: factions 0 and 2 with relation 1
    // set entry 2 of row 0 and entry 0 of row 2 to 1.
    handler->GetFaction(m_faction1).SetRelation(m_faction2, m_relation);
    handler->GetFaction(m_faction2).SetRelation(m_faction1, m_relation);
}
