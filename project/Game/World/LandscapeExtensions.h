#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CVegetationZoneCallback;
class IResourceWorld;

// What the game adds to the landscape: the vegetation files of the climate
// zones, and the world's ambience fed with the time of day, the weather, the
// ground under the listener and the lightning strikes the climate reports.
class CLandscapeExtensions
{
public:
    static constexpr float kWaterLevel = 200.0f;
    static constexpr float kDefaultGroundFactor = 0.5f;

    // The world receives what the zones' files create; null for none.
    explicit CLandscapeExtensions(IResourceWorld* world = nullptr);
    ~CLandscapeExtensions();
    CLandscapeExtensions(const CLandscapeExtensions&) = delete;
    CLandscapeExtensions& operator=(const CLandscapeExtensions&) = delete;

    // Creates the zone callback when missing and hands it to the climate
    // zones, and takes the climate's lightning positions.
    void SetUp();
    // Once a frame while the world runs; nothing without the ambience.
    void Update();
    // The climate's lightning strike, passed on at the next update.
    void OnClimatePosition(const CVector3f& position);

    // The ground under a position: zone type (bits 2 to 5 of its game-zone
    // byte) and intensity (bits 6 and 7); false without landscape or terrain.
    static bool QueryGroundType(const CVector3f& position, int& first, int& zoneType, int& intensity);
    // The ambience's zone query: the climate zone, the game zone (bits 2 to 5
    // of the game-zone byte) and the border depth (bits 6 and 7); false
    // without landscape or terrain.
    static bool QueryZone(const CVector3f& position, int32_t& climateZoneId, int32_t& gameZoneId, uint32_t& count);
    // The terrain height, 0 without terrain.
    static float QueryHeight(const CVector3f& position);
    // How much the ground carries sound: 0.5 for unknown ground.
    static float GetGroundFactor(const CVector3f& position);
    static float GetGroundFactor(int zoneType, int intensity);

    CVegetationZoneCallback* GetVegetationZoneCallback() const { return m_zoneCallback.get(); }
    bool HasPendingPosition() const;

private:
    static void OnLightning(const CVector3f& position, void* context);
    void Unregister();

    IResourceWorld* m_world;
    std::unique_ptr<CVegetationZoneCallback> m_zoneCallback;
    bool m_firstUpdate = true;
    // The climate may report from its own job.
    mutable std::mutex m_pendingLock;
    bool m_positionPending = false;
    CVector3f m_pendingPosition;
};
