#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"

#include <algorithm>

namespace
{
// The sound library's controller behind the body's view of it.
class CModuleSoundController final : public IAnimalSoundController
{
public:
    explicit CModuleSoundController(std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> controller)
        : m_controller(std::move(controller))
    {
    }
    void SetMode(int32_t mode) override { m_controller->SetMode(mode); }
    void SetMaterial(int32_t material) override { m_controller->SetMaterial(material); }
    void SetInput(int32_t input, float value) override { m_controller->SetInput(input, value); }
    void SetVelocity(const CVector3f& velocity) override { m_controller->SetVelocity(velocity); }
    void SetPosition(const CVector3f& position) override { m_controller->SetPosition(position); }

private:
    std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> m_controller;
};

class CGameAnimalSoundHost final : public IAnimalSoundHost
{
public:
    static constexpr size_t kCharacterModuleSlot = 3;

    bool HasSoundSystem() const override { return NSoundLibrary::CSoundSystem::GetInstance() != nullptr; }
    std::shared_ptr<IAnimalSoundController> CreateController(const CAnimalCharacter& body) override
    {
        if (!NSoundLibrary::CSMod_Root::HasInstance())
            return nullptr;
        NSoundLibrary::CSMod_Base* group = NSoundLibrary::CSMod_Root::GetInstance()->GetChild(0);
        NSoundLibrary::CSMod_Base* module = group ? group->GetChild(kCharacterModuleSlot) : nullptr;
        auto* characters = dynamic_cast<NSoundLibrary::CSMod_Characters*>(module);
        if (!characters)
            return nullptr;
        return std::make_shared<CModuleSoundController>(characters->CreateController(&body.GetBase()));
    }
};
} // namespace

IAnimalSoundHost& GetGameAnimalSoundHost()
{
    static CGameAnimalSoundHost host;
    return host;
}

void CAnimalCharacterSounds::Update(float)
{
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
    controller.SetMaterial(material);
    controller.SetInput(CAnimalCharacterSounds::kDepthInput,
                        std::max(0.0f, NAnimalWorld::kWaterLevel - height));
    controller.SetVelocity(velocity);
    controller.SetPosition(position);
}
