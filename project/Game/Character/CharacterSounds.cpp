/*
 * Keeps a character's sound controller fed and reaches the sound system and the world through a
 * host object. Update asks the host for a controller until it gets one, sets the mode on it once,
 * then passes on the owner's material, height, velocity and position at each call. The game's host
 * wraps the sound library's controller in an adapter and gathers the bushes, trees and grass tufts
 * of a grid cell as world boxes. Pain sounds and track events bypass the controller: the first
 * goes to the owner's expression queue, the second out as a message.
 */
#include "Game/Character/CharacterSounds.h"

#include "Base/Clock.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterExpression.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/WorldGrid.h"

namespace
{
// The sound library's controller behind the character's view of it.
class CCharacterModuleController final : public IAnimalSoundController
{
public:
    explicit CCharacterModuleController(std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> controller)
        : m_controller(std::move(controller))
    {
    }
    void SetMode(int32_t mode) override { m_controller->SetMode(mode); }
    void SetSlot(int32_t slot) override { m_controller->GetController().SetSlot(slot); }
    void SetInput(int32_t input, float value) override { m_controller->GetController().SetInput(input, value); }
    void SetVelocity(const CVector3f& velocity) override { m_controller->GetController().SetVelocity(velocity); }
    void SetPosition(const CVector3f& position) override { m_controller->GetController().SetPosition(position); }

private:
    std::shared_ptr<NSoundLibrary::CSMod_Characters::CController> m_controller;
};

// Appends either the bushes or the trees of the cell; boxes not marked valid are skipped, so fewer
// than the count may be added. The six floats are the minimum corner followed by the maximum
// corner.
void AddBoxes(CVegetationModelPatch& cell, bool bushes, std::vector<SVegetationContact>& out)
{
    const int count = bushes ? cell.GetBushCount() : cell.GetTreeCount();
    for (int i = 0; i < count; ++i)
    {
        const CVegetationModelPatch::SModelBox& box = bushes ? cell.GetBushBox(i) : cell.GetTreeBox(i);
        if (!box.valid)
            continue;
        out.push_back({CVector3f(box.box[0], box.box[1], box.box[2]), CVector3f(box.box[3], box.box[4], box.box[5])});
    }
}

// The grass of the 64 m cell: its 8 x 8 grass cells, those the grass ring
// has grown.
void AddGrassTufts(int32_t cellX, int32_t cellZ, std::vector<SVegetationContact>& out)
{
    // A 64 m cell split in 8 gives grass cells of 8 m. Cell 3, for example, covers the grass cells
    // 24 to 31 on that axis.
    constexpr int32_t kGrassCellsPerCell = 8;
    for (int32_t gz = cellZ * kGrassCellsPerCell; gz < (cellZ + 1) * kGrassCellsPerCell; ++gz)
        for (int32_t gx = cellX * kGrassCellsPerCell; gx < (cellX + 1) * kGrassCellsPerCell; ++gx)
        {
            const CVegetationGrassPatch* grass = GetGrassCell(gx, gz);
            // The lookup may give a patch that now holds another cell, so its own coordinates must
            // match before its tufts are taken.
            if (!grass || grass->x != gx || grass->z != gz)
                continue;
            for (const CVegetationGrassPatch::STuft& tuft : grass->GetTufts())
                out.push_back(GrassContact(CVector3f(tuft.x, tuft.y, tuft.z), tuft.width, tuft.height));
        }
}

class CGameCharacterSoundHost final : public ICharacterSoundHost
{
public:
    bool HasSoundSystem() const override { return NSoundLibrary::CSoundSystem::GetInstance() != nullptr; }
    std::shared_ptr<IAnimalSoundController> CreateController(const CCharacter& character) override
    {
        NSoundLibrary::CSMod_Characters* module = NSoundLibrary::GetCharacterSoundModule();
        // A null result is not final: Update asks again on its next call.
        if (!module)
            return nullptr;
        // The key is what the character's animation events carry as their owner.
        const void* key = &character.GetBase();
        return std::make_shared<CCharacterModuleController>(module->CreateController(key));
    }
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t bankId, int32_t soundId) override
    {
        return NSoundLibrary::CreateUserSound(bankId, soundId);
    }
    bool IsSoundPaused() const override
    {
        // HasInstance is asked first, so GetInstance is not reached without a sound root, and the
        // answer is then not paused.
        return NSoundLibrary::CSMod_Root::HasInstance() && NSoundLibrary::CSMod_Root::GetInstance()->IsPaused();
    }
    bool GetVegetationCell(const CVector3f& position, SVegetationCellView& view) const override
    {
        // Level 6 means cells of 2^6 = 64 m, so x = 200 falls in cell 3 when the grid starts at 0.
        const SGridCell cell = WorldToGridCell(6, position.x, position.z);
        // Cleared, not replaced: the caller keeps the lists' storage.
        view.bushes.clear();
        view.plants.clear();
        view.cellX = cell.x;
        view.cellZ = cell.z;
        // Outside the cells 0 to 511, or before the vegetation is set up, the view still names the
        // cell but its lists stay empty. The result is true here as well, so callers must not read
        // it as a sign that something grows there.
        if (cell.x < 0 || cell.z < 0 || cell.x > 511 || cell.z > 511 || !CVegetationPatch::IsInitialized())
            return true;
        AddGrassTufts(cell.x, cell.z, view.plants);
        // The leading colons pick the global lookup over this class's method of the same name.
        CVegetationModelPatch* models = ::GetVegetationCell(cell.x, cell.z);
        // Ring slots are shared: the slot must hold this very cell.
        if (!models || models->x != cell.x || models->z != cell.z)
            return true;
        AddBoxes(*models, true, view.bushes);
        AddBoxes(*models, false, view.plants);
        return true;
    }
    uint32_t GetFrameCounter() const override
    {
        const Base::CClock* clock = Base::CClock::GetInstance();
        return clock ? uint32_t(clock->GetFrameCounter()) : 0u;
    }
};
} // namespace

ICharacterSoundHost& GetGameCharacterSoundHost()
{
    static CGameCharacterSoundHost host;
    return host;
}

CCharacterSounds::~CCharacterSounds() { m_controller.reset(); }

void CCharacterSounds::Update(float dt)
{
    (void)dt;
    // Tried on each update while there is no controller, so a character made before the sound
    // system or its module gets one later. The mode is set once, at creation; since this runs
    // outside the constructor, a derived class's GetControllerMode is the one called.
    if (!m_controller && m_host.HasSoundSystem())
    {
        m_controller = m_host.CreateController(m_owner);
        if (m_controller)
            m_controller->SetMode(GetControllerMode());
    }
    if (!m_controller)
        return;
    CMatrix4f world;
    m_owner.GetTransform(world);
    // The same step as the animals': slot, depth, velocity, position.
    UpdateCharacterSoundController(*m_controller, m_owner.GetGroundMaterial(), world.GetTranslation().y,
                                   m_owner.GetLinearVelocity(), world.GetTranslation());
}

void CCharacterSounds::Stop(bool flag)
{
    // The module's controllers keep no sequence state of their own here:
    // what they play ends with the instances the module holds.
    (void)flag;
}

void CCharacterSounds::PlayPainExpression()
{
    SCharacterExpressionRecord pain;
    pain.kind = SCharacterExpressionRecord::kSoundKind;
    pain.soundId = kPainSoundId;
    m_owner.QueueExpression(pain);
}

void CCharacterSounds::SendTrackEvent(const char* name)
{
    // The owner pointer is the same base address that the game's host uses as the controller's
    // key. The record lives on the stack, so a receiver must copy what it wants to keep beyond the
    // call.
    NAnimationSystem::STrackEventRecord record{0.0f, &m_owner.GetBase(), nullptr};
    CSendEvent::SendMsg(name, NAnimationSystem::kTrackEventLabel, &record);
}
