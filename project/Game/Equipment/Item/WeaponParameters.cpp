/*
 * Fills a weapon's tuning record from its settings container, one group of keys at a time. A small
 * reader turns key names into numeric keys and writes straight into the record's fields, so the
 * value a field already holds serves as its default. Order matters in two places: the name is read
 * before the required fields, whose messages quote it, and the tracer fractions are converted only
 * after they and the tracer's life have been read. Look-mode overrides and bone lists sit in child
 * containers and are read from the container directly.
 */
#include "Game/Equipment/Item/WeaponParameters.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "GameSystem/Settings/SettingsManager.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
uint32_t WeaponKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Wraps the container so that the group readers below can pass plain key names. It keeps only a
// reference, so the container must outlive it.
class CWeaponParameterReader
{
public:
    explicit CWeaponParameterReader(const CPropertyContainer& node) : m_node(node) {}

    void Int(const char* key, int32_t& out) const { m_node.GetInt(WeaponKey(key), out); }
    void Float(const char* key, float& out) const { m_node.GetFloat(WeaponKey(key), out); }
    void Text(const char* key, std::string& out) const { m_node.GetString(WeaponKey(key), out); }
    void Bool(const char* key, bool& out) const { m_node.GetBool(WeaponKey(key), out); }
    void Vec3(const char* key, CVector3f& out) const { m_node.GetVec3(WeaponKey(key), out); }
    // A present key of another type reads as false.
    void StrictBool(const char* key, bool& out) const
    {
        // There are three outcomes: an absent key leaves the value alone, a readable one sets it,
        // and a present key that GetBool rejects forces false whatever the default was.
        if (m_node.Contains(WeaponKey(key)) && !m_node.GetBool(WeaponKey(key), out))
            out = false;
    }
    // These have no default of their own: the one taken is named.
    void Required(const char* key, float& out, const std::string& weapon) const
    {
        // The number printed is the one already in the field. A new record without "fire_rate"
        // therefore reports 0 and keeps it.
        if (!m_node.GetFloat(WeaponKey(key), out))
            DebugPrintf("CWeapon: \"%s\" has no \"%s\", taking %g\n", weapon.c_str(), key, double(out));
    }
    // The field's type picks the overload: magazineSize comes here, while fireRate takes the float
    // one.
    void Required(const char* key, int32_t& out, const std::string& weapon) const
    {
        if (!m_node.GetInt(WeaponKey(key), out))
            DebugPrintf("CWeapon: \"%s\" has no \"%s\", taking %d\n", weapon.c_str(), key, out);
    }

private:
    const CPropertyContainer& m_node;
};

// Turns a list of records, each with one override name and several modes, into a map that is
// searched by mode. A record with override "a" and modes "b" and "c" gives two entries, b to a and
// c to a.
void ReadLookModeOverrides(const CPropertyContainer& node, std::map<uint32_t, uint32_t>& overrides)
{
    if (!node.HasChildByName("look_mode_overrides"))
        return;
    const CPropertyContainer& list = node.GetChild(WeaponKey("look_mode_overrides"));
    for (auto entry = list.FirstChild(); entry != list.End(); entry = list.NextChild(entry))
    {
        const CPropertyContainer& record = list.ChildAt(entry);
        std::string overrideName;
        // A record without an override name or without modes is skipped, and the records after it
        // are still read.
        if (!record.GetString(WeaponKey("override"), overrideName))
            continue;
        const uint32_t overrideKey = MakeKeyFromString(overrideName);
        if (!record.HasChildByName("look_modes"))
            continue;
        const CPropertyContainer& modes = record.GetChild(WeaponKey("look_modes"));
        for (auto value = modes.FirstValue(); value != modes.End(); value = modes.NextValue(value))
        {
            std::string mode;
            // Assignment through the index replaces an earlier entry, so when two records list the
            // same mode the later one wins. Values that are not text are passed over.
            if (modes.ValueAt(value).GetString(mode))
                overrides[MakeKeyFromString(mode)] = overrideKey;
        }
    }
}

// Keys "<prefix>0", "<prefix>1", ... up to the first gap, at most 16.
void ReadBoneList(const CPropertyContainer& node, const char* prefix, std::vector<std::string>& bones)
{
    for (size_t index = 0; index < SWeaponParameters::kMaxAttachBones; ++index)
    {
        // The longest key built here is "used_attach_bone15", 18 characters and the terminator. A
        // longer prefix would have to fit in the 64 bytes as well, or snprintf would cut the key
        // short.
        char key[64];
        std::snprintf(key, sizeof(key), "%s%zu", prefix, index);
        std::string bone;
        if (!node.GetString(WeaponKey(key), bone))
            return;
        // Bones are appended in index order and the list is not cleared first, so position in the
        // vector equals the number in the key only if the list started empty.
        bones.push_back(bone);
    }
}

void ReadAmmunitionAttachment(const CPropertyContainer& node, SWeaponParameters& parameters)
{
    if (!node.HasChildByName("ammo_attachment"))
        return;
    const CPropertyContainer& attachment = node.GetChild(WeaponKey("ammo_attachment"));
    ReadBoneList(attachment, "attach_bone", parameters.cartridgeBones);
    ReadBoneList(attachment, "used_attach_bone", parameters.caseBones);
}

void BuildLeftHandTarget(const CWeaponParameterReader& read, CMatrix4f& target)
{
    // Position and angles start at zero rather than at the target's present values, so missing
    // keys mean no offset and no rotation.
    CVector3f position{0.0f, 0.0f, 0.0f};
    float heading = 0.0f, pitch = 0.0f, roll = 0.0f;
    read.Float("lefthandikpos_x", position.x);
    read.Float("lefthandikpos_y", position.y);
    read.Float("lefthandikpos_z", position.z);
    read.Float("lefthandikrot_y", heading);
    read.Float("lefthandikrot_p", pitch);
    read.Float("lefthandikrot_r", roll);
    // The file gives angles as fractions of a half turn: 0.5 becomes pi / 2, a quarter turn, and 1
    // becomes a half turn.
    constexpr float kPi = std::numbers::pi_v<float>;
    target.SetIdentity();
    target.SetRotationEuler(heading * kPi, pitch * kPi, roll * kPi);
    target.SetTranslation(position);
}

// The file gives fractions of the tracer's life; the record keeps the life
// left when each stage is reached.
void ConvertTracerStages(SWeaponParameters& parameters)
{
    float* const stages[] = {&parameters.tracerDiffuseFade, &parameters.tracerDiffuseFadeFinish,
                             &parameters.tracerDistortFade, &parameters.tracerDistortFadeFinish,
                             &parameters.tracerScaleStart,  &parameters.tracerScaleFinish};
    // With the default life of 0.5 s, a fraction of 0.3 becomes 0.5 * 0.7 = 0.35 s left, 0 becomes
    // the whole 0.5 s and 1 becomes 0. Defaults the file did not replace are converted too. This
    // may run only once per record, since a second pass would take the 0.35 s for a fraction and
    // give 0.325.
    for (float* stage : stages)
        *stage = parameters.tracerTimeToLive * (1.0f - *stage);
}

void ReadIdentity(const CWeaponParameterReader& read, SWeaponParameters& parameters)
{
    read.Int("id", parameters.id);
    read.Int("weapontype", parameters.weaponType);
    read.Text("skeleton", parameters.skeleton);
    read.Text("state_machine", parameters.stateMachine);
    read.Text("animation_set", parameters.animationSet);
    read.Text("model", parameters.model);
    read.Text("pipemodel", parameters.pipeModel);
    // Only a bow reads this key, so the weapon type has to be read before it. For other types the
    // field keeps its value even if the file names a model.
    if (parameters.weaponType == SWeaponParameters::kBowType)
        read.Text("propmodel", parameters.propModel);
    read.Text("scopemodel", parameters.scopeModel);
    // Must be read before the first Required call, which puts this name in its message; otherwise
    // the message would show the default "Weapon".
    read.Text("name", parameters.name);
    read.Text("display_name", parameters.displayName);
}

void ReadFiring(const CWeaponParameterReader& read, SWeaponParameters& parameters)
{
    read.Float("burstrate", parameters.burstRate);
    read.Float("reloadtime", parameters.reloadTime);
    // A missing damage, magazine size or fire rate is logged but does not stop the load.
    read.Required("ammo_max_damage_player", parameters.ammoMaxDamagePlayer, parameters.name);
    read.Required("magazinesize", parameters.magazineSize, parameters.name);
    read.Int("reload_amount", parameters.reloadAmount);
    read.Required("fire_rate", parameters.fireRate, parameters.name);
    read.Float("fire_threat_value", parameters.fireThreatValue);
    // Three separate keys, so one component can be given alone and the others keep their defaults,
    // unlike the laser start below, which is a single vector value.
    read.Float("fireeffectpos_x", parameters.fireEffectPosition.x);
    read.Float("fireeffectpos_y", parameters.fireEffectPosition.y);
    read.Float("fireeffectpos_z", parameters.fireEffectPosition.z);
    read.Vec3("laser_aim_start", parameters.laserAimStart);
    read.Int("sound_fire_id", parameters.soundFireId);
    read.Int("sound_empty_id", parameters.soundEmptyId);
    read.Text("sound_event_part", parameters.soundEventPart);
    read.Float("ammo_max_damage_ai", parameters.ammoMaxDamageAi);
    read.Float("ammo_area_damage_radius", parameters.ammoAreaDamageRadius);
    read.Float("ricochet_freq", parameters.ricochetFrequency);
}

// Until ConvertTracerStages has run, the six fade and scale stages hold fractions of the tracer's
// life, not seconds, so nothing in between may use them as times.
void ReadTracer(const CWeaponParameterReader& read, SWeaponParameters& parameters)
{
    read.Float("tracer_freq", parameters.tracerFrequency);
    read.Float("tracer_fire_velocity", parameters.tracerFireVelocity);
    read.Float("tracer_fire_width", parameters.tracerFireWidth);
    read.Float("tracer_fire_length", parameters.tracerFireLength);
    read.Float("tracer_time_to_live", parameters.tracerTimeToLive);
    read.Float("tracer_diffuse_fade", parameters.tracerDiffuseFade);
    read.Float("tracer_diffuse_fade_finish", parameters.tracerDiffuseFadeFinish);
    read.Float("tracer_distort_fade", parameters.tracerDistortFade);
    read.Float("tracer_distort_fade_finish", parameters.tracerDistortFadeFinish);
    read.Float("tracer_scale_start", parameters.tracerScaleStart);
    read.Float("tracer_scale_finish", parameters.tracerScaleFinish);
    read.Float("tracer_scale_factor", parameters.tracerScaleFactor);
    read.Float("tracer_distort_factor", parameters.tracerDistortFactor);
}

void ReadFlags(const CWeaponParameterReader& read, SWeaponParameters& parameters)
{
    read.Int("scope_id", parameters.scopeId);
    read.Bool("unlimited_ammo", parameters.unlimitedAmmo);
    read.Bool("play_recoil_on_release", parameters.playRecoilOnRelease);
    read.StrictBool("twohanded", parameters.twoHanded);
    read.Bool("inventory_weapon", parameters.inventoryWeapon);
    read.Bool("mountable", parameters.mountable);
    read.Bool("playrecoilanim", parameters.playRecoilAnimation);
    read.Int("secondary_magazine_size", parameters.secondaryMagazineSize);
    read.Int("secondary_reload_amount", parameters.secondaryReloadAmount);
    std::string modifier;
    read.Text("weapon_anim_modifier", modifier);
    // The string and its id are replaced together because the id is taken from the stored string.
    // With no key in the file, both come from the empty text.
    parameters.animModifier = NAnimationSystem::ModifierIdString(modifier);
    parameters.animModifierId = uint32_t(parameters.animModifier.GetId());
    read.Float("weapon_accuracy", parameters.weaponAccuracy);
    read.Required("stability", parameters.stability, parameters.name);
    read.Int("firemode", parameters.fireMode);
    read.Int("fireeffectid", parameters.fireEffectId);
    read.Bool("laser_aim", parameters.laserAim);
}

void ReadAimAndRecoil(const CWeaponParameterReader& read, bool aimTypeFlag, SWeaponParameters& parameters)
{
    // With the flag set the file's "aim_type" counts and 3 stands in for a missing one. With it
    // clear the key is ignored: a file that says 2 gives 2 in the first case and 1 in the second.
    parameters.aimType = 3;
    if (aimTypeFlag)
        read.Int("aim_type", parameters.aimType);
    else
        parameters.aimType = 1;
    read.Int("absolute_aim_position", parameters.absoluteAimPosition);
    read.Float("recoil_camerafactor", parameters.recoilCameraFactor);
    read.Float("recoil_camera_recover_time", parameters.recoilCameraRecoverTime);
    read.Float("recoil_rumblefactor", parameters.recoilRumbleFactor);
    read.Float("recoil_anim_extra_time", parameters.recoilAnimExtraTime);
    read.Float("recoil_anim_restart_time_max", parameters.recoilAnimRestartTimeMax);
    read.Bool("recoil_anim_play_release_recoil", parameters.recoilAnimPlayReleaseRecoil);
    read.Float("vehicle_dmg_factor", parameters.vehicleDamageFactor);
    read.Float("vehicle_impulse_factor", parameters.vehicleImpulseFactor);
    read.Float("weight", parameters.weight);
}

void ReadHandling(const CWeaponParameterReader& read, SWeaponParameters& parameters)
{
    read.Bool("requires_cocking", parameters.requiresCocking);
    read.Bool("auto_cocking_on_reload", parameters.autoCockingOnReload);
    read.Bool("auto_cocking_on_fire", parameters.autoCockingOnFire);
    read.Bool("use_statemachine_flags", parameters.useStateMachineFlags);
    read.Bool("auto_cocked_on_start_wielding", parameters.autoCockedOnStartWielding);
    read.Bool("requires_pumping", parameters.requiresPumping);
    // On a new record the four loop bounds stay at -1 when the file leaves them out.
    read.Float("ap_reload_loop_start", parameters.aimPoseReloadLoopStart);
    read.Float("ap_reload_loop_end", parameters.aimPoseReloadLoopEnd);
    read.Float("wp_reload_loop_start", parameters.wieldPoseReloadLoopStart);
    read.Float("wp_reload_loop_end", parameters.wieldPoseReloadLoopEnd);
    read.Float("free_look_aim_offset", parameters.freeLookAimOffset);
    read.Text("bone_index_map", parameters.boneIndexMap);
    read.Text("attach_scope_bone", parameters.attachScopeBone);
    // Absent or mistyped, these stay on.
    read.Bool("ammo_visible_from_start", parameters.ammoVisibleFromStart);
    read.Bool("used_ammo_visible_from_start", parameters.usedAmmoVisibleFromStart);
    read.Bool("hide_ammo_after_reload", parameters.hideAmmoAfterReload);
    read.Bool("hide_used_ammo_after_reload", parameters.hideUsedAmmoAfterReload);
    read.Bool("show_and_hide_ammo_when_reloading", parameters.showAndHideAmmoWhenReloading);
}
} // namespace

// Members are initialised in the order the struct declares them, so animModifier must stay
// declared before animModifierId, which is computed from it.
SWeaponParameters::SWeaponParameters(bool aimTypeFlag)
    : animModifier(""), animModifierId(uint32_t(animModifier.GetId())), aimType(aimTypeFlag ? 3 : 1)
{
}

void ReadWeaponParameters(const CPropertyContainer& container, bool aimTypeFlag,
                          SWeaponParameters& parameters)
{
    // Expects a newly built record: bone lists are appended to, and tracer stages already
    // converted would be converted again wherever the file gives no new fraction.
    const CWeaponParameterReader read(container);
    ReadIdentity(read, parameters);
    ReadFiring(read, parameters);
    BuildLeftHandTarget(read, parameters.leftHandTarget);
    ReadTracer(read, parameters);
    ReadFlags(read, parameters);
    ReadAimAndRecoil(read, aimTypeFlag, parameters);
    ReadHandling(read, parameters);
    // Needs the final life and all six fractions, so it has to stay behind ReadTracer.
    ConvertTracerStages(parameters);
    ReadLookModeOverrides(container, parameters.lookModeOverrides);
    ReadAmmunitionAttachment(container, parameters);
}

bool GetWeaponAimTypeFlag()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // Without a settings manager the answer is true, so weapons then follow the file's own aim
    // type.
    return !settings || settings->IsWeaponAimTypeEnabled();
}
