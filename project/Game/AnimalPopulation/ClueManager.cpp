/*
 * Keeps the clues that animals leave in a fixed array of slots and shows those near the player.
 * The type tables are read first and AllocateClues makes the slots; AddClue then fills a slot with
 * position, age and highlight data. Update visits slots within a time budget, placing or removing
 * decals and entities by distance, and then runs focus, indicators, bedding grass and the pending
 * entity load. m_placed, m_focused and m_loading point into the slot array, so code that retires a
 * clue must keep them in step.
 */
#include "Game/AnimalPopulation/ClueManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cmath>

namespace
{
uint32_t ClueKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// 2^30: squared grid units to square metres.
constexpr float kGridToSquareMetres = 1073741824.0f;
// The square of 20 metres, compared with squared distances so that no root is needed.
constexpr float kBeddingBendDistanceSquared = 400.0f;

// Returns the position in the table plus one, so "range" in the indicator table gives 2, and 0
// means no match. The order of the names must therefore follow the kind constants the results are
// compared with.
int32_t KindFromText(const std::string& text, const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (text == names[i])
            return i + 1;
    return 0;
}

// Drops the fraction, so 0.5 becomes 127. The value has to lie in 0 to 1, because converting a
// float that does not fit the byte is undefined.
uint8_t ToByte(float value) { return static_cast<uint8_t>(value * 255.0f); }
} // namespace

// The audio type exists from the start and stays outside m_clueTypes. Reserving m_placed to its
// cap means List never reallocates it.
CClueManager::CClueManager(CAnimalPopulationManager& manager, IClueServices* services)
    : m_manager(manager), m_services(services ? *services : GetGameClueServices())
{
    m_placed.reserve(kPlacedListSize);
    m_audioType.name = "audio";
    m_audioType.indicatorKind = CLUE_INDICATOR_AUDIO;
}

CClueManager::~CClueManager() = default;

// --- types ---------------------------------------------------------------

void CClueManager::ReadDecalTypes(const CPropertyContainer& root)
{
    const CPropertyContainer& list = root.GetChild(ClueKey("decal_types"));
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& node = list.ChildAt(at);
        // Allocated one by one because clue types keep plain pointers to them; growing the vector
        // moves the owners but not the descriptions.
        auto type = std::make_unique<SDecalType>();
        node.GetString(ClueKey("decal_type_id_name"), type->name);
        if (node.Contains(ClueKey("description")))
            ReadDecalDescription(node.GetChild(ClueKey("description")), type->description);
        // Clue marks outlive any file's setting: the table decides when they go.
        type->description.lifetime = kDecalLifetime;
        m_decalTypes.push_back(std::move(type));
    }
}

// Decal types must be read before this, since the decal names are resolved to pointers here and
// not looked up again.
void CClueManager::ReadClueTypes(const CPropertyContainer& root)
{
    static const char* const kIndicators[] = {"dir", "range", "dir_and_range"};
    static const char* const kVisuals[] = {"entity", "decals", "bedding"};
    const CPropertyContainer& list = root.GetChild(ClueKey("clue_types"));
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& node = list.ChildAt(at);
        auto type = std::make_unique<SClueType>();
        node.GetString(ClueKey("clue_type_id_name"), type->name);
        node.GetInt(ClueKey("quilm_id"), type->quilmId);
        if (type->name == "sound_clue")
        {
            // The sound clue only lends its id to the built-in audio type; it never enters the
            // list, so FindClueType does not find it.
            m_audioType.quilmId = type->quilmId;
            continue;
        }
        std::string text;
        node.GetString(ClueKey("indicator"), text);
        type->indicatorKind = KindFromText(text, kIndicators, 3);
        if (type->indicatorKind == 0)
            DebugPrintf("ERROR: Indicator representation of clue type %s is missing.\n", type->name.c_str());
        // Emptied so that the indicator word cannot pass for the visual one when the key yields
        // nothing.
        text.clear();
        node.GetString(ClueKey("visual"), text);
        type->visualKind = KindFromText(text, kVisuals, 3);
        // The type is still added with kind 0. PlaceClueVisuals has no branch for that kind, so
        // clues of such a type are kept but never shown.
        if (type->visualKind == 0)
            DebugPrintf("ERROR: Visual representation of clue type %s is missing.\n", type->name.c_str());
        node.GetString(ClueKey("entity"), type->entity);
        node.GetFloat(ClueKey("probability"), type->probability);
        std::string icon;
        if (node.GetString(ClueKey("clue_id_icon"), icon))
            if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
                type->icon = textures->GetTexture(icon);
        const CPropertyContainer& decals = node.GetChild(ClueKey("decals"));
        for (auto d = decals.FirstChild(); d != decals.End(); d = decals.NextChild(d))
        {
            // Tested before the count goes up, so the index below stays inside the fixed array.
            if (type->decalCount == SClueType::kMaxDecals)
            {
                DebugPrintf("CClueManager: clue type %s lists more than %d decals; the rest are ignored\n",
                            type->name.c_str(), SClueType::kMaxDecals);
                break;
            }
            const CPropertyContainer& entry = decals.ChildAt(d);
            SClueDecal& decal = type->decals[size_t(type->decalCount++)];
            std::string name;
            entry.GetString(ClueKey("decal_type_id_name"), name);
            const int32_t index = FindDecalType(name);
            // An unknown name leaves a null pointer but still counts as a decal: PlaceDecals skips
            // it, and it weighs against the clue when the placed ones are counted.
            decal.decalType = index >= 0 ? m_decalTypes[size_t(index)].get() : nullptr;
            CVector4f pos;
            if (entry.GetVec4(ClueKey("pos"), pos))
            {
                decal.forwardOffset = pos.x;
                decal.sideOffset = pos.y;
            }
        }
        node.GetInt(ClueKey("clue_type"), type->clueType);
        m_clueTypes.push_back(std::move(type));
    }
}

int32_t CClueManager::FindDecalType(const std::string& name) const
{
    for (size_t i = 0; i < m_decalTypes.size(); ++i)
        if (m_decalTypes[i]->name == name)
            return int32_t(i);
    return -1;
}

int32_t CClueManager::FindClueType(const std::string& name) const
{
    for (size_t i = 0; i < m_clueTypes.size(); ++i)
        if (m_clueTypes[i]->name == name)
            return int32_t(i);
    return -1;
}

void CClueManager::AllocateClues()
{
    // The list and both pointers refer to the old array, so they are dropped before it is
    // replaced.
    m_placed.clear();
    m_loading = nullptr;
    m_focused = nullptr;
    m_clues = std::make_unique<SClue[]>(size_t(kClueCount));
    m_capacity = kClueCount;
    m_count = 0;
    m_nextFree = 0;
    m_cursor = 0;
}

// --- creating clues --------------------------------------------------------

SClue* CClueManager::AddClue(CPopulationAnimal& animal, const SClueType& type, float u, float v,
                             float directionX, float directionZ, float age, bool checkSpacing,
                             bool creatorFlag)
{
    // Null is a normal result: there may be no slots, the ground or the spacing may rule the place
    // out, or every slot may hold a clue that must stay.
    if (!m_clues)
        return nullptr;
    // An animal in the air leaves no marks on the ground, so only entity clues pass.
    if (animal.spawned && animal.character && animal.character->IsAirborne() &&
        type.visualKind != CLUE_VISUAL_ENTITY)
        return nullptr;
    // Terrain lower than 200.5 takes no clue.
    if (TerrainHeight(NWorldGrid::ToX(u), NWorldGrid::ToZ(v)) - 200.0f < 0.5f)
        return nullptr;
    // The setting is divided by the world size because u and v are normalised; squaring it once
    // spares a root for each slot.
    const float spacing = m_manager.GetSettings().minDistBetweenClues / NWorldGrid::kWorldSize;
    const float spacingSquared = spacing * spacing;
    const CPopulationAnimal* tracked = m_manager.GetTrackedAnimal();
    // One pass does two jobs: it checks the spacing and finds the oldest clue that could be given
    // up. Clues of the tracked animal and those placed or loading are left out, so nothing the
    // player may be following or seeing disappears to make room.
    SClue* victim = nullptr;
    for (int32_t i = 0; i < m_count; ++i)
    {
        SClue& slot = m_clues[size_t(i)];
        if (!slot.active)
            continue;
        if (checkSpacing)
        {
            const float du = slot.u - u;
            const float dv = slot.v - v;
            if (du * du + dv * dv < spacingSquared)
                return nullptr;
        }
        // A clue waiting for its entity is on its way to being placed.
        if (slot.animal != tracked && !slot.placed && !slot.loading && (!victim || slot.age > victim->age))
            victim = &slot;
    }
    SClue* clue = nullptr;
    // The search starts at the last slot taken and wraps. With m_nextFree at 10 it tries 10 up to
    // the capacity, then 0 to 9, which avoids rescanning a filled front each time.
    for (int32_t i = m_nextFree; i < m_capacity && !clue; ++i)
        if (!m_clues[size_t(i)].active)
        {
            clue = &m_clues[size_t(i)];
            m_nextFree = i;
        }
    if (!clue)
    {
        const int32_t end = m_nextFree;
        m_nextFree = 0;
        for (int32_t i = 0; i < end && !clue; ++i)
            if (!m_clues[size_t(i)].active)
            {
                clue = &m_clues[size_t(i)];
                m_nextFree = i;
            }
    }
    if (!clue)
        clue = victim;
    if (!clue)
        return nullptr;
    // Only a victim is still active here. Its indicator and list entries must go before the slot
    // changes hands, or they would refer to the new clue.
    if (clue->active)
    {
        ReleaseIndicator(*clue);
        Unlist(*clue);
    }
    // m_count is one past the highest slot used so far, not the number of live clues; the loops
    // over it therefore test active. Taking slot 5 for the first time raises it to 6.
    m_count = std::max(m_count, m_nextFree + 1);
    clue->serial = m_serialCounter++;
    clue->active = true;
    // Clearing loading also tells FinishEntityLoad to discard an entity that was still on its way
    // for the slot's former clue.
    clue->loading = clue->placed = clue->highlighted = false;
    clue->u = u;
    clue->v = v;
    clue->directionX = directionX;
    clue->directionZ = directionZ;
    clue->age = age;
    clue->timeStamp = m_manager.GetElapsedTime();
    clue->animal = &animal;
    clue->type = &type;
    clue->creatorFlag = creatorFlag;

    const CAnimalType& animalType = animal.GetPopulation().GetType();
    const int32_t species = m_manager.FindAnimalTypeIndexOf(animalType);
    // The first fraction may lie below the skill's minimum and widens the distance; the second
    // must reach it and decides on the indicator. With a base of 10, an increase of 20 and a
    // fraction of 0.5 the distance is 20. A clue can so be highlighted from farther away and still
    // get no indicator.
    const float t = m_services.GetSkillFraction(1, species, true);
    const float l = m_services.GetSkillFraction(1, species, false);
    if (t > 0.0f)
    {
        clue->highlightDistance =
            animalType.clueHighlightDistance + t * animalType.clueHighlightSkillMaxIncrease;
        clue->indicatorAllowed = true;
        clue->indicatorOpacity = 0.0f;
    }
    else
    {
        // Without a skill the type's own distance, not the slot's last clue's.
        clue->highlightDistance = animalType.clueHighlightDistance;
    }
    if (l <= 0.0f)
    {
        clue->indicatorAllowed = false;
        clue->indicatorOpacity = 0.0f;
    }
    return clue;
}

// --- the frame -------------------------------------------------------------

void CClueManager::Update(float dt, const CVector3f& playerPosition, const CVector3f& lookDirection,
                          float playerU, float playerV)
{
    if (!m_clues)
        return;
    // The cursor survives between frames, so when the budget runs out the next call goes on with
    // the following slot and the later ones get their turn too.
    m_budget.Start(m_budgetMicroseconds);
    for (int32_t visited = 0; visited < m_count; ++visited)
    {
        if (m_budget.IsExhausted())
            break;
        // Advances before the visit and wraps at m_count; the comparison also brings the cursor
        // back if the count has shrunk.
        m_cursor = m_cursor + 1 >= m_count ? 0 : m_cursor + 1;
        VisitSlot(m_clues[size_t(m_cursor)], playerU, playerV);
    }
    UpdateFocusedClue(playerPosition, lookDirection);
    // Has to run before the bedding loop: UpdateBedding clears the aimed flag that the pulsing
    // highlight reads here.
    UpdateIndicators(playerPosition, dt);
    for (int32_t i = 0; i < m_count; ++i)
    {
        SClue& clue = m_clues[size_t(i)];
        if (clue.placed && (clue.type->visualKind == CLUE_VISUAL_ENTITY || DecalsIntact(clue)))
            UpdateBedding(clue, dt, playerPosition);
    }
    FinishEntityLoad(playerPosition);
}

void CClueManager::VisitSlot(SClue& clue, float playerU, float playerV)
{
    if (!clue.active)
    {
        // A clue can be switched off without giving back its indicator, as RemoveOlderClues does
        // for one not placed; the quad is recovered on this visit.
        if (clue.indicator)
        {
            ReleaseIndicator(clue);
            Unlist(clue);
        }
        return;
    }
    // Age grows by the time since the last visit, so a skipped slot catches up later. The stamp
    // moves on even while clue time stands still, or the pause would be added afterwards.
    const float now = m_manager.GetElapsedTime();
    if (m_services.DoesClueTimePass())
        clue.age += now - clue.timeStamp;
    clue.timeStamp = now;
    const float du = clue.u - playerU;
    const float dv = clue.v - playerV;
    // The factor is the square of 32768, so a difference of 1/1024 in u alone gives 1024 square
    // metres, which is 32 metres.
    const float distanceSquared = (du * du + dv * dv) * kGridToSquareMetres;
    if (clue.placed && clue.type->visualKind != CLUE_VISUAL_ENTITY && !DecalsIntact(clue))
    {
        DebugPrintf("Decals were stolen! Removing clue!\n");
        // Decal records are reused, so a changed serial means the mark now shows something else.
        // The clue ends here, while one that is merely too far away stays active and is placed
        // again when the player returns.
        clue.active = false;
        DropClueVisuals(clue);
        return;
    }
    if (distanceSquared < kPlaceDistanceSquared && !clue.placed)
        PlaceClueVisuals(clue);
    else if (distanceSquared > kRemoveDistanceSquared && clue.placed)
    {
        RemoveClueVisuals(clue);
        ++m_removedCount;
    }
}

bool CClueManager::DecalsIntact(const SClue& clue) const
{
    // Empty entries count as intact, because a clue may be placed with some of its decals missing.
    for (const auto& [decal, serial] : clue.decals)
        if (decal && decal->serial != serial)
            return false;
    return true;
}

void CClueManager::FinishEntityLoad(const CVector3f& playerPosition)
{
    if (!m_loading)
        return;
    const int32_t state = m_services.GetEntityLoadState();
    if (state != IClueServices::E_LOAD_DONE && state != IClueServices::E_LOAD_FAILED)
        return;
    SClue& clue = *m_loading;
    // Cleared on success and failure alike, since PlaceEntity starts no other load while it is
    // set.
    m_loading = nullptr;
    if (state == IClueServices::E_LOAD_FAILED)
    {
        // The clue stays active, so a later visit near the player starts the load again.
        clue.loading = clue.placed = false;
        return;
    }
    std::shared_ptr<IClueEntity> entity = m_services.TakeLoadedEntity();
    // Removed while it loaded: the loader lets the entity go all the same.
    if (!clue.loading || !clue.active)
        return;
    clue.loading = false;
    clue.placed = true;
    ++m_placedCount;
    List(clue);
    CollectBeddingGrass(clue);
    clue.entity = std::move(entity);
    const CVector3f at = WorldPosition(clue);
    const float dx = at.x - playerPosition.x;
    const float dz = at.z - playerPosition.z;
    DebugPrintf("CClueManager: %s placed with its entity at (%.1f, %.1f), %.1f m from the player\n",
                clue.type->name.c_str(), double(at.x), double(at.z), double(std::sqrt(dx * dx + dz * dz)));
}

// --- visuals ---------------------------------------------------------------

CVector3f CClueManager::WorldPosition(const SClue& clue) const
{
    const float x = NWorldGrid::ToX(clue.u);
    const float z = NWorldGrid::ToZ(clue.v);
    return {x, TerrainHeight(x, z), z};
}

float CClueManager::TerrainHeight(float x, float z) const
{
    return m_manager.GetWorld().GetTerrainHeight(CVector3f(x, 0.0f, z));
}

float CClueManager::BeddingSize(const SClue& clue) const
{
    return clue.animal ? clue.animal->GetPopulation().GetType().beddingClueSize : 0.0f;
}

void CClueManager::PlaceClueVisuals(SClue& clue)
{
    const CVector3f position = WorldPosition(clue);
    // Grid directions carry z with the opposite sign to world space; GridFromTransform turns it
    // back the same way.
    const CVector3f forward(clue.directionX, 0.0f, -clue.directionZ);
    if (clue.type->visualKind == CLUE_VISUAL_ENTITY)
        PlaceEntity(clue, position, forward);
    else if (clue.type->visualKind == CLUE_VISUAL_DECALS || clue.type->visualKind == CLUE_VISUAL_BEDDING)
        PlaceDecals(clue, position, forward);
}

void CClueManager::PlaceEntity(SClue& clue, CVector3f position, const CVector3f& forward)
{
    // One entity loads at a time. A near clue that is not yet placed comes through here on each
    // visit, so this also stops it from starting its own load twice.
    if (m_loading || m_services.GetEntityLoadState() == IClueServices::E_LOAD_BUSY)
        return;
    position.y += 0.1f;
    const CVector3f normal = m_manager.GetWorld().GetTerrainNormal(position);
    if (clue.needsPositionSearch)
    {
        if (m_services.MaySearchCluePosition())
        {
            CVector3f free;
            if (m_services.FindFreeSpawnPosition(free, position, 2.0f, 0.05f))
                position = free;
            position.x = std::trunc(position.x + 0.5f);
            position.z = std::trunc(position.z + 0.5f);
        }
        // The search may have moved x and z, so the height is read again and the new place is
        // written back to u and v, from which all later distances and positions are worked out.
        // The flag is then cleared to keep the clue from moving again.
        position.y = TerrainHeight(position.x, position.z);
        WorldToNormalised(position.x, position.z, clue.u, clue.v);
        clue.needsPositionSearch = false;
        if (clue.indicator)
            clue.indicator->SetPosition(CVector3f(position.x, position.y + kIndicatorHeight, position.z));
    }
    // Two cross products lay the forward direction onto the slope and keep the axes at right
    // angles. On flat ground, with normal (0, 1, 0) and forward (0, 0, 1), side is (1, 0, 0) and
    // ahead is (0, 0, 1) again.
    CVector3f side = CVector3f::Cross(normal, forward);
    side.Normalize();
    CVector3f ahead = CVector3f::Cross(side, normal);
    ahead.Normalize();
    CMatrix4f transform;
    transform.SetRow(0, side, 0.0f);
    transform.SetRow(1, normal, 0.0f);
    transform.SetRow(2, ahead, 0.0f);
    transform.SetTranslation(position);
    // A refused load sets nothing, so the next visit may try again.
    if (!m_services.StartEntityLoad(clue.type->entity, transform))
        return;
    m_loading = &clue;
    clue.loading = true;
}

void CClueManager::PlaceDecals(SClue& clue, const CVector3f& position, const CVector3f& forward)
{
    // Forward turned by a quarter in the ground plane: (0, 0, 1) gives (-1, 0, 0), the same side
    // that MakeGridTransform derives.
    const CVector3f side(-forward.z, 0.0f, forward.x);
    const float scale = clue.animal ? float(clue.animal->sizePercent) / 100.0f : 1.0f;
    int32_t placed = 0;
    for (int32_t i = 0; i < clue.type->decalCount; ++i)
    {
        const SClueDecal& entry = clue.type->decals[size_t(i)];
        // Reset before the checks so that an entry skipped below holds no record from an earlier
        // placing.
        clue.decals[size_t(i)] = {nullptr, -1};
        if (!entry.decalType || !m_decals)
            continue;
        CVector3f at = position + forward * entry.forwardOffset + side * entry.sideOffset;
        // Each decal takes height and normal from its own spot, since the offsets may carry it
        // onto different ground.
        at.y = TerrainHeight(at.x, at.z);
        const CVector3f normal = m_manager.GetWorld().GetTerrainNormal(at);
        // The description is shared by every clue of the type: scale it for
        // this call only.
        SDecalDescription& description = entry.decalType->description;
        float saved[4];
        for (int c = 0; c < 4; ++c)
        {
            saved[c] = description.size[c];
            description.size[c] *= scale;
        }
        SDecalRecord* decal = m_decals->AddDecal(description, at, normal, forward, 1);
        // Restored before the result is tested, so a failed decal cannot leave the shared sizes
        // scaled and make the next clue's scale add up.
        for (int c = 0; c < 4; ++c)
            description.size[c] = saved[c];
        if (!decal)
            continue;
        clue.decals[size_t(i)] = {decal, decal->serial};
        ++placed;
    }
    // More than half must succeed, in whole numbers: 2 of 3, 3 of 4 or 1 of 1. A type without
    // decals never passes, as 0 is not above 0.
    if (placed > clue.type->decalCount / 2)
    {
        clue.placed = true;
        ++m_placedCount;
        List(clue);
        CollectBeddingGrass(clue);
        return;
    }
    // The few decals that were placed are ended as well, and the slot becomes free; unlike a
    // failed entity load this is not tried again.
    RemoveClueVisuals(clue);
    clue.active = clue.placed = clue.indicatorAllowed = false;
}

// Takes the clue off the screen but leaves active alone, so Update can place it again. It may be
// called for a clue that was never placed: the empty entries and the list are simply passed over.
void CClueManager::RemoveClueVisuals(SClue& clue)
{
    if (clue.type && clue.type->visualKind == CLUE_VISUAL_ENTITY)
    {
        // Clearing loading makes FinishEntityLoad drop an entity that arrives later; m_loading
        // itself stays set until the loader has finished.
        clue.loading = clue.placed = false;
        clue.entity.reset();
    }
    else
    {
        for (auto& [decal, serial] : clue.decals)
        {
            // A reused record belongs to someone else now.
            if (decal && decal->serial == serial)
                decal->remainingLifetime = 0.0f;
            decal = nullptr;
            serial = -1;
        }
        clue.placed = false;
        RestoreBeddingGrass(clue);
    }
    Unlist(clue);
    ReleaseIndicator(clue);
}

void CClueManager::DropClueVisuals(SClue& clue)
{
    clue.ClearDecals();
    clue.placed = false;
    RestoreBeddingGrass(clue);
    Unlist(clue);
    ReleaseIndicator(clue);
}

void CClueManager::ReleaseIndicator(SClue& clue)
{
    if (!clue.indicator)
        return;
    // The pool hands the quad out again once inUse is false, so the clue must forget its pointer
    // at the same time or two clues would steer one quad.
    clue.indicator->inUse = false;
    clue.indicator = nullptr;
}

void CClueManager::List(SClue& clue)
{
    // A clue beyond the cap is still placed, but focus and indicators go by this list, so it gets
    // neither.
    if (m_placed.size() < size_t(kPlacedListSize))
        m_placed.push_back(&clue);
}

void CClueManager::Unlist(SClue& clue)
{
    const auto at = std::find(m_placed.begin(), m_placed.end(), &clue);
    if (at != m_placed.end())
        m_placed.erase(at);
    // Without this the focus would outlive the clue and later point at whatever takes over the
    // slot.
    if (m_focused == &clue)
        m_focused = nullptr;
}

// --- removing clues ----------------------------------------------------------

void CClueManager::RemoveCluesOfAnimal(const CPopulationAnimal& animal)
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        SClue& clue = m_clues[size_t(i)];
        if (!clue.active || clue.animal != &animal)
            continue;
        // Inactive first: a load still under way for this clue is then discarded by
        // FinishEntityLoad, even though nothing is placed yet.
        clue.active = false;
        clue.serial = -1;
        if (clue.placed)
            RemoveClueVisuals(clue);
        ReleaseIndicator(clue);
    }
}

void CClueManager::RemoveOlderClues(const SClue& clue)
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        SClue& other = m_clues[size_t(i)];
        // Only the same animal's strictly older clues go. With ages 10, 30 and 50 and the clue of
        // age 30 passed in, the one of age 50 is removed; equal ages stay.
        if (&other == &clue || !other.active || other.animal != clue.animal || !(other.age > clue.age))
            continue;
        other.active = false;
        if (other.placed)
            RemoveClueVisuals(other);
    }
}

void CClueManager::FadeBeddingOfAnimal(const CPopulationAnimal& animal, float fade)
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        SClue& clue = m_clues[size_t(i)];
        if (clue.active && clue.placed && clue.animal == &animal)
            SetBeddingFade(clue, fade);
    }
}

bool CClueManager::IsClueInView(const SClue& clue) const
{
    if (!clue.placed || !clue.type)
        return false;
    if (clue.type->visualKind == CLUE_VISUAL_ENTITY)
    {
        CVector3f min;
        CVector3f max;
        return !clue.loading && clue.entity && clue.entity->GetBounds(min, max) &&
               m_services.IsBoxInView(min, max);
    }
    for (const auto& [decal, serial] : clue.decals)
    {
        if (!decal || decal->serial != serial)
            continue;
        // The larger side serves as half width, with 0.1 as the least, so a flat or tiny decal
        // still has a box to test. A decal of 0.3 by 0.5 gets a cube one metre wide.
        const float extent = std::max(std::max(decal->size[0], decal->size[1]), 0.1f);
        const CVector3f half(extent, extent, extent);
        if (m_services.IsBoxInView(decal->position - half, decal->position + half))
            return true;
    }
    return false;
}

// Empties the slots but keeps the array and the type tables, so clues can be added again at once;
// after Clear both must be set up anew.
void CClueManager::Reset()
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        // Done before the slot is overwritten, because the decals, the indicator and the hidden
        // grass can only be reached through it.
        RemoveClueVisuals(m_clues[size_t(i)]);
        m_clues[size_t(i)] = SClue();
    }
    m_placed.clear();
    m_loading = nullptr;
    m_focused = nullptr;
    m_nextFree = m_cursor = m_count = 0;
}

void CClueManager::Clear()
{
    // The grass items are not owned by the clues and would stay hidden for good once the slots are
    // gone.
    if (m_clues)
        for (int32_t i = 0; i < m_count; ++i)
            RestoreBeddingGrass(m_clues[size_t(i)]);
    m_placed.clear();
    m_loading = nullptr;
    m_focused = nullptr;
    // The slots go before the types, as they hold pointers to them.
    m_clues.reset();
    m_clueTypes.clear();
    m_decalTypes.clear();
    m_capacity = m_count = m_nextFree = m_cursor = 0;
}

void CClueManager::TakeCounts(int32_t& placed, int32_t& removed)
{
    // Reading also sets the counters to zero, so each call reports what happened since the one
    // before.
    placed = m_placedCount;
    removed = m_removedCount;
    m_placedCount = m_removedCount = 0;
}

// --- bedding -------------------------------------------------------------------

void CClueManager::CollectBeddingGrass(SClue& clue)
{
    if (clue.type->visualKind != CLUE_VISUAL_BEDDING)
        return;
    const float radius = BeddingSize(clue);
    clue.beddingRadius = radius;
    clue.beddingGrass.clear();
    const CVector3f centre = WorldPosition(clue);
    std::vector<SGrassItem*> items;
    // The query reaches twice the bedding radius and the loop checks the flat distance again. With
    // a radius of 1.5 the limit is 9: an item 2 off in both x and z gives 8 and is kept, while 2.5
    // and 2 give 10.25 and are not.
    m_services.CollectGrass(centre, 2.0f * radius, items);
    const float reachSquared = 4.0f * radius * radius;
    for (SGrassItem* item : items)
    {
        const float dx = item->position.x - centre.x;
        const float dz = item->position.z - centre.z;
        if (dx * dx + dz * dz < reachSquared)
            clue.beddingGrass.emplace_back(item, 1.0f);
    }
    clue.beddingProgress = 0.0f;
}

void CClueManager::UpdateBedding(SClue& clue, float dt, const CVector3f& playerPosition)
{
    // Half a unit a second, so the bedding takes two seconds to form; the clamp holds it at 1 from
    // then on.
    clue.beddingProgress = std::clamp(clue.beddingProgress + dt * 0.5f, 0.0f, 1.0f);
    if (clue.type->visualKind == CLUE_VISUAL_BEDDING)
    {
        const CVector3f centre = WorldPosition(clue);
        const float dx = centre.x - playerPosition.x;
        const float dz = centre.z - playerPosition.z;
        if (dx * dx + dz * dz < kBeddingBendDistanceSquared)
            m_services.BendGrass(centre, clue.beddingProgress * clue.beddingRadius);
        // Once the whole list has been hidden the loop is skipped. An item reaches opacity 0 in
        // one call and is hidden in the next: after 0.5 seconds progress is 0.25, opacity 0.75 and
        // alpha 191.
        if (size_t(clue.hiddenGrassCount) < clue.beddingGrass.size())
            for (auto& [item, opacity] : clue.beddingGrass)
            {
                if (opacity <= 0.0f)
                {
                    if (item->visible)
                    {
                        item->visible = false;
                        ++clue.hiddenGrassCount;
                    }
                    continue;
                }
                opacity = 1.0f - clue.beddingProgress;
                item->alpha = ToByte(opacity);
            }
    }
    // Valid for one frame: whoever aims at the clue has to set it again before the next indicator
    // update.
    clue.aimed = false;
}

void CClueManager::RestoreBeddingGrass(SClue& clue)
{
    for (auto& [item, opacity] : clue.beddingGrass)
    {
        item->visible = true;
        item->alpha = 255;
    }
    // Swapping with an empty vector frees the memory too, which clear would leave with the slot.
    std::vector<std::pair<SGrassItem*, float>>().swap(clue.beddingGrass);
    clue.beddingProgress = 0.0f;
    clue.hiddenGrassCount = 0;
}

void CClueManager::SetBeddingFade(SClue& clue, float fade)
{
    if (!clue.type || clue.type->visualKind != CLUE_VISUAL_BEDDING)
        return;
    clue.beddingRadius = BeddingSize(clue) * fade;
    // At 0 the grass is fully back and the radius is nothing; at 1 the bedding has full size and
    // the grass is transparent. The count of hidden items is untouched, so UpdateBedding does not
    // hide a fully pressed patch again.
    for (auto& [item, opacity] : clue.beddingGrass)
    {
        item->visible = true;
        item->alpha = ToByte(1.0f - fade);
    }
}

// --- highlight and indicators ----------------------------------------------------

void CClueManager::UpdateFocusedClue(const CVector3f& playerPosition, const CVector3f& lookDirection)
{
    SClue* previous = m_focused;
    float best = -3.4028235e38f;
    for (SClue* clue : m_placed)
    {
        const CVector3f c = WorldPosition(*clue);
        const float dx = c.x - playerPosition.x;
        const float dz = c.z - playerPosition.z;
        const float distanceSquared = dx * dx + dz * dz;
        const float along = lookDirection.x * dx + lookDirection.z * dz;
        // Standing on it counts as looking straight at it.
        const float score = distanceSquared > 0.0f ? along / distanceSquared : 3.4028235e38f;
        if (score > best)
        {
            best = score;
            m_focused = clue;
        }
    }
    // The clue that lost the focus may have stopped in mid-pulse, so its highlight is set back to
    // the level that belongs to its indicator opacity.
    if (previous && previous != m_focused && previous->highlighted && previous->placed)
        SetClueHighlight(*previous, 1.0f - previous->indicatorOpacity, 3);
}

void CClueManager::UpdateIndicators(const CVector3f& playerPosition, float dt)
{
    for (SClue* clue : m_placed)
    {
        const CVector3f c = WorldPosition(*clue);
        const float dx = c.x - playerPosition.x;
        const float dz = c.z - playerPosition.z;
        UpdateClueIndicator(*clue, c, dx * dx + dz * dz, dt);
    }
}

void CClueManager::UpdateClueIndicator(SClue& clue, const CVector3f& position, float distanceSquared,
                                       float dt)
{
    // Out of range the highlight goes at once, while the indicator fades at half a unit a second
    // and returns to the pool only when its opacity drops below zero.
    if (!(distanceSquared < clue.highlightDistance * clue.highlightDistance))
    {
        clue.highlighted = false;
        if (clue.placed)
            SetClueHighlight(clue, 0.0f, 1);
        if (clue.indicator && clue.indicatorOpacity > 0.0f)
        {
            clue.indicatorOpacity -= dt * 0.5f;
            if (clue.indicatorOpacity < 0.0f)
                ReleaseIndicator(clue);
            else
                clue.indicator->SetOpacity(clue.indicatorOpacity);
        }
        return;
    }
    if (!clue.indicator && clue.indicatorAllowed)
    {
        // With the pool exhausted the clue simply asks again next frame. A new quad starts
        // invisible, since fading in begins on the following update.
        if (!m_indicators || !(clue.indicator = m_indicators->Acquire()))
            return;
        clue.indicatorOpacity = 0.0f;
        clue.indicator->SetPosition(CVector3f(position.x, position.y + kIndicatorHeight, position.z));
        clue.indicator->SetOpacity(0.0f);
        const bool tracked = clue.animal && clue.animal == m_manager.GetTrackedAnimal();
        clue.indicator->SetTexture(tracked ? m_indicators->GetActiveTexture()
                                           : m_indicators->GetPassiveTexture());
        return;
    }
    // Close up, indicator and highlight trade places: as the opacity falls to 0 the highlight
    // rises to 1. Only then can aiming start the pulse.
    if (distanceSquared < m_manager.GetSettings().minClueIndicatorDistanceSquared)
    {
        if (clue.indicatorOpacity > 0.0f)
        {
            clue.indicatorOpacity = std::max(clue.indicatorOpacity - dt * 0.5f, 0.0f);
            if (clue.indicator)
                clue.indicator->SetOpacity(clue.indicatorOpacity);
            clue.highlighted = true;
            if (clue.placed)
                SetClueHighlight(clue, 1.0f - clue.indicatorOpacity, 3);
        }
        else if (clue.aimed)
        {
            // One pulse is shared by all clues and takes a third of a second each way. At 0.95
            // with a step of 0.033 seconds it passes 1, is held there and turns round.
            m_pulse += dt * 3.0f * (m_pulseRising ? 1.0f : -1.0f);
            if (m_pulse > 1.0f || m_pulse < 0.0f)
            {
                m_pulse = m_pulse > 1.0f ? 1.0f : 0.0f;
                m_pulseRising = !m_pulseRising;
            }
            clue.highlighted = true;
            if (clue.placed)
                SetClueHighlight(clue, m_pulse, 6);
        }
        return;
    }
    // Farther off the fade runs the other way and the highlight dies down as the indicator
    // appears. The opacity counts up even without a quad, so clues that are allowed none behave
    // alike.
    if (clue.indicatorOpacity < 1.0f)
    {
        clue.indicatorOpacity += dt * 0.5f;
        if (clue.indicatorOpacity > 1.0f)
        {
            clue.indicatorOpacity = 1.0f;
            clue.highlighted = false;
        }
        if (clue.indicator)
            clue.indicator->SetOpacity(clue.indicatorOpacity);
        if (clue.placed)
            SetClueHighlight(clue, clue.highlighted ? 1.0f - clue.indicatorOpacity : 0.0f, 3);
    }
}

void CClueManager::SetClueHighlight(SClue& clue, float strength, int32_t mode)
{
    static const std::array<float, 4> kDefaultOutline{1.0f, 0.0f, 0.0f, 1.0f};
    const std::array<float, 4>& outline = m_indicators ? m_indicators->GetOutlineColour() : kDefaultOutline;
    // The outline's own alpha is overwritten below by the strength, so just its three colour parts
    // take effect.
    uint8_t colour[4] = {ToByte(outline[0]), ToByte(outline[1]), ToByte(outline[2]), ToByte(outline[3])};
    const int32_t kind = clue.type ? clue.type->visualKind : CLUE_VISUAL_NONE;
    if (kind == CLUE_VISUAL_ENTITY)
    {
        colour[3] = ToByte(strength * 0.2f);
        if (clue.entity)
            clue.entity->SetHighlight(colour, mode, strength > 0.0f);
        return;
    }
    if (kind != CLUE_VISUAL_DECALS && kind != CLUE_VISUAL_BEDDING)
        return;
    // Decals and entities are tinted at a fifth and bedding at full strength: a strength of 1
    // gives alpha 51 against 255.
    const float factor = kind == CLUE_VISUAL_DECALS ? 0.2f : 1.0f;
    colour[3] = ToByte(strength * factor);
    for (const auto& [decal, serial] : clue.decals)
    {
        if (!decal || decal->serial != serial)
            continue;
        decal->highlighted = strength > 0.0f;
        decal->highlightMode = float(mode);
        std::copy(colour, colour + 4, decal->highlightColor);
    }
}

void CClueManager::RefreshIndicatorTextures(const CPopulationAnimal* trackedAnimal)
{
    if (!m_indicators)
        return;
    // Needed whenever the tracked animal changes, because UpdateClueIndicator chooses the texture
    // only when it acquires the quad.
    for (SClue* clue : m_placed)
        if (clue->indicator)
            clue->indicator->SetTexture(clue->animal == trackedAnimal ? m_indicators->GetActiveTexture()
                                                                      : m_indicators->GetPassiveTexture());
}

// --- grid helpers --------------------------------------------------------------

void CClueManager::WorldToNormalised(float x, float z, float& u, float& v)
{
    u = NWorldGrid::ToU(x);
    v = NWorldGrid::ToV(z);
}

CMatrix4f CClueManager::MakeGridTransform(float directionX, float directionZ, float u, float v,
                                          bool turnRound, float terrainHeight)
{
    CVector3f forward(directionX, 0.0f, -directionZ);
    // Turned before the side is derived, so both axes flip and the result is a half turn and not a
    // mirror image.
    if (turnRound)
        forward = forward * -1.0f;
    const CVector3f up(0.0f, 1.0f, 0.0f);
    const CVector3f side = CVector3f::Cross(forward, up);
    CMatrix4f transform;
    transform.SetRow(0, side, 0.0f);
    transform.SetRow(1, up, 0.0f);
    transform.SetRow(2, forward, 0.0f);
    transform.SetTranslation(CVector3f(NWorldGrid::ToX(u), terrainHeight, NWorldGrid::ToZ(v)));
    return transform;
}

void CClueManager::GridFromTransform(const CMatrix4f& transform, float& u, float& v, float& directionX,
                                     float& directionZ)
{
    const CVector3f position = transform.GetTranslation();
    WorldToNormalised(position.x, position.z, u, v);
    CVector3f forward = transform.GetRow(2);
    // Flattened and normalised again so that a tilted transform still gives a unit direction on
    // the grid; a forward axis pointing straight up leaves nothing to normalise.
    forward.y = 0.0f;
    forward.Normalize();
    directionX = forward.x;
    directionZ = -forward.z;
}
