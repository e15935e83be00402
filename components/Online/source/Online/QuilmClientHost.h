#pragma once
#include <cstdint>
#include <string>

// What the online client reports of the player character.
struct SQuilmPlayerReport
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t stance = 0;
    // Metres since the session started.
    float distanceTravelled = 0.0f;
};

// One row of the service's item list, as the game's item table takes it.
struct SQuilmItemRecord
{
    int32_t itemId = 0;
    int32_t type = 0;
    int32_t units = 0;
    int32_t data1 = 0;
    int32_t slot = 0;
    int32_t scopeInterface = 0;
    int32_t ammoType = 0;
    std::string name;
    std::string guid;
};

// The service's factors of one ammunition type.
struct SQuilmAmmunitionFactors
{
    int32_t ammoType = 0;
    float velocityFalloff = 0.0f;
    float penetration = 0.0f;
    float wounding = 0.0f;
};

// Where the service's item list goes: the game's item table and its
// ammunition types.
class IQuilmItemTarget
{
public:
    virtual ~IQuilmItemTarget() = default;
    virtual void ClearItems() = 0;
    virtual void AddItem(const SQuilmItemRecord& item) = 0;
    virtual void RebuildItemGuidIndex() = 0;
    // Replaces the type's factors, or adds them for a type not seen yet.
    virtual void SetAmmunitionFactors(const SQuilmAmmunitionFactors& factors) = 0;
};

// The game as the online client sees it. The client sits below the game,
// so the shell hands it this when it creates the client.
class IQuilmClientHost : public IQuilmItemTarget
{
public:
    // False while there is no player character.
    virtual bool GetPlayer(SQuilmPlayerReport& player) const = 0;
    // The landscape's current weather value (0.5 clear .. 2.0).
    virtual float GetWeatherValue() const = 0;
    // Hours since midnight in the world.
    virtual float GetTimeOfDay() const = 0;
    // True while the game is in its RUN state.
    virtual bool IsGameRunning() const = 0;
    // An event to one of the UI bridge's presentation slots.
    virtual void SendBridgeEvent(int32_t slot, const char* name) = 0;
    // An event to the UI's scripts.
    virtual void PostUiEvent(const char* name) = 0;
    // Applies a group index to the population with that number; an unknown
    // population or group changes nothing.
    virtual void SetPopulationGroup(int32_t population, int32_t group) = 0;
    // A notice's readable picture (a file path as written) for the active
    // UI presentation; nothing without one.
    virtual void StreamIcon(const std::string& path) { (void)path; }
    // The game's keyboard actions off while the chat is open, its mouse
    // actions on in both cases.
    virtual void SetChatKeys(bool chatOpen) { (void)chatOpen; }
};
