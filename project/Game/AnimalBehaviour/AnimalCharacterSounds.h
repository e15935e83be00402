#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

class CAnimalCharacter;

// A character-sound controller of the sound library's module tree: it plays
// the surface, movement and underwater sounds of one body.
class IAnimalSoundController
{
public:
    virtual ~IAnimalSoundController() = default;
    virtual void SetMode(int32_t mode) = 0;
    // The ground material under the body: the slot its later sounds play.
    virtual void SetSlot(int32_t slot) = 0;
    virtual void SetInput(int32_t input, float value) = 0;
    virtual void SetVelocity(const CVector3f& velocity) = 0;
    virtual void SetPosition(const CVector3f& position) = 0;
};

// The sound side the body's sounds reach: whether a sound system runs and,
// when the tree has it, the character-sound module's controller.
class IAnimalSoundHost
{
public:
    virtual ~IAnimalSoundHost() = default;
    virtual bool HasSoundSystem() const = 0;
    // Root, its first group, that group's fourth child; empty while missing.
    virtual std::shared_ptr<IAnimalSoundController> CreateController(const CAnimalCharacter& body) = 0;
};

// The running sound system's.
IAnimalSoundHost& GetGameAnimalSoundHost();

// Connects an animal body to the character-sound module so that its own
// sounds follow it.
class CAnimalCharacterSounds
{
public:
    static constexpr int32_t kDepthInput = 2;

    CAnimalCharacterSounds(CAnimalCharacter& owner, IAnimalSoundHost& host) : m_owner(owner), m_host(host) {}
    virtual ~CAnimalCharacterSounds() = default;

    // The controller once the module exists (retried every frame), then the
    // ground material, the depth under the sea level, velocity and position.
    virtual void Update(float dt);

    const std::shared_ptr<IAnimalSoundController>& GetController() const { return m_controller; }

private:
    CAnimalCharacter& m_owner;
    IAnimalSoundHost& m_host;
    std::shared_ptr<IAnimalSoundController> m_controller;
};

// The shared character-sound step, in its order.
void UpdateCharacterSoundController(IAnimalSoundController& controller, int32_t material, float height,
                                    const CVector3f& velocity, const CVector3f& position);
