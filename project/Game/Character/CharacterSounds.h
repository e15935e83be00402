#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCharacter;
class IAnimalSoundController;
namespace NSoundLibrary
{
class ISoundInstance;
}

// One tree, bush or grass tuft the player may brush: its world box.
struct SVegetationContact
{
    CVector3f boxMin;
    CVector3f boxMax;
    CVector3f Base() const { return {(boxMin.x + boxMax.x) * 0.5f, boxMin.y, (boxMin.z + boxMax.z) * 0.5f}; }
};

// A grass tuft standing on its ground point, as wide as deep.
inline SVegetationContact GrassContact(const CVector3f& ground, float width, float height)
{
    const float half = width * 0.5f;
    return {CVector3f(ground.x - half, ground.y, ground.z - half),
            CVector3f(ground.x + half, ground.y + height, ground.z + half)};
}

// The vegetation of the 64 m cell the player stands in.
struct SVegetationCellView
{
    int32_t cellX = -1;
    int32_t cellZ = -1;
    std::vector<SVegetationContact> bushes;
    // Grass tufts and trees.
    std::vector<SVegetationContact> plants;
};

// What a character's sounds need of the sound system and the world: the
// running game's by default, fakes in tests.
class ICharacterSoundHost
{
public:
    virtual ~ICharacterSoundHost() = default;
    virtual bool HasSoundSystem() const = 0;
    // The character-sound module's controller for the character; empty
    // while the module is missing.
    virtual std::shared_ptr<IAnimalSoundController> CreateController(const CCharacter& character) = 0;
    virtual std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t bankId, int32_t soundId) = 0;
    // A dialogue or a pause holds the game's sounds.
    virtual bool IsSoundPaused() const = 0;
    // The player's vegetation cell (grid level 6) with what grows in it;
    // false when there is none.
    virtual bool GetVegetationCell(const CVector3f& position, SVegetationCellView& cell) const = 0;
    virtual uint32_t GetFrameCounter() const = 0;
};
ICharacterSoundHost& GetGameCharacterSoundHost();

// Feeds a human character's movement to the character-sound module: its
// ground material, depth under the water line, velocity and position.
class CCharacterSounds
{
public:
    static constexpr int32_t kDepthInput = 2;
    static constexpr int32_t kPainSoundId = 1;

    CCharacterSounds(CCharacter& owner, ICharacterSoundHost& host) : m_owner(owner), m_host(host) {}
    virtual ~CCharacterSounds();
    CCharacterSounds(const CCharacterSounds&) = delete;
    CCharacterSounds& operator=(const CCharacterSounds&) = delete;

    // The controller once the sound system has the module, then its inputs.
    virtual void Update(float dt);
    // false: the controller's sounds end.
    virtual void Stop(bool flag);
    // A grunt through the character's throttled expressions.
    void PlayPainExpression();
    // "animation_track_event" named `name`, from the character.
    void SendTrackEvent(const char* name);

    const std::shared_ptr<IAnimalSoundController>& GetController() const { return m_controller; }
    CCharacter& GetOwner() const { return m_owner; }
    ICharacterSoundHost& GetHost() const { return m_host; }

protected:
    // Mode 2 for the player's own, 0 for others.
    virtual int32_t GetControllerMode() const { return 0; }

private:
    CCharacter& m_owner;
    ICharacterSoundHost& m_host;
    std::shared_ptr<IAnimalSoundController> m_controller;
};
