/*
 * Connects weapons to the running game through two adapters. One wraps a character and answers a
 * weapon's questions about pose, stance, steadiness and ammunition; the other passes a weapon's
 * shots, sounds, effects, rays and reports on to the game's systems. Each call looks its system up
 * afresh instead of keeping a pointer, so an absent system turns the call into a neutral answer or
 * into nothing. The two functions at the end are the way in: a user is made for each holder, while
 * one services object is shared and remembers only the last projectile launched.
 */
#include "Game/Equipment/Item/WeaponServices.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmUnits.h"
#include "Physics/PhysicsSystem.h"
#include "SoundLibrary/SModWeapon.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace
{
constexpr size_t kUpperBodyLayer = 1;

// The human character as a weapon sees it. Questions the character cannot
// answer yet get the answer that lets a weapon be used.
class CCharacterWeaponUser final : public IWeaponUser
{
public:
    // The cast is decided once here: m_human stays null for a character that is not a CCharacter,
    // and the methods below then fall back. Those that go through m_character do not check it, so
    // a null character must be turned away earlier, as MakeCharacterWeaponUser does.
    explicit CCharacterWeaponUser(CGameCharacter* character)
        : m_character(character), m_human(character && character->IsKindOf(CCharacter::StaticClassId())
                                              ? static_cast<CCharacter*>(character)
                                              : nullptr)
    {
    }

    bool IsPlayer() const override { return m_character->IsPlayer(); }
    bool IsAiming() const override { return m_human && m_human->IsAiming(); }
    // Without a human there is no pose to wait for, so this answers true, while the other pose
    // questions answer false.
    bool IsInSteadyPose() const override { return !m_human || m_human->IsInSteadyWieldOrAimPose(); }
    bool IsInSteadyAimPose() const override { return m_human && m_human->IsInSteadyAimPose(); }
    bool IsInWieldPose() const override { return m_human && m_human->IsInWieldPose(); }
    bool IsInAimPose() const override { return m_human && m_human->IsInAimPose(false); }
    bool StatesAllowAim() const override { return true; }
    bool StatesAllowFire() const override { return true; }
    bool StatesAutoCockOnReload() const override { return false; }
    int32_t GetStance() const override { return m_human ? m_human->GetStance(true) : 0; }
    bool IsUsingOptics() const override { return m_character->IsUsingOptics(); }
    bool IsWeaponScopeAttached() const override { return m_human && m_human->IsWeaponScopeAttached(); }
    bool DoUpperBodyAct(const NAnimationSystem::EventIdString& act) override
    {
        return m_character->DoAct(kUpperBodyLayer, act);
    }
    // A character that is not human counts as fully steady at 1.0, and changes to its steadiness
    // are dropped below.
    float GetAimSteadiness() const override { return m_human ? m_human->GetAccuracy() : 1.0f; }
    void AddAimSteadiness(float delta) override
    {
        if (m_human)
            m_human->AddAccuracy(delta);
    }
    // Marks any human holder as having just fired, but goes on to the player only when the holder
    // is the player's own character, so other characters' shots do not reach OnFireWeapon.
    void NotifyShot() override
    {
        if (!m_human)
            return;
        m_human->SetJustFired(true);
        // The player's own shots are told to the world.
        if (CPlayer* player = CPlayer::GetInstance(); player && player->GetHumanCharacter() == m_human)
            player->OnFireWeapon();
    }
    // A plain latch: nothing in this class clears it after a shot, so whoever sets the request
    // must also withdraw it.
    bool HasFireRequest() const override { return m_fireRequest; }
    void SetFireRequest(bool on) override { m_fireRequest = on; }
    bool FireActiveWeapon() override
    {
        // Fires whatever item the character has active at this moment, which need not be the
        // weapon that asked. The IsWeapon test is what makes the cast below valid.
        CItem* item = m_human ? m_human->GetActiveItem() : nullptr;
        if (!item || !item->IsWeapon())
            return false;
        return static_cast<CWeapon*>(item)->TryFire();
    }
    void ClearHandFiring(int32_t attachPoint) override { (void)attachPoint; }
    int32_t GetAmmunitionCount(const CWeapon& weapon) const override
    {
        const CItemManager* items = CItemManager::GetInstance();
        const int32_t index = weapon.GetWeaponAmmoIndex();
        // A missing manager, an invalid index and a negative count all read as 0, so a stored
        // count of -1 never reaches the weapon as a negative number of rounds.
        return items && items->IsValidIndex(index) ? std::max(items->GetItemInfo(index).count, 0) : 0;
    }
    const SAmmunitionType* GetAmmunitionType(const CWeapon& weapon) const override
    {
        const CAmmunitionManager* manager = CAmmunitionManager::GetInstance();
        const int32_t typeId = weapon.GetWeaponAmmoTypeId();
        if (!manager || typeId < 0)
            return nullptr;
        const size_t type = manager->FindType(typeId);
        // FindType answers with an index, and one at or past the type count means the id was not
        // found. Such an id gives null, as a negative id does above, so callers must be ready for
        // a weapon without an ammunition type.
        return type < manager->GetTypeCount() ? &manager->GetType(type) : nullptr;
    }
    NCharacterSystem::CCharacterBase* GetCharacterBase() const override { return &m_character->GetBase(); }
    CMatrix4f GetWorldTransform() const override { return m_character->GetBase().GetWorldTransform(); }

private:
    // Not owned. The character must outlive this adapter, which also hands out the address of the
    // character's base.
    CGameCharacter* m_character;
    // The same object as m_character, or null when that is not a CCharacter.
    CCharacter* m_human;
    bool m_fireRequest = false;
};

// The game's systems; those not there yet answer neutrally.
class CGameWeaponServices final : public IWeaponServices
{
public:
    uint32_t GetPlayerFlags() const override { return 0; }
    CGameCharacter* GetPlayerCharacter() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetGameCharacter() : nullptr;
    }
    bool PlayerAllowsShot() const override { return true; }
    bool IsScenarioRunning() const override
    {
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        return scenarios && scenarios->IsScenarioActive();
    }
    bool ScenarioGrantsUnlimitedAmmunition() const override { return NScenario::IsScenarioUnlimitedAmmo(); }
    // Translates a weapon's note into the matching event of the active player spawn; without one
    // the note is lost, not queued. The switch has no default, so a note added to the enumeration
    // does nothing until it gets a case here.
    void NotifyScenario(EScenarioNote note) override
    {
        NScenario::CScnPlayerSpawn* spawn = NScenario::GetActivePlayerSpawn();
        if (!spawn)
            return;
        switch (note)
        {
        case EScenarioNote::WeaponRaised:
            spawn->Send(NScenario::CScnPlayerSpawn::E_AIM_START);
            break;
        case EScenarioNote::WeaponLowered:
            spawn->Send(NScenario::CScnPlayerSpawn::E_AIM_STOP);
            break;
        case EScenarioNote::Shot:
            spawn->Send(NScenario::CScnPlayerSpawn::E_FIRED);
            break;
        }
    }
    void CountShot() override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        // The statistic grows only while event reporting is on; shots fired before that are not
        // made up for later.
        if (client && client->IsEventReportingEnabled())
            ++client->GetStatistics().shotsFired;
    }
    void ReportShot(const SShotReport& report) override
    {
        // Logged before the client is looked up, so the line appears even when there is no client
        // to report to.
        DebugPrintf("CWeapon: shot %d missed %.1f m from the player\n", report.shotId,
                    double(report.distance));
        CQuilmClient* client = CQuilmClient::GetInstance();
        if (!client)
            return;
        const CPlayer* player = CPlayer::GetInstance();
        // The player's current hiding place wins over the one in the report, which serves only
        // when there is no player. The distance below is handed over with a scale factor of 100,
        // not as the raw float.
        const int32_t hidingPlace = player ? player->GetHidingPlace() : report.hidingPlace;
        client->ReportShot(report.playerPosition, report.playerDirection, report.stance, hidingPlace, report.itemId,
                           report.ammunitionTypeId, report.scopeTypeId, NQuilm::ScaleToInt(report.distance, 100.0f),
                           report.shotId);
    }
    void NotifyGunshot(const CVector3f& position, float strength) override
    {
        if (CAnimalPopulationManager* animals = CAnimalPopulationManager::GetInstance())
            animals->NotifyGunshot(position, strength);
    }
    void ConsumeAmmunition(int32_t itemIndex) override
    {
        // Takes one item per call, so a shot that uses several rounds needs as many calls.
        if (CItemManager* items = CItemManager::GetInstance())
            items->ConsumeItem(-1, itemIndex, 1);
    }
    void AddCameraShake(float speed, float amount, float scale, float changePerSecond) override
    {
        if (CCameraControlManager* cameras = CCameraControlManager::GetInstance())
            cameras->AddShake(speed, amount, scale, changePerSecond);
    }
    void AddCameraRecoil(const CVector3f& direction, float speed, float amount, float scale,
                         float changePerSecond) override
    {
        if (CCameraControlManager* cameras = CCameraControlManager::GetInstance())
            cameras->AddRecoil(direction, speed, amount, scale, changePerSecond);
    }
    // A UI event for the HUD (slot 1), kept until the HUD runs; a game
    // event of that name would reach no presentation.
    void SendUiEvent(const char* name) override
    {
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(CVireoGui::kMainSlot, name);
    }
    bool CastRay(const CVector3f& from, const CVector3f& to, const std::vector<const CGameObject*>& ignore,
                 CVector3f& hit) override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        const float length = (to - from).Length();
        // Written as a negated comparison so that a NaN length is refused along with zero. Both
        // would spoil the division that makes the direction a unit vector.
        if (!physics || !(length > 0.0f))
            return false;
        const CGameCharacter* owner = nullptr;
        // The filter takes a single owner, so only a character in the list has an effect: other
        // objects are passed over, and with two characters the last one wins.
        for (const CGameObject* object : ignore)
            if (object && object->IsKindOf(CGameCharacter::StaticClassId()))
                owner = static_cast<const CGameCharacter*>(object);
        CCharacterRaycastFilter filter(owner);
        const SPfxRay ray{from, (to - from) * (1.0f / length)};
        SPfxRayResult result;
        // The ground stops the ray as an object does.
        if (!physics->CastRay(ray, 0.0f, length, result, 0, true, 0, filter))
            return false;
        // The result's fraction is a share of the ray's length: on a 20 m ray a fraction of 0.25
        // puts the hit 5 m from the start. On a miss the caller's hit is left untouched.
        hit = from + ray.direction * (length * result.fraction);
        return true;
    }
    void PlayWeaponSound(const CWeapon& weapon, int32_t soundId) override
    {
        if (soundId < 0)
            return;
        NSoundLibrary::CSMod_Weapon::IController* controller = SoundController(weapon, soundId);
        if (!controller)
            return;
        const IWeaponUser* user = weapon.GetUser();
        const bool primary = user && user->IsPlayer();
        // Placed before it is triggered, so the sound starts with the muzzle's present position,
        // distance and ground instead of those of the previous shot.
        Place(*controller, weapon);
        controller->Trigger(0, primary);
        DebugPrintf("CWeapon: \"%s\" sound set %d triggered%s\n", weapon.GetParameters().name.c_str(), soundId,
                    primary ? " (the player's)" : "");
    }
    void StopFireSound(const CWeapon& weapon) override
    {
        const int32_t soundId = weapon.GetParameters().soundFireId;
        if (soundId < 0)
            return;
        // Passing false keeps a stop from creating a controller: a weapon whose fire sound was
        // never played has an empty handle, and there is nothing to stop.
        if (NSoundLibrary::CSMod_Weapon::IController* controller = SoundController(weapon, soundId, false))
            controller->Stop(false);
    }
    void PlaceWeaponSounds(const CWeapon& weapon) override
    {
        // The cast holds only because SoundController stores nothing but SWeaponSound handles in a
        // weapon. Handles remembered for sets without sound have an empty controller and are
        // skipped.
        weapon.ForEachSoundHandle([&weapon](const IWeaponSoundHandle& handle) {
            if (const auto& controller = static_cast<const SWeaponSound&>(handle).controller)
                Place(*controller, weapon);
        });
    }
    std::shared_ptr<CEffect> StartFireEffect(int32_t effectId, const CMatrix4f& muzzle,
                                             const CVector3f& velocity) override
    {
        CEffectSystem* effects = CEffectSystem::GetInstance();
        std::shared_ptr<CEffect> effect = effects ? effects->GetEffect(effectId) : nullptr;
        if (!effect)
            return nullptr;
        // Transform and velocity go in before Start, so the effect begins at the muzzle and
        // already moving. The caller shares ownership of the result and gets null when the system
        // or the effect is missing.
        effect->SetTransform(muzzle);
        effect->SetVelocity(velocity);
        effect->Start();
        return effect;
    }
    // The ammunition manager flies the pellet; the handle is valid until
    // the next launch.
    IFiredProjectile* LaunchProjectile(CWeapon& weapon, const CMatrix4f& frame,
                                       const std::vector<const CGameObject*>& ignore) override
    {
        CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance();
        // Every launch reuses m_fired, so the caller must finish with one pellet, its shot id for
        // instance, before launching the next. A failed launch clears the pointer too, which ends
        // the earlier handle as well.
        m_fired.projectile = ammunition ? ammunition->FireProjectile(weapon, frame, ignore) : nullptr;
        return m_fired.projectile ? &m_fired : nullptr;
    }

private:
    // A weapon's controller of a sound set; empty when the set has no sound.
    struct SWeaponSound final : IWeaponSoundHandle
    {
        std::shared_ptr<NSoundLibrary::CSMod_Weapon::IController> controller;
    };

    // Made on first use, then kept by the weapon; a set without sound stays silent.
    static NSoundLibrary::CSMod_Weapon::IController* SoundController(const CWeapon& weapon, int32_t soundId,
                                                                     bool make = true)
    {
        // A reference to the weapon's own slot for this set, so the assignment further down is
        // what stores the handle in the weapon.
        std::shared_ptr<IWeaponSoundHandle>& handle = weapon.SoundHandle(soundId);
        if (!handle && make)
        {
            NSoundLibrary::CSMod_Weapon* module = NSoundLibrary::GetWeaponSoundModule();
            // Leaves the slot empty, so the next call tries again once a module exists. A set that
            // yields no controller is different: its handle is stored with an empty controller and
            // is not asked for again.
            if (!module)
                return nullptr;
            auto sound = std::make_shared<SWeaponSound>();
            sound->controller = module->CreateController(soundId);
            if (sound->controller)
                sound->controller->SetActive(true);
            DebugPrintf("CWeapon: \"%s\" sound set %d %s\n", weapon.GetParameters().name.c_str(), soundId,
                        sound->controller ? "has its controller" : "has no sound");
            handle = std::move(sound);
        }
        const auto* sound = static_cast<const SWeaponSound*>(handle.get());
        return sound ? sound->controller.get() : nullptr;
    }

    // The three together, as every refresh of the weapon's sounds does.
    static void Place(NSoundLibrary::CSMod_Weapon::IController& controller, const CWeapon& weapon)
    {
        const CVector3f position = weapon.GetMuzzlePosition();
        controller.SetPosition(position);
        controller.SetDistance(NSoundLibrary::GetDistanceToListener(position));
        controller.SetGroundMaterial(GroundMaterialOf(weapon));
    }

    // Walks from the weapon's user through its character base to the game character, because the
    // user interface offers only the base. A break anywhere along the way, such as a weapon nobody
    // holds, gives -1.
    static int32_t GroundMaterialOf(const CWeapon& weapon)
    {
        const IWeaponUser* user = weapon.GetUser();
        const NCharacterSystem::CCharacterBase* base = user ? user->GetCharacterBase() : nullptr;
        const CGameCharacter* character = base ? base->GetGameCharacter() : nullptr;
        return character ? character->GetGroundMaterial() : -1;
    }

    // Forwards to the projectile without checking it, which works because LaunchProjectile hands
    // this object out only when the pointer is set.
    struct SFiredAmmunition final : IFiredProjectile
    {
        void SetShotId(int32_t shotId) override { projectile->SetShotId(shotId); }
        void PlayFireEffect() override { projectile->PlayFireEffect(); }
        // Every launched projectile reports back to its weapon already.
        void SetLaunchedByWeapon(bool) override {}
        CAmmunition* projectile = nullptr;
    };
    SFiredAmmunition m_fired;
};
} // namespace

// The result refers to the holder without owning it, so it has to be dropped before the holder is
// destroyed. A null holder gives a null user.
std::unique_ptr<IWeaponUser> MakeCharacterWeaponUser(CGameCharacter* holder)
{
    if (!holder)
        return nullptr;
    return std::make_unique<CCharacterWeaponUser>(holder);
}

IWeaponServices& GetGameWeaponServices()
{
    // Created on the first call and kept until the program ends. All callers share it, and with it
    // the single launched projectile handle.
    static CGameWeaponServices services;
    return services;
}
