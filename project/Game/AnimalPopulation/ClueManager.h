/*
 * Declares the data and interface of a table that keeps the marks animals leave and gives nearby
 * ones a visible form. Settings become decal types and clue types; a clue then points at its type
 * and its animal, and holds the entity, decal records or flattened grass that show it. The manager
 * owns the types and the table, while its placed list, focused clue and loading clue are raw
 * pointers into that table. Types therefore have to be read before clues are added, and must stay
 * alive as long as a clue refers to them. Everything needed from the surrounding game goes through
 * a services interface.
 */
#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/TimeBudget.h"
#include "Base/Vector.h"
#include "Game/Effects/DecalManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAnimalPopulationManager;
class CClueIndicatorPool;
class CDecalManager;
class CPopulationAnimal;
class IClueEntity;
class IClueServices;
struct SClueIndicator;
struct SDecalRecord;
struct SGrassItem;
namespace NGraphicsEngine
{
class ITextureBase;
}

// The value 3 is 1 + 2, so direction and range act as two bits, and audio takes the next bit, 4.
enum EClueIndicatorKind : int32_t
{
    CLUE_INDICATOR_NONE = 0,
    CLUE_INDICATOR_DIR = 1,
    CLUE_INDICATOR_RANGE = 2,
    CLUE_INDICATOR_DIR_AND_RANGE = 3,
    CLUE_INDICATOR_AUDIO = 4,
};

enum EClueVisualKind : int32_t
{
    CLUE_VISUAL_NONE = 0,
    CLUE_VISUAL_ENTITY = 1,
    CLUE_VISUAL_DECALS = 2,
    CLUE_VISUAL_BEDDING = 3,
};

struct SDecalType
{
    std::string name;
    SDecalDescription description;
};

struct SClueDecal
{
    // Not owned. The manager keeps each decal type in its own heap block, so this address survives
    // growth of the type list.
    SDecalType* decalType = nullptr;
    float forwardOffset = 0.0f;
    float sideOffset = 0.0f;
};

struct SClueType
{
    // Sizes both the decal list of a type and the record list of a clue, so each decal of a type
    // has a slot in the clue that shows it.
    static constexpr int32_t kMaxDecals = 10;

    std::string name;
    int32_t quilmId = 0;
    int32_t indicatorKind = CLUE_INDICATOR_NONE;
    int32_t visualKind = CLUE_VISUAL_NONE;
    std::string entity;
    float probability = 0.0f;
    std::shared_ptr<NGraphicsEngine::ITextureBase> icon;
    int32_t decalCount = 0;
    std::array<SClueDecal, kMaxDecals> decals{};
    int32_t clueType = 0;
};

struct SClue
{
    float beddingRadius = 0.0f;
    bool active = false;
    bool loading = false;
    bool placed = false;
    bool creatorFlag = false;
    bool highlighted = false;
    // The start value -1 lies below the manager's serial counter, which begins at 0, so a fresh
    // slot does not match a number counted up from there.
    int32_t serial = -1;
    float u = 0.0f;
    float v = 0.0f;
    float directionX = 1.0f;
    float directionZ = 0.0f;
    float age = 0.0f;
    bool aimed = false;
    bool indicatorAllowed = true;
    float highlightDistance = 10.0f;
    float timeStamp = 0.0f;
    // Not owned, and nothing in the clue notices the animal's end, so it must not be followed
    // after the animal is destroyed. RemoveCluesOfAnimal takes the animal by reference and so has
    // to be called while it still exists.
    CPopulationAnimal* animal = nullptr;
    const SClueType* type = nullptr;
    bool needsPositionSearch = true;
    float indicatorOpacity = 0.0f;
    SClueIndicator* indicator = nullptr;
    std::shared_ptr<IClueEntity> entity;
    std::array<std::pair<SDecalRecord*, int32_t>, SClueType::kMaxDecals> decals{};
    int16_t hiddenGrassCount = 0;
    std::vector<std::pair<SGrassItem*, float>> beddingGrass;
    float beddingProgress = 0.0f;

    // The braces on decals alone would give pairs of null and 0; this call makes the second value
    // -1, the mark of an empty slot.
    SClue() { ClearDecals(); }
    // Only forgets the records: it overwrites all ten pairs and releases nothing in the decal
    // manager, so decals still in the world must be dealt with first.
    void ClearDecals()
    {
        for (auto& decal : decals)
            decal = {nullptr, -1};
    }
};

// The fixed table of the clues animals leave: tracks, droppings, beds and
// placed objects. Only clues near the player have their visuals in the
// world; the rest wait in the table. Main thread only.
class CClueManager
{
public:
    static constexpr int32_t kClueCount = 5825;
    static constexpr int32_t kPlacedListSize = 256;
    static constexpr float kDecalLifetime = 54000.0f;
    static constexpr int64_t kBudgetMicroseconds = 500;
    // Square metres.
    static constexpr float kPlaceDistanceSquared = 625.0f;
    // Larger than the placing limit, 30 metres against 25, so that a player moving about near the
    // edge does not make visuals flicker. A clue 27 metres away gives 729: too far to be placed,
    // too near to be removed.
    static constexpr float kRemoveDistanceSquared = 900.0f;
    static constexpr float kLowestTerrain = 200.5f;
    // Left open: indicators float this high above the terrain, as the
    // spotted-animal marker does.
    static constexpr float kIndicatorHeight = 0.2f;

    // services (not owned): null for the game's.
    explicit CClueManager(CAnimalPopulationManager& manager, IClueServices* services = nullptr);
    ~CClueManager();
    // A copy's placed, loading and focused pointers would still refer to the first manager's
    // table.
    CClueManager(const CClueManager&) = delete;
    CClueManager& operator=(const CClueManager&) = delete;

    // The two children "decal_types" and "clue_types" of the settings root;
    // decal types first, since clue types name them.
    void ReadDecalTypes(const CPropertyContainer& root);
    void ReadClueTypes(const CPropertyContainer& root);
    int32_t FindDecalType(const std::string& name) const;
    int32_t FindClueType(const std::string& name) const;
    void AllocateClues();

    SClue* AddClue(CPopulationAnimal& animal, const SClueType& type, float u, float v, float directionX,
                   float directionZ, float age, bool checkSpacing, bool creatorFlag);
    // The player's place comes twice, in world and in normalised coordinates. Both must describe
    // the same spot, since VisitSlot gets only the normalised pair.
    void Update(float dt, const CVector3f& playerPosition, const CVector3f& lookDirection, float playerU,
                float playerV);
    void PlaceClueVisuals(SClue& clue);
    void RemoveClueVisuals(SClue& clue);
    void DropClueVisuals(SClue& clue);
    void RemoveCluesOfAnimal(const CPopulationAnimal& animal);
    void RemoveOlderClues(const SClue& clue);
    void FadeBeddingOfAnimal(const CPopulationAnimal& animal, float fade);
    bool IsClueInView(const SClue& clue) const;
    void Reset();
    void Clear();

    // Highlight and indicators.
    void UpdateFocusedClue(const CVector3f& playerPosition, const CVector3f& lookDirection);
    void UpdateIndicators(const CVector3f& playerPosition, float dt);
    void SetClueHighlight(SClue& clue, float strength, int32_t mode);
    void RefreshIndicatorTextures(const CPopulationAnimal* trackedAnimal);

    // Bedding.
    void CollectBeddingGrass(SClue& clue);
    void UpdateBedding(SClue& clue, float dt, const CVector3f& playerPosition);
    void RestoreBeddingGrass(SClue& clue);
    void SetBeddingFade(SClue& clue, float fade);

    // Null: clues place no decals.
    void SetDecalManager(CDecalManager* decals) { m_decals = decals; }
    void SetIndicatorPool(CClueIndicatorPool* pool) { m_indicators = pool; }

    const std::vector<std::unique_ptr<SDecalType>>& GetDecalTypes() const { return m_decalTypes; }
    const std::vector<std::unique_ptr<SClueType>>& GetClueTypes() const { return m_clueTypes; }
    // A member of its own rather than an entry of the clue type list, so a loop over GetClueTypes
    // does not meet it.
    const SClueType& GetAudioClueType() const { return m_audioType; }
    SClueType& EditAudioClueType() { return m_audioType; }
    // Null while no table is allocated.
    SClue* GetClues() { return m_clues.get(); }
    const SClue* GetClues() const { return m_clues.get(); }
    // Unchecked: the index must be from 0 to one below the capacity. An index of -1 would turn
    // into a huge unsigned value.
    SClue& GetClue(int32_t index) { return m_clues[size_t(index)]; }
    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    const std::vector<SClue*>& GetPlacedClues() const { return m_placed; }
    SClue* GetFocusedClue() const { return m_focused; }
    // The focus search's answer, for callers that place the player's view.
    void SetFocusedClue(SClue* clue) { m_focused = clue; }
    float GetPulse() const { return m_pulse; }
    // Clues placed and removed since the last call to TakeCounts.
    void TakeCounts(int32_t& placed, int32_t& removed);
    // How long one Update may visit slots.
    void SetBudget(int64_t microseconds) { m_budgetMicroseconds = microseconds; }

    // Grid helpers of the population code.
    static void WorldToNormalised(float x, float z, float& u, float& v);
    static CMatrix4f MakeGridTransform(float directionX, float directionZ, float u, float v, bool turnRound,
                                       float terrainHeight);
    static void GridFromTransform(const CMatrix4f& transform, float& u, float& v, float& directionX,
                                  float& directionZ);

private:
    void VisitSlot(SClue& clue, float playerU, float playerV);
    bool DecalsIntact(const SClue& clue) const;
    void ReleaseIndicator(SClue& clue);
    void Unlist(SClue& clue);
    void List(SClue& clue);
    // The position is a copy, so moving it to a free spot does not reach the caller.
    void PlaceEntity(SClue& clue, CVector3f position, const CVector3f& forward);
    void PlaceDecals(SClue& clue, const CVector3f& position, const CVector3f& forward);
    // The distance arrives squared, so a limit of 10 metres has to be compared as 100.
    void UpdateClueIndicator(SClue& clue, const CVector3f& position, float distanceSquared, float dt);
    void FinishEntityLoad(const CVector3f& playerPosition);
    CVector3f WorldPosition(const SClue& clue) const;
    float BeddingSize(const SClue& clue) const;
    float TerrainHeight(float x, float z) const;

    CAnimalPopulationManager& m_manager;
    // Being a reference it cannot be null, so the constructor must settle its null argument before
    // binding this.
    IClueServices& m_services;
    CDecalManager* m_decals = nullptr;
    CClueIndicatorPool* m_indicators = nullptr;
    std::vector<std::unique_ptr<SDecalType>> m_decalTypes;
    std::vector<std::unique_ptr<SClueType>> m_clueTypes;
    SClueType m_audioType;
    CTimeBudget m_budget;
    int64_t m_budgetMicroseconds = kBudgetMicroseconds;
    std::vector<SClue*> m_placed;
    // One block whose elements do not move, which keeps raw clue pointers valid. Replacing it
    // invalidates the placed, loading and focused pointers together.
    std::unique_ptr<SClue[]> m_clues;
    // One clue at most, as the spawn system has a single loader. Others share that loader, so a
    // busy state alone does not mean that a clue is loading.
    SClue* m_loading = nullptr;
    SClue* m_focused = nullptr;
    int32_t m_count = 0;
    int32_t m_nextFree = 0;
    int32_t m_cursor = 0;
    int32_t m_capacity = 0;
    int32_t m_serialCounter = 0;
    float m_pulse = 1.0f;
    bool m_pulseRising = true;
    // A tally for TakeCounts, not the number of clues standing now; the placed list's size gives
    // that.
    int32_t m_placedCount = 0;
    int32_t m_removedCount = 0;
};
