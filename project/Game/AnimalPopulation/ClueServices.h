#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPopulationAnimal;

// The online service's animal-hit record, its fields in the order they are sent.
struct SAnimalHitRecordOut
{
    CVector3f playerPosition;
    int32_t stance = 0;
    int32_t hidingPlace = 0;
    int32_t individual = 0;
    CVector3f animalPosition;
    // The type's own id, not its quilm id.
    int32_t species = 0;
    int32_t distanceCms = 0;
    int32_t weaponId = -1;
    int32_t ammunitionId = -1;
    int32_t scopeId = -1;
    std::vector<int32_t> organs;
    std::vector<std::string> hitAreas;
    int32_t activity = 4;
    bool hasLicense = false;
    int32_t shotId = 0;
};

// The animal data record, once per life of an animal.
struct SAnimalDataRecord
{
    int32_t individual = 0;
    int32_t species = 0;
    int32_t population = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t special = 0;
    int32_t texture = 0;
    int32_t gender = 0;
    int32_t weightGrams = 0;
    int32_t feature = 0;
};

// A grass item of the vegetation as a bedding clue flattens it.
struct SGrassItem
{
    CVector3f position;
    bool visible = true;
    uint8_t alpha = 255;
};

// An entity placed for a clue: its model instances' outline and extent.
class IClueEntity
{
public:
    virtual ~IClueEntity() = default;
    // alpha and colour are bytes; on sets the instances' highlight flag.
    virtual void SetHighlight(const uint8_t colour[4], int32_t mode, bool on) = 0;
    // False when it has no models.
    virtual bool GetBounds(CVector3f& min, CVector3f& max) const = 0;
};

// What the clue table, its indicators and spotting use of the game around
// them. Every default answers as a world without that part.
class IClueServices
{
public:
    enum EEntityLoad : int32_t
    {
        E_LOAD_IDLE = 0,
        E_LOAD_BUSY = 1,
        E_LOAD_DONE = 2,
        E_LOAD_FAILED = 3,
    };

    virtual ~IClueServices() = default;

    // The spawn system's one entity loader, shared with other users.
    virtual int32_t GetEntityLoadState() const { return E_LOAD_IDLE; }
    virtual bool StartEntityLoad(const std::string& file, const CMatrix4f& transform)
    {
        (void)file, (void)transform;
        return false;
    }
    // The loaded entity; the loader lets it go.
    virtual std::shared_ptr<IClueEntity> TakeLoadedEntity() { return nullptr; }
    virtual bool FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius, float raise)
    {
        (void)out, (void)point, (void)radius, (void)raise;
        return false;
    }
    // No scenario runs, or the running one lets clues age.
    virtual bool DoesClueTimePass() const { return true; }
    // No scenario runs, or the running one lets entity clues move to a free spot.
    virtual bool MaySearchCluePosition() const { return true; }

    // The player's skill for a species as a fraction of its range (row 0
    // weapon, 1 tracking, 2 spotting); -1 without an entry, and below the
    // minimum unless allowed.
    virtual float GetSkillFraction(int32_t row, int32_t species, bool allowBelowMinimum) const
    {
        (void)row, (void)species, (void)allowBelowMinimum;
        return -1.0f;
    }
    // Spotting progress per second for the species.
    virtual float GetSpottingRate(int32_t species) const
    {
        (void)species;
        return 0.0f;
    }
    // The two skill factors of the spotting decay: step / (k1 * s + k0).
    virtual void GetSpottingDecayFactors(float& k1, float& k0) const { k1 = k0 = 1.0f; }
    // Squared metres.
    virtual float GetSpottingRangeSquared() const { return 0.0f; }
    // Percent of the screen.
    virtual float GetMinimumScreenShare() const { return 0.0f; }
    // Binoculars raised in their use pose, or a scope in the aim pose.
    virtual bool IsLookingThroughOptics() const { return false; }
    virtual float GetZoomFactor() const { return 1.0f; }
    virtual int32_t GetHidingPlace() const { return 0; }
    virtual CVector3f GetPlayerPosition() const { return {}; }

    // The clue grass of the resident vegetation within radius of centre.
    virtual void CollectGrass(const CVector3f& centre, float radius, std::vector<SGrassItem*>& out)
    {
        (void)centre, (void)radius, (void)out;
    }
    // Both false once the vegetation has its five requests of the frame.
    virtual bool BendGrass(const CVector3f& centre, float radius)
    {
        (void)centre, (void)radius;
        return false;
    }
    virtual bool AddVegetationCollider(const CVector3f& centre, float radius)
    {
        (void)centre, (void)radius;
        return false;
    }

    // The current camera.
    virtual bool GetCamera(CVector3f& position, CVector3f& forward) const
    {
        position = CVector3f();
        forward = CVector3f(0.0f, 0.0f, 1.0f);
        return false;
    }
    // The cosine of half the camera's view angle.
    virtual float GetViewCosine() const { return 0.7071f; }
    virtual bool IsBoxInView(const CVector3f& min, const CVector3f& max) const
    {
        (void)min, (void)max;
        return false;
    }
    // Width x height x samples of the occlusion query.
    virtual float GetScreenSamples() const { return 1280.0f * 720.0f; }
    virtual uint32_t GetRenderFrame() const { return 0; }
    // True when the ray meets a terrain height field.
    virtual bool RayHitsTerrain(const CVector3f& from, const CVector3f& to) const
    {
        (void)from, (void)to;
        return false;
    }

    // The game UI bridge's flags.
    virtual bool AreWorldOverlaysHidden() const { return false; }
    virtual bool IsSpottingInfoHeld() const { return false; }
    virtual bool IsScopeOverlayShown() const { return false; }
    virtual bool AreWorldMarkersHidden() const { return false; }
    virtual bool AreHighlightsHidden() const { return false; }
    virtual void SendUiEvent(const char* name) { (void)name; }

    // The online service's animal-viewed record.
    virtual void ReportAnimalViewed(const CPopulationAnimal& animal, const CVector3f& animalPosition,
                                    const CVector3f& playerPosition, int32_t hidingPlace, float spottingTime,
                                    float meanScreenShare)
    {
        (void)animal, (void)animalPosition, (void)playerPosition, (void)hidingPlace, (void)spottingTime,
            (void)meanScreenShare;
    }

    // --- Hits, deaths and their reports ---
    // 0 stand, 1 crouch, 2 prone, 3 any other; during a change the stance entered.
    virtual int32_t GetPlayerStance() const { return 0; }
    virtual bool IsScenarioLoaded() const { return false; }
    // The online client is connected: the reports below are queued.
    virtual bool IsOnlineConnected() const { return false; }
    virtual void QueueAnimalHit(const SAnimalHitRecordOut& record) { (void)record; }
    virtual void QueueAnimalData(const SAnimalDataRecord& record) { (void)record; }
    // The animal's death, with the player's position.
    virtual void QueueAnimalState(const CPopulationAnimal& animal, const CVector3f& animalPosition,
                                  const CVector3f& playerPosition)
    {
        (void)animal, (void)animalPosition, (void)playerPosition;
    }
    virtual void ReportTrophy(int32_t individual, const float values[11]) { (void)individual, (void)values; }
    // The kill and death events of the scenario object watching the animal.
    virtual void SendKilledEvent(const CPopulationAnimal& animal) { (void)animal; }
    virtual void SendDeathEvent(const CPopulationAnimal& animal) { (void)animal; }
};

// The game's: the spawn system, the scenario manager, the player, the camera,
// the UI bridge and the online client, each where it exists.
IClueServices& GetGameClueServices();
