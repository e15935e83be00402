/*
 * Keeps the table of ammunition types, builds projectiles from it and steps the ones in flight. A
 * type enters through AddAmmunitionType, which reads its settings and applies a stored override.
 * FireProjectile later looks the record up by key through CreateProjectile, launches the bullet or
 * arrow that points at it and hands it to m_launched. Update then moves the projectiles, drops the
 * dead ones and runs the bullet sound timers and the decals. An override has to be set before its
 * type is registered, and the type before anything is fired with its key.
 */
#include "Game/Equipment/Item/AmmunitionManager.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/Arrow.h"
#include "Game/Equipment/Item/Bullet.h"
#include "Game/Equipment/Item/BulletTrails.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Sound/TimerBasedSounds.h"
#include "Graphics/CameraManager.h"

namespace
{
// Pi / 180, so a spread of 3 degrees becomes about 0.0524 radians.
constexpr float kSpreadDegreesToRadians = 0.017453293f;

constexpr const char* kAmmunitionSettingsFile = "Settings\\ammunition.bin";
// The position in this list is the slot in m_whizSounds, the index GetWhizSounds takes and the
// slot UpdateBulletTrails fills, so reordering the names changes which set each index means.
constexpr const char* kWhizSetNames[CAmmunitionManager::kWhizSetCount] = {"whiz_sounds", "whiz_sounds_burst",
                                                                          "whiz_sounds_high_speed"};
using CAmmunitionSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// The result of GetFloat is ignored: the field passed in already holds its default from
// SAmmunitionType, so an absent key is not reported.
void ReadAmmoFloat(const CPropertyContainer& settings, const char* key, float& value)
{
    settings.GetFloat(CPropertyContainer::MakeKey(key), value);
}

// The values without a default: a type must give them.
void ReadRequiredFloat(const CPropertyContainer& settings, const char* key, float& value)
{
    // Cleared first, so a missing key reads 0 whatever the field's initializer in SAmmunitionType
    // says.
    value = 0.0f;
    if (!settings.GetFloat(CPropertyContainer::MakeKey(key), value))
        DebugPrintf("CAmmunitionManager: an ammunition type gives no \"%s\"; it reads 0\n", key);
}

void ReadAmmoInt(const CPropertyContainer& settings, const char* key, int32_t& value)
{
    settings.GetInt(CPropertyContainer::MakeKey(key), value);
}

// Starts from the initializers of SAmmunitionType and overwrites what the settings give. Speed,
// spread and range go through ReadRequiredFloat, so leaving one of them out is logged.
SAmmunitionType ReadAmmunitionType(const CPropertyContainer& settings)
{
    SAmmunitionType type;
    ReadAmmoInt(settings, "type_id", type.typeId);
    ReadAmmoFloat(settings, "gravity", type.gravity);
    ReadAmmoFloat(settings, "wind_falloff", type.windFalloff);
    ReadAmmoFloat(settings, "velocity_falloff", type.velocityFalloff);
    ReadAmmoFloat(settings, "penetration", type.penetration);
    ReadRequiredFloat(settings, "ammo_velocity", type.muzzleVelocity);
    ReadAmmoFloat(settings, "ammo_velocity_random", type.velocityRandom);
    ReadRequiredFloat(settings, "max_bullet_spread", type.maxSpread);
    // Converted once, right after reading; users of the record get radians and must not convert
    // again.
    type.maxSpread *= kSpreadDegreesToRadians;
    ReadRequiredFloat(settings, "ammo_max_range", type.maxRange);
    ReadAmmoFloat(settings, "penetration_loss_per_organ_hit", type.penetrationLossPerOrgan);
    ReadAmmoFloat(settings, "wounding_per_velocity", type.woundingPerVelocity);
    ReadAmmoFloat(settings, "wounding_constant", type.woundingConstant);
    ReadAmmoInt(settings, "bulletspershot", type.projectilesPerShot);
    ReadAmmoInt(settings, "bullet_fire_effect_id", type.fireEffectId);
    ReadAmmoInt(settings, "bullet_impact_effect_id", type.impactEffectId);
    ReadAmmoFloat(settings, "constant_dps", type.constantDps);
    // Without this key the type stays class 1, a bullet. The value is not checked here;
    // CreateProjectile turns down classes other than 1 and 2.
    ReadAmmoInt(settings, "ammo_class", type.projectileClass);
    settings.GetString(CPropertyContainer::MakeKey("model"), type.model);
    settings.GetString(CPropertyContainer::MakeKey("used_model"), type.usedModel);
    return type;
}
} // namespace

// m_ownWorld is declared before m_world in the class, so it is built first and the reference can
// bind to it. Swapping the two declarations would dereference a null pointer.
CAmmunitionManager::CAmmunitionManager()
    : m_ownWorld(std::make_unique<CGameProjectileWorld>()), m_world(*m_ownWorld)
{
    CDecalManager::RegisterJobTypes();
    // Made in the constructor rather than in InitializeSystem, because GetDecalManager and Update
    // dereference m_decals without a check.
    m_decals = std::make_unique<CDecalManager>();
    m_decals->Publish();
}

// m_ownWorld stays null here. The caller keeps the given world alive for as long as this manager
// and its projectiles exist.
CAmmunitionManager::CAmmunitionManager(IProjectileWorld& world) : m_world(world)
{
    CDecalManager::RegisterJobTypes();
    m_decals = std::make_unique<CDecalManager>();
    m_decals->Publish();
}

// Members are destroyed in reverse order of declaration, so m_types would go before both
// projectile lists. Clearing the lists by hand keeps the type records alive until the last
// projectile is gone.
CAmmunitionManager::~CAmmunitionManager()
{
    // Projectiles first: they point at the type records and the world.
    m_launched.clear();
    m_trails.clear();
}

// Missing sound settings do not fail the start: LoadSoundSets logs them and the result is still
// true.
bool CAmmunitionManager::InitializeSystem(const CPropertyContainer* settings)
{
    (void)settings;
    m_decals->Init();
    LoadSoundSets();
    // Replaces an object that UpdateBulletTrails may have made on an earlier frame, which was not
    // given its Initialize call.
    m_bulletTrails = std::make_unique<CBulletTrails>();
    m_bulletTrails->Initialize();
    return true;
}

void CAmmunitionManager::LoadSoundSets()
{
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the relative name is used as it stands, so it resolves against the
    // working directory.
    const std::string path = paths ? paths->GetFullPath(kAmmunitionSettingsFile) : kAmmunitionSettingsFile;
    CPropertyContainer root;
    CAmmunitionSettingsFile file;
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CAmmunitionManager: no \"%s\"; no whiz or ricochet sounds\n", kAmmunitionSettingsFile);
        return;
    }
    ReadSoundSets(root);
}

// Can be called again with another root. An existing whiz set is loaded in place, while the
// ricochet set is replaced by a new object, so a pointer from GetRicochetSounds must not be kept
// across calls. A set that the root lacks keeps its former state.
void CAmmunitionManager::ReadSoundSets(const CPropertyContainer& root)
{
    const CPropertyContainer& ammunition = root.GetChild(CPropertyContainer::MakeKey("ammunition"));
    for (int index = 0; index < kWhizSetCount; ++index)
    {
        const uint32_t key = CPropertyContainer::MakeKey(kWhizSetNames[index]);
        // An absent set leaves its slot as it is, null on a first read, and the remaining names
        // are still tried.
        if (ammunition.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            continue;
        std::unique_ptr<NGameSoundLibrary::CTimerBasedSounds>& set = m_whizSounds[static_cast<size_t>(index)];
        if (!set)
            set = std::make_unique<NGameSoundLibrary::CTimerBasedSounds>();
        set->Load(ammunition.GetChild(key));
    }
    const uint32_t ricochet = CPropertyContainer::MakeKey("ricochet_sounds");
    if (ammunition.GetEntryKind(ricochet) == CPropertyContainer::kEntryChild)
    {
        m_ricochetSounds = std::make_unique<NGameSoundLibrary::CTimerBasedSounds>();
        m_ricochetSounds->Load(ammunition.GetChild(ricochet));
    }
    // Counts the filled slots, including those left from an earlier call.
    int whizSets = 0;
    for (const auto& set : m_whizSounds)
        whizSets += set ? 1 : 0;
    DebugPrintf("CAmmunitionManager: %d whiz sound sets, ricochet sounds %s\n", whizSets,
                m_ricochetSounds ? "loaded" : "absent");
}

void CAmmunitionManager::Update()
{
    Update(Base::StepFrameTime(0.0f));
}

void CAmmunitionManager::Update(float dt)
{
    PROFILE_SCOPE("CAmmunitionManager::Update", "GAME");
    using List = std::vector<std::unique_ptr<CAmmunition>>;
    // Steps a list and notes the finished indices in rising order. IsAlive is asked after Update,
    // so a projectile that ends in this step leaves the list in the same frame.
    const auto step = [dt](const List& list, std::vector<size_t>& finished) {
        // The size is read again on each turn and elements are reached by index, so a projectile
        // appended during a step does not break the loop; it gets its first step in this same
        // pass.
        for (size_t index = 0; index < list.size(); ++index)
        {
            list[index]->Update(dt);
            if (!list[index]->IsAlive())
                finished.push_back(index);
        }
    };
    std::vector<size_t> finishedTrails;
    std::vector<size_t> finishedLaunched;
    step(m_trails, finishedTrails);
    step(m_launched, finishedLaunched);
    // Last to first, so that the indices still left stay valid.
    const auto erase = [](List& list, const std::vector<size_t>& finished) {
        // With indices 1 and 3 finished, 3 goes first and 1 still names the right element. Erasing
        // 1 first would have moved the other one down to 2.
        for (auto index = finished.rbegin(); index != finished.rend(); ++index)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    };
    erase(m_trails, finishedTrails);
    erase(m_launched, finishedLaunched);
    UpdateBulletTrails(dt);
    m_decals->Update(dt);
}

// The caller owns the result until it passes it to AddLaunched. The projectile points at this
// manager's type record and world, so it must not outlive the manager. areaRadius reaches bullets
// only; an arrow is built without it.
std::unique_ptr<CAmmunition> CAmmunitionManager::CreateProjectile(int32_t key, int32_t itemIndex,
                                                                  float damage, float areaRadius,
                                                                  float impulse, float vehicleDamageFactor,
                                                                  float vehicleImpulseFactor)
{
    const SAmmunitionType* type = FindTypeRecord(key);
    // Bullets (class 1) and the bow's arrows (class 2); any other class makes
    // nothing.
    if (!type || (type->projectileClass != 1 && type->projectileClass != 2))
        return nullptr;
    CAmmunition::SConstruction values;
    values.typeKey = key;
    values.itemIndex = itemIndex;
    values.projectileClass = type->projectileClass;
    values.damage = damage;
    values.impulse = impulse;
    values.fireEffectId = type->fireEffectId;
    values.impactEffectId = type->impactEffectId;
    values.vehicleDamageFactor = vehicleDamageFactor;
    values.vehicleImpulseFactor = vehicleImpulseFactor;
    // Stays valid when more types are added, since appending to a deque does not move its
    // elements.
    values.type = type;
    values.speedFactor = m_speedFactor;
    if (type->projectileClass == 2)
        return std::make_unique<CArrow>(values, m_world);
    return std::make_unique<CBullet>(values, areaRadius, m_world);
}

// Makes one projectile per call and does not look at the type's projectilesPerShot, so a shot of 8
// pellets takes 8 calls.
CAmmunition* CAmmunitionManager::FireProjectile(CWeapon& weapon, const CMatrix4f& muzzle,
                                                const std::vector<const CGameObject*>& ignoreList)
{
    const SWeaponParameters& parameters = weapon.GetParameters();
    std::unique_ptr<CAmmunition> projectile =
        CreateProjectile(weapon.GetWeaponAmmoTypeId(), weapon.GetWeaponAmmoIndex(),
                         parameters.ammoMaxDamagePlayer, parameters.ammoAreaDamageRadius, 0.0f,
                         parameters.vehicleDamageFactor, parameters.vehicleImpulseFactor);
    if (!projectile)
        return nullptr;
    // The setters below run before AddLaunched, so the first Update already sees the projectile's
    // source, ignore list and damage.
    projectile->Launch(muzzle);
    // Weapons are carried at rest: their carrier velocity stays zero.
    projectile->SetInheritedVelocity(CVector3f(0.0f, 0.0f, 0.0f));
    // The pointer shares ownership with the weapon's self pointer but addresses its
    // IProjectileSource part. A weapon without a self pointer leaves the source unset.
    if (const std::shared_ptr<CGameObject> self = weapon.GetSelfPointer())
        projectile->SetSource(
            std::shared_ptr<IProjectileSource>(self, static_cast<IProjectileSource*>(&weapon)));
    projectile->SetIgnoreList(ignoreList);
    projectile->SetRicochetFrequency(parameters.ricochetFrequency);
    projectile->SetDamage(parameters.ammoMaxDamagePlayer);
    projectile->SetImpulse(0.0f);
    return AddLaunched(std::move(projectile));
}

// The returned pointer is borrowed: it dangles once Update erases the projectile, so it should not
// be kept across frames.
CAmmunition* CAmmunitionManager::AddLaunched(std::unique_ptr<CAmmunition> projectile)
{
    if (!projectile)
        return nullptr;
    m_launched.push_back(std::move(projectile));
    return m_launched.back().get();
}

const SAmmunitionType* CAmmunitionManager::FindTypeRecord(int32_t key) const
{
    const size_t index = FindType(key);
    return index < m_types.size() ? &m_types[index].second : nullptr;
}

// Takes a pointer to member so that the getters share one lookup. An unknown key gives 0, which a
// caller cannot tell from a stored 0.
float CAmmunitionManager::ValueOf(int32_t key, float SAmmunitionType::*field) const
{
    const SAmmunitionType* type = FindTypeRecord(key);
    return type ? type->*field : 0.0f;
}

float CAmmunitionManager::GetGravity(int32_t key) const { return ValueOf(key, &SAmmunitionType::gravity); }

float CAmmunitionManager::GetWindFalloff(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::windFalloff);
}

float CAmmunitionManager::GetVelocityFalloff(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::velocityFalloff);
}

float CAmmunitionManager::GetPenetration(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::penetration);
}

float CAmmunitionManager::GetPenetrationLossPerOrganHit(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::penetrationLossPerOrgan);
}

float CAmmunitionManager::GetWoundingPerVelocity(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::woundingPerVelocity);
}

float CAmmunitionManager::GetWoundingConstant(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::woundingConstant);
}

float CAmmunitionManager::GetConstantDps(int32_t key) const
{
    return ValueOf(key, &SAmmunitionType::constantDps);
}

// A linear search; the table's size stands for "not found", and FindTypeRecord and
// AddAmmunitionType test for it.
size_t CAmmunitionManager::FindType(int32_t key) const
{
    for (size_t index = 0; index < m_types.size(); ++index)
    {
        if (m_types[index].first == key)
            return index;
    }
    return m_types.size();
}

// For a known key neither the settings nor the overrides are looked at again. Records are not
// removed, so a returned index stays good.
size_t CAmmunitionManager::AddAmmunitionType(int32_t key, const CPropertyContainer& settings)
{
    const size_t found = FindType(key);
    if (found != m_types.size())
        return found;
    SAmmunitionType type = ReadAmmunitionType(settings);
    // SetServiceOverride keeps one entry per key, so at most one matches. It replaces all three
    // fields, zeros included.
    for (const SAmmunitionOverride& values : m_overrides)
    {
        if (values.key != key)
            continue;
        type.velocityFalloff = values.velocityFalloff;
        type.penetration = values.penetration;
        type.woundingPerVelocity = values.woundingPerVelocity;
    }
    m_types.emplace_back(key, std::move(type));
    return m_types.size() - 1;
}

// A second override for a key replaces the first whole. Records already in m_types are not
// touched.
void CAmmunitionManager::SetServiceOverride(const SAmmunitionOverride& values)
{
    for (SAmmunitionOverride& existing : m_overrides)
    {
        if (existing.key == values.key)
        {
            existing = values;
            return;
        }
    }
    m_overrides.push_back(values);
}

// No operation puts a projectile on the tracer list yet, so the pass draws
// nothing and asks for no whiz; the sound sets' timers run all the same.
void CAmmunitionManager::UpdateBulletTrails(float dt)
{
    // The sound sets' timers run from the first frame, with or without the
    // drawing assets.
    if (!m_bulletTrails)
        m_bulletTrails = std::make_unique<CBulletTrails>();
    // Holds borrowed pointers for this call; a set that was not loaded is passed as null.
    SBulletSoundSets sets;
    for (size_t index = 0; index < sets.whiz.size(); ++index)
        sets.whiz[index] = m_whizSounds[index].get();
    sets.ricochet = m_ricochetSounds.get();
    static const std::vector<STrailEntry> kNoTracers;
    CVector3f camera;
    // Row 3 of the camera's world matrix is its position.
    if (const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        camera = cameras->GetActiveCamera().world.GetRow(3);
    m_bulletTrails->UpdateTrails(kNoTracers, camera, sets);
    m_bulletTrails->UpdateSoundSets(dt, sets);
}
