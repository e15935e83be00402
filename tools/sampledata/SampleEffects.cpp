#include "SampleEffects.h"

#include "PopulationTool.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <algorithm>
#include <initializer_list>

namespace
{
using namespace NSampleData;
using CSampleEffectFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t EffectKey(const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); }

bool WriteSampleEffectFile(const std::filesystem::path& folder, std::string relative,
                           const CPropertyContainer& root, std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CSampleEffectFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

CPropertyContainer& EffectRoot(CPropertyContainer& root, float hold)
{
    CPropertyContainer& effect = root.CreateChild(EffectKey("zvk_effect"));
    CPropertyContainer& settings = effect.CreateChild(EffectKey("settings"));
    settings.SetInt(EffectKey("priority"), 1);
    settings.SetFloat(EffectKey("hold"), hold);
    settings.SetInt(EffectKey("looping"), 0);
    effect.CreateChild(EffectKey("effect_components"));
    return effect;
}

CPropertyContainer& EffectComponent(CPropertyContainer& effect, int uid, int type)
{
    CPropertyContainer& entry = effect.GetChild(EffectKey("effect_components"))
                                    .CreateChild(EffectKey("component_" + std::to_string(uid)));
    entry.SetInt(EffectKey("uid"), uid);
    entry.SetInt(EffectKey("type"), type);
    return entry.CreateChild(EffectKey("variations"));
}

CPropertyContainer& EffectVariation(CPropertyContainer& variations, int uid)
{
    CPropertyContainer& variation = variations.CreateChild(EffectKey("variation_" + std::to_string(uid)));
    variation.SetInt(EffectKey("uid"), uid);
    return variation;
}

void EffectPairs(CPropertyContainer& matrix, const char* item, std::initializer_list<const char*> pairs)
{
    CPropertyContainer& node = matrix.CreateChild(EffectKey(item));
    int index = 0;
    for (const char* pair : pairs)
        node.SetString(EffectKey("pair_" + std::to_string(index++)), pair);
}

// The impact's sound, dust, hole and duck: the chirp keyed off out of its
// sustain, above the effects mixer it ducks; the box emitter's dust; the
// metal bullet hole.
void AddShotImpactPresence(CPropertyContainer& effect)
{
    CPropertyContainer& sound = EffectVariation(EffectComponent(effect, 2, 0), 0);
    sound.SetInt(EffectKey("bank_id"), kSampleImpactSoundBank);
    sound.SetInt(EffectKey("sound_id"), kSampleImpactSound);
    sound.SetInt(EffectKey("var_id_cursor"), 0);
    sound.SetFloat(EffectKey("key_off_offset_0"), 0.25f);
    sound.SetFloat(EffectKey("key_off_offset_1"), 0.5f);
    sound.SetInt(EffectKey("keyoff_on_stop"), 1);
    sound.SetInt(EffectKey("bypass_posteffects"), 1);
    sound.SetFloat(EffectKey("min_delta"), 0.1f);

    CPropertyContainer& dust = EffectVariation(EffectComponent(effect, 3, 1), 0);
    dust.SetString(EffectKey("name"), kSampleImpactParticles);
    dust.SetInt(EffectKey("kill_when_finished"), 1);
    dust.SetFloat(EffectKey("duration"), 1.0f);

    CPropertyContainer& hole = EffectVariation(EffectComponent(effect, 4, 3), 0);
    hole.SetString(EffectKey("texture0"), "Textures\\Decals\\Bullet_Hole_Metal_1_DIF.dds");
    hole.SetString(EffectKey("texture1"), "Textures\\Decals\\Bullet_Hole_Metal_1_NRM.dds");
    hole.SetString(EffectKey("texture2"), "Textures\\Decals\\Bullet_Hole_Metal_1_SPC.dds");
    hole.SetVec4(EffectKey("size"), CVector4f(0.1f, 0.1f, 0.2f, 0.0f));
    hole.SetFloat(EffectKey("lifetime"), 30.0f);
    // The decal's tint: the texture as it is.
    hole.SetVec4(EffectKey("outline_color"), CVector4f(1.0f, 1.0f, 1.0f, 1.0f));
    hole.SetInt(EffectKey("prio"), 1);

    CPropertyContainer& duck = EffectVariation(EffectComponent(effect, 5, 9), 0);
    duck.SetInt(EffectKey("type"), 0);
    duck.SetInt(EffectKey("target"), 0);
    duck.SetInt(EffectKey("target_param"), kSampleImpactDuckedMixer);
    duck.SetFloat(EffectKey("gain"), 0.5f);
    duck.SetFloat(EffectKey("attack"), 0.05f);
    duck.SetFloat(EffectKey("hold"), 0.3f);
    duck.SetFloat(EffectKey("release"), 0.5f);
}

// Component 0 a force pulse, 1 a camera shake, 2 to 5 the impact's sound,
// dust, hole and duck; a hit on material 7 pushes harder, a hit in water
// shakes less.
CPropertyContainer ShotImpactEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.2f);
    CPropertyContainer& pulses = EffectComponent(effect, 0, 4);
    for (const auto& [uid, power] : {std::pair{1, 100.0f}, std::pair{3, 300.0f}})
    {
        CPropertyContainer& pulse = EffectVariation(pulses, uid);
        pulse.SetFloat(EffectKey("force_power"), power);
        pulse.SetFloat(EffectKey("physical_impulse"), power * 0.5f);
        pulse.SetVec3(EffectKey("half_extent"), CVector3f(0.5f, 0.5f, 0.5f));
    }
    CPropertyContainer& shakes = EffectComponent(effect, 1, 8);
    for (const auto& [uid, scale] : {std::pair{0, 0.3f}, std::pair{2, 0.1f}})
        EffectVariation(shakes, uid).SetFloat(EffectKey("scale"), scale);
    AddShotImpactPresence(effect);
    CPropertyContainer& matrix = effect.CreateChild(EffectKey("interaction_matrix"));
    EffectPairs(matrix, "default_item", {"0:1", "1:0", "2:0", "3:0", "4:0", "5:0"});
    EffectPairs(matrix, "water_item", {"1:2"});
    CPropertyContainer& rock =
        matrix.CreateChild(EffectKey("material_interactions")).CreateChild(EffectKey("rock"));
    rock.SetInt(EffectKey("uid"), 7);
    EffectPairs(rock, "default_item", {"0:3"});
    return root;
}

// A camera shake where the camera stands and a short warm flash.
CPropertyContainer PauseShakeEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.5f);
    CPropertyContainer& shake = EffectVariation(EffectComponent(effect, 0, 8), 0);
    shake.SetInt(EffectKey("spatial"), 0);
    shake.SetFloat(EffectKey("scale"), 0.2f);
    CPropertyContainer& light = EffectVariation(EffectComponent(effect, 1, 7), 0);
    for (int node = 0; node < 2; ++node)
    {
        CPropertyContainer& key = light.CreateChild(EffectKey("node_" + std::to_string(node)));
        key.SetInt(EffectKey("type"), 0);
        key.SetVec3(EffectKey("diffuse"),
                    node == 0 ? CVector3f(1.0f, 0.8f, 0.5f) : CVector3f(0.0f, 0.0f, 0.0f));
        key.SetFloat(EffectKey("constant_attenuation"), 0.0f);
        key.SetFloat(EffectKey("linear_attenuation"), 0.1f);
        key.SetFloat(EffectKey("quadratic_attenuation"), 0.01f);
        key.SetFloat(EffectKey("timestamp"), 0.5f * float(node));
    }
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0", "1:0"});
    return root;
}

// What the camp's point emitter plays: the box emitter's dust and, at most
// every few seconds, the sine.
CPropertyContainer CampDustEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.0f);
    CPropertyContainer& dust = EffectVariation(EffectComponent(effect, 0, 1), 0);
    dust.SetString(EffectKey("name"), kSampleCampDustParticles);
    dust.SetFloat(EffectKey("duration"), 0.5f);
    CPropertyContainer& tone = EffectVariation(EffectComponent(effect, 1, 0), 0);
    tone.SetInt(EffectKey("bank_id"), kSampleImpactSoundBank);
    tone.SetInt(EffectKey("sound_id"), 0);
    tone.SetInt(EffectKey("perception_mode_2d"), 1);
    tone.SetFloat(EffectKey("min_delta"), 4.0f);
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0", "1:0"});
    return root;
}

// A short puff of the box emitter's dust, silent.
CPropertyContainer DustPuffEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.3f);
    CPropertyContainer& dust = EffectVariation(EffectComponent(effect, 0, 1), 0);
    dust.SetString(EffectKey("name"), kSampleImpactParticles);
    dust.SetFloat(EffectKey("duration"), 0.3f);
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0"});
    return root;
}

// The pheasant's cackle as it bursts up: the chirp of the sample user bank
// where the bird is.
CPropertyContainer CackleEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.5f);
    CPropertyContainer& call = EffectVariation(EffectComponent(effect, 0, 0), 0);
    call.SetInt(EffectKey("bank_id"), kSampleImpactSoundBank);
    call.SetInt(EffectKey("sound_id"), kSampleImpactSound);
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0"});
    return root;
}

// The deer's effects on its bones, started by its animation's track events.
CPropertyContainer DeerModelEffects()
{
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(EffectKey("effect_settings"));
    settings.SetInt(EffectKey("number_of_effects"), 2);
    CPropertyContainer& step = settings.CreateChild(EffectKey("effect_0"));
    step.SetInt(EffectKey("uid"), 1);
    step.SetString(EffectKey("start_event"), "deer_step");
    step.SetString(EffectKey("attached_to_bone"), "FrontLeftLeg");
    step.SetInt(EffectKey("effect_id"), kSampleDustPuffEffect);
    CMatrix4f ground;
    ground.SetTranslation(CVector3f(0.0f, -0.8f, 0.0f));
    step.SetMatrix(EffectKey("offset_mat"), ground);
    CPropertyContainer& breath = settings.CreateChild(EffectKey("effect_1"));
    breath.SetInt(EffectKey("uid"), 2);
    breath.SetString(EffectKey("start_event"), "play_call_sound");
    breath.SetString(EffectKey("attached_to_bone"), "Head");
    breath.SetInt(EffectKey("effect_id"), kSampleDustPuffEffect);
    breath.SetInt(EffectKey("update_matrix"), 1);
    breath.SetInt(EffectKey("play_at_water_surface"), 0);
    return root;
}

// A shot animal's wound: one decal on the body it struck, kept a minute.
CPropertyContainer WoundDecalEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.0f);
    CPropertyContainer& wound = EffectVariation(EffectComponent(effect, 0, 3), 0);
    wound.SetString(EffectKey("texture0"), "Textures\\Decals\\Wound_1_DIF.dds");
    wound.SetString(EffectKey("texture1"), "Textures\\Decals\\Wound_1_NRM.dds");
    wound.SetString(EffectKey("texture2"), "Textures\\Decals\\Wound_1_SPC.dds");
    // The shot lies on a vertex of the skin, so the decal needs little depth:
    // less than a cell of the body's grid (0.15 to 0.2 m) each way, so that
    // at a box edge it takes one row of the side face. Under a third of a
    // cell wide, the triangles around the vertex fit an asynchronous decal
    // (50 vertices for the deer's blocks) wherever the shot lands; 0.3 m deep
    // took two rows of the side and cut 60.
    wound.SetVec4(EffectKey("size"), CVector4f(0.06f, 0.06f, 0.1f, 0.0f));
    wound.SetFloat(EffectKey("lifetime"), 60.0f);
    wound.SetInt(EffectKey("prio"), 1);
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0"});
    return root;
}

CPropertyContainer AreaDamageEffect()
{
    CPropertyContainer root;
    CPropertyContainer& effect = EffectRoot(root, 0.0f);
    CPropertyContainer& damage = EffectVariation(EffectComponent(effect, 0, 10), 0);
    damage.SetFloat(EffectKey("radius"), 3.0f);
    damage.SetFloat(EffectKey("min_damage"), 5.0f);
    damage.SetFloat(EffectKey("max_damage"), 20.0f);
    damage.SetFloat(EffectKey("interval"), 0.5f);
    damage.SetInt(EffectKey("faction"), 1);
    damage.SetInt(EffectKey("damage_type"), 2);
    damage.SetInt(EffectKey("damage_npc"), 1);
    EffectPairs(effect.CreateChild(EffectKey("interaction_matrix")), "default_item", {"0:0"});
    return root;
}
} // namespace

namespace NSampleData
{
bool WriteSampleEffects(const std::filesystem::path& folder, std::string& error)
{
    struct SEntry
    {
        int uid;
        const char* listed;
        const char* written;
        CPropertyContainer root;
    };
    // The settings name some files by their source ending; the system reads
    // the ".bin" beside it.
    const SEntry entries[] = {
        {2, "Effects\\shot_impact.xml", "Effects\\shot_impact.bin", ShotImpactEffect()},
        {16, "Effects\\pause_shake.xml", "Effects\\pause_shake.bin", PauseShakeEffect()},
        {23, "Effects\\wound_decal.xml", "Effects\\wound_decal.bin", WoundDecalEffect()},
        {30, "Effects\\area_damage", "Effects\\area_damage.bin", AreaDamageEffect()},
        {kSampleCampDustEffect, "Effects\\camp_dust.xml", "Effects\\camp_dust.bin", CampDustEffect()},
        {kSampleDustPuffEffect, "Effects\\dust_puff.xml", "Effects\\dust_puff.bin", DustPuffEffect()},
        {NPopulationTool::kPheasantCackleEffect, "Effects\\pheasant_cackle.xml", "Effects\\pheasant_cackle.bin", CackleEffect()}};
    CPropertyContainer root;
    CPropertyContainer& system = root.CreateChild(EffectKey("zvk_effect_system"));
    system.CreateChild(EffectKey("settings"))
        .SetInt(EffectKey("max_playing_effects"), kSampleMaxPlayingEffects);
    CPropertyContainer& effects = system.CreateChild(EffectKey("effects"));
    int index = 0;
    for (const SEntry& entry : entries)
    {
        CPropertyContainer& listed = effects.CreateChild(EffectKey("effect_" + std::to_string(index++)));
        listed.SetInt(EffectKey("uid"), entry.uid);
        listed.SetString(EffectKey("filename"), entry.listed);
        if (!WriteSampleEffectFile(folder, entry.written, entry.root, error))
            return false;
    }
    return WriteSampleEffectFile(folder, kEffectSystemFile, root, error) &&
           WriteSampleEffectFile(folder, kDeerModelEffectsFile, DeerModelEffects(), error);
}
} // namespace NSampleData
