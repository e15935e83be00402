/*
 * Feeds an animal's ground material, water depth, velocity and position to its controller in the
 * sound library. CAnimalCharacterSounds asks the host for a controller until it gets one, then
 * passes the values on at each Update. The two classes in the unnamed namespace put the real sound
 * library behind the interfaces, so the update code depends on those alone.
 */
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"

#include <algorithm>

namespace
{
// The sound library's controller behind the body's view of it.
class CModuleSoundController final : public IAnimalSoundController
{
public:
    // The pointer must not be empty, as the calls below use it unchecked.
    explicit CModuleSoundController(std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> controller)
        : m_controller(std::move(controller))
    {
    }
    void SetMode(int32_t mode) override { m_controller->SetMode(mode); }
    // The mode goes to the module's controller, while slot, inputs, velocity and position go to
    // the inner one it holds.
    void SetSlot(int32_t slot) override { m_controller->GetController().SetSlot(slot); }
    void SetInput(int32_t input, float value) override { m_controller->GetController().SetInput(input, value); }
    void SetVelocity(const CVector3f& velocity) override { m_controller->GetController().SetVelocity(velocity); }
    void SetPosition(const CVector3f& position) override { m_controller->GetController().SetPosition(position); }

private:
    std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> m_controller;
};

class CGameAnimalSoundHost final : public IAnimalSoundHost
{
public:
    bool HasSoundSystem() const override { return NSoundLibrary::CSoundSystem::GetInstance() != nullptr; }
    std::shared_ptr<IAnimalSoundController> CreateController(const CAnimalCharacter& body) override
    {
        NSoundLibrary::CSMod_Characters* characters = NSoundLibrary::GetCharacterSoundModule();
        if (!characters)
            return nullptr;
        // The key is what the body's animation events carry as their owner.
        const void* key = &body.GetBase();
        // The key is the address of the body's character base, so the base must stay at that
        // address for events to find this controller.
        return std::make_shared<CModuleSoundController>(characters->CreateController(key));
    }
};
} // namespace

IAnimalSoundHost& GetGameAnimalSoundHost()
{
    // One host for the whole program, built on the first call, so the reference stays valid while
    // bodies hold it.
    static CGameAnimalSoundHost host;
    return host;
}

void CAnimalCharacterSounds::Update(float)
{
    // An empty controller means the sound system or the module was not there yet; the next Update
    // tries again. Mode 0 is set once, on creation.
    if (!m_controller && m_host.HasSoundSystem())
    {
        m_controller = m_host.CreateController(m_owner);
        if (m_controller)
            m_controller->SetMode(0);
    }
    if (!m_controller)
        return;
    UpdateCharacterSoundController(*m_controller, m_owner.GetGroundMaterial(), m_owner.GetPosition().y,
                                   m_owner.GetVelocity(), m_owner.GetPosition());
}

void UpdateCharacterSoundController(IAnimalSoundController& controller, int32_t material, float height,
                                    const CVector3f& velocity, const CVector3f& position)
{
    controller.SetSlot(material);
    // Depth is never negative: with the water level at 10, a height of 7 gives 3 and a height of
    // 12 gives 0.
    controller.SetInput(CAnimalCharacterSounds::kDepthInput,
                        std::max(0.0f, NAnimalWorld::kWaterLevel - height));
    controller.SetVelocity(velocity);
    controller.SetPosition(position);
}
