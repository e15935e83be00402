/*
 * Places carcasses near coyote groups, loads and drops their entities with camera distance, and
 * hands out feeding slots to animals. ReadSettings fills m_places with files and slots;
 * PlaceCorpse then uses those places in order, so the first m_activeCount entries are the ones
 * standing in the world. Update finishes the load in flight, then streams entities, then runs the
 * placement timer. m_pending is the index of the place being loaded, -1 for none, which limits
 * loading to one entity at a time. Group members carry the place index in corpseIndex, and
 * AssignFeedingSlot turns that into a slot.
 */
#include "Game/AnimalPopulation/AnimalCorpseManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace
{
uint32_t CorpseKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The spawn system's entity spawner and spawn-point search.
class CGameCorpseEntities final : public ICorpseEntities
{
public:
    void Load(const std::string& file, const CMatrix4f& transform) override
    {
        m_spawner.LoadEntity(file, transform);
    }
    int32_t Advance() override
    {
        // The step comes before the state is read, so a load that completes in this call is
        // reported at once. The state number is passed on unconverted and UpdateSpawning compares
        // it with ICorpseEntities::EState.
        m_spawner.Update();
        return m_spawner.GetState();
    }
    std::shared_ptr<void> TakeEntity() override
    {
        std::shared_ptr<void> entity = m_spawner.GetPlacedEntities();
        return entity;
    }
    bool FindFreePosition(const CVector3f& around, CVector3f& out) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        // Without a spawn system the answer is false, which makes PlaceCorpse give up before it
        // changes anything.
        return spawn && spawn->GetAnimalSpawner().FindFreeSpawnPosition(out, around, 2.0f, 0.05f);
    }

private:
    CEntitySpawner m_spawner;
};
} // namespace

CAnimalCorpseManager::CAnimalCorpseManager(CAnimalPopulationManager& manager, ICorpseEntities* entities)
    : m_manager(manager), m_entities(entities)
{
    // A passed object stays the caller's and has to outlive the manager; a null one is replaced by
    // an object owned through m_ownEntities. m_entities is the pointer used from here on in both
    // cases.
    if (!m_entities)
    {
        m_ownEntities = std::make_unique<CGameCorpseEntities>();
        m_entities = m_ownEntities.get();
    }
    Initialize();
}

CAnimalCorpseManager::~CAnimalCorpseManager() = default;

void CAnimalCorpseManager::Initialize()
{
    const std::string path = m_manager.DataFilePath(kSettingsFile);
    CPropertyContainer root;
    // On failure the settings and places stay as they were. During construction that means an
    // empty place list, with which Update has nothing to do.
    if (!NPopulationFiles::LoadFile(path, root))
    {
        DebugPrintf("ERROR: CAnimalCorpseManager::Initialize, failed to load settings file (%s)\n",
                    path.c_str());
        return;
    }
    ReadSettings(&root);
    DebugPrintf("CAnimalCorpseManager: %zu corpse places, %s\n", m_places.size(),
                m_enabled ? "enabled" : "disabled");
}

bool CAnimalCorpseManager::ReadSettings(const CPropertyContainer* root)
{
    if (!root)
        return false;
    // Reset has to run before the places are cleared: it reaches the group members through them
    // and takes back their corpse and slot indices. Cleared first, the animals would keep indices
    // into a list that has since been rebuilt.
    Reset();
    root->GetFloat(CorpseKey("player_distance"), m_playerDistance);
    root->GetFloat(CorpseKey("spawn_distance"), m_spawnDistance);
    root->GetFloat(CorpseKey("corpse_delay"), m_corpseDelay);
    root->GetFloat(CorpseKey("corpse_distance"), m_corpseDistance);
    root->GetFloat(CorpseKey("corpse_probability"), m_corpseProbability);
    m_places.clear();
    // A load in flight belongs to the old list, so its index is dropped; otherwise UpdateSpawning
    // would index the new one with it.
    m_pending = -1;
    for (auto child = root->FirstChild(); child != root->End(); child = root->NextChild(child))
    {
        const CPropertyContainer& node = root->ChildAt(child);
        SCorpseEntry& place = m_places.emplace_back();
        node.GetString(CorpseKey("entity_file"), place.entityFile);
        // The place's first child is taken as its slot list, whatever its key. A place without
        // children is kept with no slots, so no animal can feed there.
        const auto slots = node.FirstChild();
        if (slots == node.End())
            continue;
        const CPropertyContainer& list = node.ChildAt(slots);
        for (auto entry = list.FirstChild(); entry != list.End(); entry = list.NextChild(entry))
        {
            SFeedingSlot& slot = place.slots.emplace_back();
            list.ChildAt(entry).GetVec3(CorpseKey("pos1"), slot.pos1);
            list.ChildAt(entry).GetVec3(CorpseKey("pos2"), slot.pos2);
        }
    }
    return true;
}

void CAnimalCorpseManager::Update(float dt)
{
    // Finishing the load first frees m_pending, so UpdateEntities can start the next load in the
    // same call.
    if (m_pending >= 0)
        UpdateSpawning();
    if (m_activeCount > 0)
        UpdateEntities();
    // With each place in use the timer stands still, keeping the time it had reached.
    if (m_enabled && size_t(m_activeCount) < m_places.size())
        UpdateTimer(dt);
}

void CAnimalCorpseManager::UpdateSpawning()
{
    SCorpseEntry& place = m_places[size_t(m_pending)];
    const int32_t state = m_entities->Advance();
    if (state == ICorpseEntities::E_FAILED)
    {
        DebugPrintf("ERROR: CAnimalCorpseManager::UpdateSpawning, failed to spawn entity (%s)\n",
                    place.entityFile.c_str());
        // The place's entity stays null, so UpdateEntities may pick it for loading again while the
        // camera is near.
        m_pending = -1;
    }
    else if (state == ICorpseEntities::E_LOADED)
    {
        // If the camera has moved away during the load, UpdateEntities drops this entity again
        // later in the same Update.
        place.entity = m_entities->TakeEntity();
        m_pending = -1;
    }
}

void CAnimalCorpseManager::UpdateEntities()
{
    const CVector3f& camera = m_manager.GetCameraPosition();
    for (int32_t i = 0; i < m_activeCount && size_t(i) < m_places.size(); ++i)
    {
        SCorpseEntry& place = m_places[size_t(i)];
        const float distance = HorizontalDistance(place.transform.GetTranslation(), camera);
        if (place.entity && distance >= m_spawnDistance)
        {
            place.entity.reset();
            continue;
        }
        // The lowest index wins. With places 0 and 2 both empty and in range, 0 loads now and 2
        // waits until m_pending is back at -1.
        if (m_pending < 0 && !place.entity && distance < m_spawnDistance)
        {
            m_pending = i;
            m_entities->Load(place.entityFile, place.transform);
        }
    }
}

void CAnimalCorpseManager::UpdateTimer(float dt)
{
    // Time beyond the delay is not carried over. With a delay of 1.0 and steps of 0.4 the timer
    // reads 0.4, 0.8, 1.2, so the third step makes the attempt and the count restarts from 0.
    m_timer += dt;
    if (m_timer < m_corpseDelay)
        return;
    const float x = float(NPlatform::Rand()) / 32767.0f;
    // With a probability of 0.25 a draw of 8191 gives 0.24998 and places a corpse, while 8192
    // gives 0.25001 and does not. The timer restarts either way, also when PlaceCorpse gives up.
    if (x <= m_corpseProbability)
        PlaceCorpse();
    m_timer = 0.0f;
}

void CAnimalCorpseManager::PlaceCorpse()
{
    // Repeats Update's check because this method is public and can be called without it.
    if (size_t(m_activeCount) >= m_places.size())
        return;
    const CVector3f camera = m_manager.GetCameraPosition();
    CAnimalPopulation* coyotes = nullptr;
    for (const auto& population : m_manager.GetPopulations())
        if (std::string(population->GetType().GetName()) == "coyote")
        {
            coyotes = population.get();
            break;
        }
    if (!coyotes)
        return;
    std::vector<SPopulationGroup*> candidates;
    // A group qualifies when it has a leader, that leader has no corpse yet and its interestTime
    // is not running.
    for (SPopulationGroup& group : coyotes->EditGroups())
        if (group.leader && group.leader->corpseIndex < 0 && !(group.interestTime > 0.0f))
            candidates.push_back(&group);
    if (candidates.empty())
        return;
    // CompareGroupsByDistance: nearest leader first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const SPopulationGroup* a, const SPopulationGroup* b) {
                         return HorizontalDistance(a->leader->GetWorldPosition(false), camera) <
                                HorizontalDistance(b->leader->GetWorldPosition(false), camera);
                     });
    // The nearest group is the one tried; if it fails a check below, the attempt ends without
    // moving on to the next candidate.
    SPopulationGroup& group = *candidates.front();
    const CVector3f leader = group.leader->GetWorldPosition(true);
    if (HorizontalDistance(leader, camera) > m_playerDistance)
        return;
    // Spacing is measured from the leader, not from the final spot. With a corpse distance of 100,
    // a leader 80 away from a placed corpse ends the attempt.
    for (int32_t i = 0; i < m_activeCount; ++i)
        if (HorizontalDistance(m_places[size_t(i)].transform.GetTranslation(), leader) <
            m_corpseDistance)
            return;
    CVector3f free;
    if (!m_entities->FindFreePosition(leader, free))
        return;
    const IPopulationWorld& world = m_manager.GetWorld();
    // Adding 0.5 and cutting the fraction puts x and z on whole numbers, 12.7 becoming 13, before
    // the height is looked up there.
    CVector3f at(float(int32_t(free.x + 0.5f)), 0.0f, float(int32_t(free.z + 0.5f)));
    at.y = world.GetTerrainHeight(at);
    // Flatness test: the ground one unit away on four sides may differ by at most 0.25. With 10.0
    // at the spot and 10.3 on one side the attempt ends.
    static constexpr float kOffsets[4][2] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}};
    for (const auto& offset : kOffsets)
        if (std::fabs(world.GetTerrainHeight(CVector3f(at.x + offset[0], 0.0f, at.z + offset[1])) - at.y) >
            0.25f)
            return;
    // The checks are all behind, so an abandoned attempt has left places and animals untouched.
    // The entity file and slots from the settings stay in the entry.
    SCorpseEntry& place = m_places[size_t(m_activeCount)];
    place.transform = CMatrix4f();
    place.transform.SetTranslation(at);
    place.group = &group;
    // The members get this place's index, so the count is raised after the loop.
    for (CPopulationAnimal* member : group.members)
        member->corpseIndex = m_activeCount;
    ++m_activeCount;
}

void CAnimalCorpseManager::Reset()
{
    m_timer = 0.0f;
    // Walks just the places in use, so m_activeCount is zeroed after the loop. Files and slot
    // positions survive, which lets the same places be filled again.
    for (int32_t i = 0; i < m_activeCount && size_t(i) < m_places.size(); ++i)
    {
        SCorpseEntry& place = m_places[size_t(i)];
        if (place.group)
            for (CPopulationAnimal* member : place.group->members)
            {
                member->corpseIndex = -1;
                member->feedingSlotIndex = -1;
            }
        place.group = nullptr;
        place.active = true;
        place.entity.reset();
        for (SFeedingSlot& slot : place.slots)
            slot.taken = false;
    }
    m_activeCount = 0;
}

bool CAnimalCorpseManager::IsCorpseActive(int32_t place) const
{
    return place >= 0 && size_t(place) < m_places.size() && m_places[size_t(place)].active;
}

void CAnimalCorpseManager::DeactivateCorpse(int32_t place)
{
    // The place still counts as used and its entity is still streamed. Its animals lose their
    // slots when AssignFeedingSlot next runs for them.
    if (place >= 0 && size_t(place) < m_places.size())
        m_places[size_t(place)].active = false;
}

int32_t CAnimalCorpseManager::GetFeedingSlotCount(int32_t place) const
{
    if (place < 0 || size_t(place) >= m_places.size())
        return 0;
    return int32_t(m_places[size_t(place)].slots.size());
}

// Shared range check of the slot methods. The pointer goes into the place's vector and is good
// until ReadSettings rebuilds the list.
const SFeedingSlot* CAnimalCorpseManager::FindSlot(int32_t place, int32_t slot) const
{
    if (place < 0 || size_t(place) >= m_places.size())
        return nullptr;
    const std::vector<SFeedingSlot>& slots = m_places[size_t(place)].slots;
    if (slot < 0 || size_t(slot) >= slots.size())
        return nullptr;
    return &slots[size_t(slot)];
}

bool CAnimalCorpseManager::IsFeedingSlotTaken(int32_t place, int32_t slot) const
{
    const SFeedingSlot* found = FindSlot(place, slot);
    return found && found->taken;
}

bool CAnimalCorpseManager::TakeFeedingSlot(int32_t place, int32_t slot)
{
    auto* found = const_cast<SFeedingSlot*>(FindSlot(place, slot));
    if (!found)
        return false;
    // A slot that is already taken also answers true, so a caller that needs a free one has to ask
    // IsFeedingSlotTaken first.
    found->taken = true;
    return true;
}

bool CAnimalCorpseManager::ReleaseFeedingSlot(int32_t place, int32_t slot)
{
    auto* found = const_cast<SFeedingSlot*>(FindSlot(place, slot));
    if (!found)
        return false;
    found->taken = false;
    return true;
}

bool CAnimalCorpseManager::GetFeedingSlotPosition(int32_t place, int32_t slot, CVector3f& out) const
{
    const SFeedingSlot* found = FindSlot(place, slot);
    if (!found)
        return false;
    // The offset is added to the corpse's translation without any rotation; PlaceCorpse sets
    // nothing but a translation.
    out = m_places[size_t(place)].transform.GetTranslation() + found->pos1;
    return true;
}

bool CAnimalCorpseManager::GetFeedingSlotDirection(int32_t place, int32_t slot, CVector3f& out) const
{
    const SFeedingSlot* found = FindSlot(place, slot);
    if (!found)
        return false;
    const CVector3f d = found->pos2 - found->pos1;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negation so that a NaN length is refused along with zero, which has no
    // direction. Points (0,0,0) and (0,0,2) give (0,0,1).
    if (!(length > 0.0f))
        return false;
    out = d / length;
    return true;
}

int32_t CAnimalCorpseManager::AssignFeedingSlot(CPopulationAnimal& animal)
{
    if (animal.corpseIndex < 0 || !IsCorpseActive(animal.corpseIndex))
    {
        // The slot is released while its index is still known; clearing the index first would
        // leave the slot marked as taken.
        if (animal.feedingSlotIndex >= 0)
            ReleaseFeedingSlot(animal.corpseIndex, animal.feedingSlotIndex);
        return animal.feedingSlotIndex = -1;
    }
    // An animal keeps its slot across calls, so it does not change places while it feeds.
    if (animal.feedingSlotIndex >= 0)
        return animal.feedingSlotIndex;
    const int32_t count = GetFeedingSlotCount(animal.corpseIndex);
    // Slot 0 is kept for the leader or a lone animal, so followers search from 1. With three
    // slots, the first two followers get 1 and 2 and a third gets -1.
    if (!animal.group || animal.group->leader == &animal)
    {
        if (count > 0 && TakeFeedingSlot(animal.corpseIndex, 0))
            animal.feedingSlotIndex = 0;
        return animal.feedingSlotIndex;
    }
    for (int32_t slot = 1; slot < count; ++slot)
        if (!IsFeedingSlotTaken(animal.corpseIndex, slot))
        {
            TakeFeedingSlot(animal.corpseIndex, slot);
            return animal.feedingSlotIndex = slot;
        }
    return -1;
}
