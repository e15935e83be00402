#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <string>

class CPopulationAnimal;

// What the GPS device's tracking and kill page use of the game around it:
// the player, the online service, the trophy camera, the menus and the
// text tables. Every default answers as a game without that part.
class ITervokMateServices
{
public:
    virtual ~ITervokMateServices() = default;

    // --- The player (animal types by their index among the manager's) ---
    // -1 below the type's minimum or without an entry.
    virtual int32_t GetTrackingSkill(int32_t animalType) const
    {
        (void)animalType;
        return -1;
    }
    virtual int32_t GetGenderTrackingSkillLevel() const { return 0; }
    // Radians.
    virtual float GetTrackingAngleOffset(int32_t animalType) const
    {
        (void)animalType;
        return 0.0f;
    }
    // Metres.
    virtual float GetTrackingRangeOffset(int32_t animalType) const
    {
        (void)animalType;
        return 0.0f;
    }
    virtual float GetTrackingAudioOffset(int32_t animalType, float distance) const
    {
        (void)animalType, (void)distance;
        return 0.0f;
    }
    virtual CVector3f GetPlayerPosition() const { return {}; }
    // 2 tree stand, 3 ground blind, else the player's own flag.
    virtual int32_t GetHidingPlace() const { return 0; }
    virtual float GetTerrainHeight(float x, float z) const
    {
        (void)x, (void)z;
        return 0.0f;
    }

    // --- The online service ---
    // Connected with event reporting on.
    virtual bool IsOnlineConnected() const { return false; }
    virtual void QueueTrack(const CVector3f& player, int32_t hidingPlace, int32_t individual,
                            const CVector3f& track, int32_t trackType)
    {
        (void)player, (void)hidingPlace, (void)individual, (void)track, (void)trackType;
    }
    virtual void ReportTimeTaken(int32_t individual, float seconds) { (void)individual, (void)seconds; }
    virtual void QueueConfirmKill(const CVector3f& camera, int32_t individual) { (void)camera, (void)individual; }

    // --- The kill page's neighbours ---
    // The trophy camera takes the animal's body as its target.
    virtual void GiveToTrophyCamera(CPopulationAnimal& animal) { (void)animal; }
    // A UI event for the main presentation: posted when it runs, else kept.
    virtual void SendUiEvent(const std::string& name) { (void)name; }
    virtual void SendGameEvent(const char* name) { (void)name; }
    // The text under the key; a key without one is its own text.
    virtual std::string GetText(const std::string& key) const { return key; }
    virtual CVector3f GetCameraPosition() const { return {}; }
};

// The game's: the player, the online client, the character manager, the
// menus and the text tables, each where it exists.
ITervokMateServices& GetGameTervokMateServices();
