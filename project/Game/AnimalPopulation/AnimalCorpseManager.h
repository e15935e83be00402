#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimalPopulationManager;
class CPopulationAnimal;
struct SPopulationGroup;

// Loads carcass entities and finds room for them.
class ICorpseEntities
{
public:
    enum EState : int32_t
    {
        E_LOADED = 2,
        E_FAILED = 3,
    };
    virtual ~ICorpseEntities() = default;
    // Starts loading the entity file placed with the transform.
    virtual void Load(const std::string& file, const CMatrix4f& transform) = 0;
    // Steps the load: E_LOADED, E_FAILED or anything else while it goes on.
    virtual int32_t Advance() = 0;
    // The loaded entity; the loader lets go of it.
    virtual std::shared_ptr<void> TakeEntity() = 0;
    // A point free of bodies around the given one.
    virtual bool FindFreePosition(const CVector3f& around, CVector3f& out) = 0;
};

// A place a feeder stands at, relative to the corpse.
struct SFeedingSlot
{
    bool taken = false;
    CVector3f pos1;
    // The point the feeder faces.
    CVector3f pos2;
};

struct SCorpseEntry
{
    bool active = true;
    CMatrix4f transform;
    std::string entityFile;
    std::shared_ptr<void> entity;
    SPopulationGroup* group = nullptr;
    std::vector<SFeedingSlot> slots;
};

// Carcasses for scavengers: placed near coyote groups, streamed in and out
// with the camera, with feeding slots for the animal AI. Disabled unless
// something enables it.
class CAnimalCorpseManager
{
public:
    static constexpr const char* kSettingsFile = "settings\\animal_corpses.bin";

    // entities: null for the game's entity spawner and spawn-point search.
    explicit CAnimalCorpseManager(CAnimalPopulationManager& manager, ICorpseEntities* entities = nullptr);
    ~CAnimalCorpseManager();
    CAnimalCorpseManager(const CAnimalCorpseManager&) = delete;
    CAnimalCorpseManager& operator=(const CAnimalCorpseManager&) = delete;

    void Initialize();
    // Reads a parsed settings file; false keeps everything as it was.
    bool ReadSettings(const CPropertyContainer* root);
    void Update(float dt);
    void PlaceCorpse();
    void Reset();

    bool IsCorpseActive(int32_t place) const;
    void DeactivateCorpse(int32_t place);
    int32_t GetFeedingSlotCount(int32_t place) const;
    // Indices out of range answer false and change nothing.
    bool IsFeedingSlotTaken(int32_t place, int32_t slot) const;
    bool TakeFeedingSlot(int32_t place, int32_t slot);
    bool ReleaseFeedingSlot(int32_t place, int32_t slot);
    bool GetFeedingSlotPosition(int32_t place, int32_t slot, CVector3f& out) const;
    bool GetFeedingSlotDirection(int32_t place, int32_t slot, CVector3f& out) const;
    // The corpse sense's choice for the animal: slot 0 for a group's leader or
    // a lone animal, else the first free slot from 1. Its slot is let go when
    // its corpse is gone or inactive. The animal's slot index, -1 for none.
    int32_t AssignFeedingSlot(CPopulationAnimal& animal);

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int32_t GetActiveCorpseCount() const { return m_activeCount; }
    const std::vector<SCorpseEntry>& GetPlaces() const { return m_places; }
    float GetCorpseDelay() const { return m_corpseDelay; }
    float GetCorpseProbability() const { return m_corpseProbability; }
    float GetPlayerDistance() const { return m_playerDistance; }
    float GetSpawnDistance() const { return m_spawnDistance; }
    float GetCorpseDistance() const { return m_corpseDistance; }

private:
    void UpdateSpawning();
    void UpdateEntities();
    void UpdateTimer(float dt);
    const SFeedingSlot* FindSlot(int32_t place, int32_t slot) const;

    CAnimalPopulationManager& m_manager;
    std::unique_ptr<ICorpseEntities> m_ownEntities;
    ICorpseEntities* m_entities;
    bool m_enabled = false;
    int32_t m_activeCount = 0;
    float m_playerDistance = 100.0f;
    float m_spawnDistance = 100.0f;
    float m_timer = 0.0f;
    float m_corpseDelay = 1.0f;
    float m_corpseDistance = 100.0f;
    float m_corpseProbability = 1.0f;
    std::vector<SCorpseEntry> m_places;
    int32_t m_pending = -1;
};
