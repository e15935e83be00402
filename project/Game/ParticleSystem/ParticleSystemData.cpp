/*
 * Turns the property tree of one particle effect into a CParticleSystemData that running systems
 * start from. Read drives the work in a fixed order: emitter, effects, texture, scalars, spawn and
 * linked keys, meshes. The order matters, because InitEmitter wipes the emitter into which
 * ReadScalars later writes rotations, and ReadMeshes tests the particle type that ReadScalars
 * sets. Small helpers in the unnamed namespace wrap the lookups by hashed key, and the member
 * initialisers in the header serve as defaults for absent keys. Other systems are referred to by
 * key alone, so they need not be loaded yet.
 */
#include "Game/ParticleSystem/ParticleSystemData.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Game/ParticleSystem/ParticleModel.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cstdio>

namespace NParticleSystem
{
namespace
{
uint32_t PsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The result of GetFloat is dropped, so a default held in out lasts only as long as GetFloat
// leaves out alone for a missing key.
void PsReadFloat(const CPropertyContainer& c, const char* name, float& out) { c.GetFloat(PsKey(name), out); }

void PsReadVector(const CPropertyContainer& c, const char* x, const char* y, const char* z, CVector3f& out)
{
    PsReadFloat(c, x, out.x);
    PsReadFloat(c, y, out.y);
    PsReadFloat(c, z, out.z);
}

// Sets bit when the integer is present: from its bit 0, or from it being not 0.
void PsReadFlag(const CPropertyContainer& c, const char* name, uint32_t& flags, uint32_t bit, bool lowBit)
{
    int32_t value = 0;
    // An absent key leaves the bit as it was, so a default such as PARTICLE_A_ABOVE_WATER survives
    // a file that does not mention it.
    if (!c.GetInt(PsKey(name), value))
        return;
    // A stored 2 shows the difference: with lowBit it clears the bit, without lowBit it sets it.
    const bool set = lowBit ? (value & 1) != 0 : value != 0;
    flags = set ? (flags | bit) : (flags & ~bit);
}

std::string PsNumbered(const char* pattern, int n)
{
    // snprintf cuts and terminates at 48 bytes; the longest name built here, such as
    // physical_effect_31, takes 18 characters.
    char name[48];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

// Children named pattern 0, 1, ... up to the first missing one.
int PsCountRun(const CPropertyContainer& c, const char* pattern, int limit)
{
    // A gap hides what follows it: with children 0, 1 and 3 the result is 2.
    int n = 0;
    while (n < limit && c.HasChildByName(PsNumbered(pattern, n).c_str()))
        ++n;
    return n;
}

float PsClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void PsSlashes(std::string& text) { std::replace(text.begin(), text.end(), '/', '\\'); }

// Ties the text stored under "_class" to an effect kind; the match in SetEffectKind is exact and
// case-sensitive.
struct SEffectClass
{
    const char* name;
    EParticleEffectKind kind;
};
constexpr SEffectClass kEffectClasses[] = {
    {"CParticlePhysicalForce", PARTICLE_EFFECT_FORCE},
    {"CParticlePhysicalDamping", PARTICLE_EFFECT_DAMPING},
    {"CParticleVisualAnimation", PARTICLE_EFFECT_ANIMATION},
    {"CParticleVisualRotate", PARTICLE_EFFECT_ROTATE},
    {"CParticleVisualSize", PARTICLE_EFFECT_SIZE},
    {"CParticleVisualColor", PARTICLE_EFFECT_COLOR},
    {"CParticleVisualOpacity", PARTICLE_EFFECT_OPACITY},
    {"CParticleVisualEmissive", PARTICLE_EFFECT_EMISSIVE},
};

// Parameter keys per kind; animation's first three are integers.
const char* const kEffectKeys[8][6] = {
    {"force_x", "force_y", "force_z"},
    {"damp"},
    {"anim_begin_frame", "anim_end_frame", "loop", "fps", "fps_spread"},
    {"velocity_x", "velocity_y", "velocity_z"},
    {"size"},
    {"red", "green", "blue"},
    {"opacity"},
    {"emissive"},
};
} // namespace

// Constructor and destructor are defined here, where ParticleModel.h is included, because the
// unique_ptr members need the complete CParticleModel to destroy it. Defaulting them in the header
// would break files that see only the forward declaration.
CParticleSystemData::CParticleSystemData() = default;
CParticleSystemData::~CParticleSystemData() = default;

uint32_t CParticleSystemData::MakeKey(const std::string& name)
{
    // Only the last dot counts: "box_emitter.psmb" and "box_emitter" give the same key, while
    // "a.b.psmb" is hashed as "a.b". Case is not folded here, so callers lower the name first.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return HashLittle(stem.data(), stem.size(), 0);
}

void CParticleSystemData::Read(const CPropertyContainer& root, const std::string& name)
{
    key = MakeKey(name);
    int32_t type = 0;
    // Without an emitter the system is a point that never emits.
    InitEmitter(PARTICLE_EMITTER_POINT);
    // InitEmitter has just restored emitting to 1, so it must be cleared after that call. When the
    // file has both a type and an emitter child, the second InitEmitter below turns it back on.
    params.emitter.emitting = 0;
    if (root.GetInt(PsKey("emitter_type"), type) && root.HasChildByName("emitter"))
    {
        // The type has to be set before ReadEmitter, which picks the shape keys by it and keeps
        // the shape defaults for keys that are absent.
        InitEmitter(type);
        ReadEmitter(root.GetChild(PsKey("emitter")));
    }
    ReadEffects(root);
    if (root.GetString(PsKey("texture"), textureName))
    {
        // The name is kept with backslashes even when there is no texture manager:
        // "Textures/x.dds" is stored as "Textures\x.dds". In that case texture is not assigned.
        PsSlashes(textureName);
        if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
            texture = textures->GetTexture(textureName);
    }
    ReadScalars(root);
    std::string spawn;
    // Lowering the name makes its key agree with the one made from the lower-cased name that is
    // passed to Read.
    if (root.GetString(PsKey("particle_spawn_system"), spawn))
        spawnKey = MakeKey(ToLower(spawn));
    // The flag mirrors whether spawnKey is set, with 0xffffffff standing for no spawn system. It
    // lives in params, so the copy taken by a running system carries it.
    params.flagsA = spawnKey != 0xffffffffu ? (params.flagsA | PARTICLE_A_SPAWN_SYSTEM)
                                            : (params.flagsA & ~uint32_t(PARTICLE_A_SPAWN_SYSTEM));
    // Cleared first so that a repeated read does not append to old links. Numbering starts at 0
    // and stops at the first missing number, with no upper limit.
    linkedKeys.clear();
    for (int n = 0;; ++n)
    {
        std::string linked;
        if (!root.GetString(PsKey(PsNumbered("linked_system_%d", n).c_str()), linked))
            break;
        linkedKeys.push_back(MakeKey(ToLower(linked)));
    }
    // Has to follow ReadScalars, since models are made only when particleType is 1.
    ReadMeshes(root);
}

// Resets the whole emitter, not just its shape, so anything read into it earlier is lost. An
// unlisted type is stored as given and keeps a shape of zeros.
void CParticleSystemData::InitEmitter(int32_t type)
{
    SParticleEmitter& e = params.emitter;
    e = SParticleEmitter{};
    e.type = type;
    switch (type)
    {
    case PARTICLE_EMITTER_BOX:
        e.shapeSize[0] = e.shapeSize[1] = e.shapeSize[2] = 5.0f;
        break;
    case PARTICLE_EMITTER_CYLINDER:
        // Slot 0 is the inner radius and stays 0, so the default cylinder is solid, with radius 10
        // and height 10.
        e.shapeSize[1] = e.shapeSize[2] = 10.0f;
        break;
    case PARTICLE_EMITTER_SPHERE:
        // Inner radius 0 and outer radius 10; the third slot has no use for a sphere.
        e.shapeSize[1] = 10.0f;
        break;
    default:
        break;
    }
}

void CParticleSystemData::ReadEmitter(const CPropertyContainer& c)
{
    SParticleEmitter& e = params.emitter;
    PsReadFloat(c, "velocity_yaw", e.yaw);
    PsReadFloat(c, "velocity_pitch", e.pitch);
    PsReadFloat(c, "velocity_yaw_spread", e.yawSpread);
    PsReadFloat(c, "velocity_pitch_spread", e.pitchSpread);
    PsReadFloat(c, "velocity", e.speed);
    PsReadFloat(c, "velocity_spread", e.speedSpread);
    PsReadVector(c, "angular_velocity_spread_x", "angular_velocity_spread_y", "angular_velocity_spread_z",
                 e.spinSpread);
    PsReadVector(c, "angular_velocity_x", "angular_velocity_y", "angular_velocity_z", e.spin);
    PsReadVector(c, "offset_x", "offset_y", "offset_z", e.offset);
    PsReadVector(c, "rotation_x", "rotation_y", "rotation_z", e.rotation);
    PsReadVector(c, "rotation_spread_x", "rotation_spread_y", "rotation_spread_z", e.rotationSpread);
    float rate = 0.0f;
    // The file gives particles per second, the emitter keeps seconds per particle: a rate of 20
    // becomes 0.05. Without the key the interval stays at 1/30.
    if (c.GetFloat(PsKey("particle_rate"), rate))
        e.interval = 1.0f / rate;
    PsReadFloat(c, "start_delay", e.startDelay);
    PsReadFloat(c, "start_delay_spread", e.startDelaySpread);
    // The same three slots take different keys for each shape: "height" goes to slot 1 of a box
    // but to slot 2 of a cylinder.
    switch (e.type)
    {
    case PARTICLE_EMITTER_BOX:
        PsReadFloat(c, "width", e.shapeSize[0]);
        PsReadFloat(c, "height", e.shapeSize[1]);
        PsReadFloat(c, "depth", e.shapeSize[2]);
        break;
    case PARTICLE_EMITTER_CYLINDER:
        PsReadFloat(c, "min_radius", e.shapeSize[0]);
        PsReadFloat(c, "max_radius", e.shapeSize[1]);
        PsReadFloat(c, "height", e.shapeSize[2]);
        break;
    case PARTICLE_EMITTER_SPHERE:
        PsReadFloat(c, "min_radius", e.shapeSize[0]);
        PsReadFloat(c, "max_radius", e.shapeSize[1]);
        break;
    default:
        break;
    }
}

void CParticleSystemData::SetEffectKind(SParticleEffect& effect, const std::string& className, int32_t index)
{
    // A class name that is not in the table leaves the kind at NONE. The record still keeps its
    // place, so slot equals its index in effects.
    effect.kind = PARTICLE_EFFECT_NONE;
    effect.slot = index;
    for (const SEffectClass& entry : kEffectClasses)
        if (className == entry.name)
        {
            effect.kind = entry.kind;
            SetParticleEffectDefaults(effect, entry.kind);
        }
}

// Expects SetEffectKind to have run on the record, because the kind selects the keys and tells how
// each parameter is stored.
void CParticleSystemData::ReadEffect(SParticleEffect& effect, const CPropertyContainer& c)
{
    if (effect.kind >= 0 && effect.kind < 8)
    {
        // Rows follow the enum values, and a key's column is also its index in parameters: "fps"
        // is column 3 of the animation row and goes to parameters[3] as a float. Unused columns
        // are null and end the loop.
        const char* const* keys = kEffectKeys[effect.kind];
        for (int i = 0; i < 6 && keys[i]; ++i)
        {
            if (effect.kind == PARTICLE_EFFECT_ANIMATION && i < 3)
            {
                // Begin frame, end frame and loop are written through the integer member of the
                // parameter; reading them as floats would store a different bit pattern.
                int32_t value = 0;
                if (c.GetInt(PsKey(keys[i]), value))
                    effect.parameters[i].u = static_cast<uint32_t>(value);
            }
            else
                PsReadFloat(c, keys[i], effect.parameters[i].f);
        }
    }
    // Times are read for a record of kind NONE too.
    PsReadFloat(c, "start_time", effect.startTime);
    PsReadFloat(c, "end_time", effect.endTime);
}

void CParticleSystemData::ReadEffects(const CPropertyContainer& root)
{
    std::vector<std::string> names;
    const int direct = PsCountRun(root, "effect_%d", kMaxEffects);
    for (int n = 0; n < direct; ++n)
        names.push_back(PsNumbered("effect_%d", n));
    // The visual_ and physical_ names are tried only when there is no effect_0; a file with both
    // forms has the latter two ignored.
    if (direct == 0)
    {
        const int visual = PsCountRun(root, "visual_effect_%d", kMaxEffects);
        // Both runs share the limit of 32: with 30 visual effects, at most two physical ones are
        // taken. Visual ones come first in the list.
        const int physical = PsCountRun(root, "physical_effect_%d", kMaxEffects - visual);
        for (int n = 0; n < visual; ++n)
            names.push_back(PsNumbered("visual_effect_%d", n));
        for (int n = 0; n < physical; ++n)
            names.push_back(PsNumbered("physical_effect_%d", n));
    }
    // Sized in one go before filling, so the records do not move while references to them are in
    // use.
    effects.assign(names.size(), SParticleEffect{});
    for (size_t i = 0; i < names.size(); ++i)
    {
        const CPropertyContainer& child = root.GetChild(PsKey(names[i].c_str()));
        std::string className;
        child.GetString(PsKey("_class"), className);
        // The kind and its defaults come first, then ReadEffect overwrites them with what the file
        // holds.
        SetEffectKind(effects[i], className, int32_t(i));
        ReadEffect(effects[i], child);
    }
    params.effectCount = int16_t(effects.size());
    // Points into the vector's own storage, so effects must not grow or be reassigned without
    // setting this pointer again.
    params.effects = effects.empty() ? nullptr : effects.data();
}

void CParticleSystemData::ReadScalars(const CPropertyContainer& root)
{
    int32_t value = 0;
    if (root.GetInt(PsKey("anim_x"), value))
        framesAcross = int16_t(value);
    if (root.GetInt(PsKey("anim_y"), value))
        framesDown = int16_t(value);
    PsReadFloat(root, "particle_lifetime", params.particleLifetime);
    PsReadFloat(root, "particle_lifetime_spread", params.particleLifetimeSpread);
    PsReadFloat(root, "system_lifetime", params.systemLifetime);
    // The four flags read with true look at bit 0 of the stored integer; the later ones accept any
    // value other than 0.
    PsReadFlag(root, "emissive", flagsB, PARTICLE_B_EMISSIVE, true);
    PsReadFlag(root, "additive_blend", flagsB, PARTICLE_B_ADDITIVE, true);
    PsReadFlag(root, "play_above_water", params.flagsA, PARTICLE_A_ABOVE_WATER, true);
    PsReadFlag(root, "play_under_water", params.flagsA, PARTICLE_A_UNDER_WATER, true);
    PsReadFlag(root, "lock_horizontal", flagsB, PARTICLE_B_LOCK_HORIZONTAL, false);
    PsReadFlag(root, "lock_xy", flagsB, PARTICLE_B_LOCK_XY, false);
    PsReadFlag(root, "lock_yz", flagsB, PARTICLE_B_LOCK_YZ, false);
    PsReadFlag(root, "rotate_to_velocity", flagsB, PARTICLE_B_ROTATE_TO_VELOCITY, false);
    PsReadFlag(root, "velocity_in_local_space", params.flagsA, PARTICLE_A_VELOCITY_LOCAL, false);
    PsReadFlag(root, "distortion", flagsB, PARTICLE_B_DISTORTION, false);
    PsReadFlag(root, "soft_particles", flagsB, PARTICLE_B_SOFT, false);
    PsReadFlag(root, "alpha_tested", flagsB, PARTICLE_B_ALPHA_TESTED, false);
    PsReadFloat(root, "soft_particle_fade", softParticleFade);
    PsReadFloat(root, "distortion_factor", distortionFactor);
    PsReadFloat(root, "draw_distance", params.drawDistance);
    PsReadFloat(root, "start_distance", startDistance);
    PsReadFloat(root, "fade_length_near", fadeLengthNear);

    // Unlike the other scalars, an absent key writes 128 here instead of keeping the present
    // value. Only the low eight bits of a stored number are kept.
    renderingPriority = root.GetInt(PsKey("rendering_priority"), value) ? uint8_t(value & 0xff) : 128;
    if (root.GetInt(PsKey("particle_type"), value))
        particleType = uint8_t(value & 0xff);
    if (root.GetInt(PsKey("inherit_velocity"), value))
        params.inheritVelocity = int16_t(value & 0xffff);
    if (root.GetInt(PsKey("particles"), value))
    {
        // A count past 32767 would wrap negative in 16 bits.
        if (value >= 0 && value <= 32767)
            params.maxParticles = int16_t(value);
        else
            DebugPrintf("CParticleSystemData: %d particles out of range, keeping %d\n", value,
                        int(params.maxParticles));
    }

    PsReadFloat(root, "initial_particle_size", params.initialSize);
    PsReadFloat(root, "initial_particle_size_spread", params.initialSizeSpread);
    float f = 0.0f;
    // Replaces the whole rotation that ReadEmitter may have stored: x and y become 0 and only z
    // takes the value.
    if (root.GetFloat(PsKey("initial_particle_rotation"), f))
        params.emitter.rotation = CVector3f(0.0f, 0.0f, f);
    if (root.GetFloat(PsKey("initial_particle_rotation_spread"), f))
        params.emitter.rotationSpread = CVector3f(0.0f, 0.0f, f);
    // Whole frame numbers; the clamp keeps the conversion defined.
    const auto wholeFrame = [](float v) { return float(int16_t(std::clamp(v, -32768.0f, 32767.0f))); };
    // The conversion cuts towards zero, so 3.7 gives frame 3, and 40000 is first limited to 32767.
    if (root.GetFloat(PsKey("initial_particle_animation"), f))
        params.initialFrame = wholeFrame(f);
    if (root.GetFloat(PsKey("initial_particle_animation_spread"), f))
        params.initialFrameSpread = wholeFrame(f);

    const std::pair<const char*, float*> colours[] = {
        {"initial_particle_red", &params.initialRed},
        {"initial_particle_green", &params.initialGreen},
        {"initial_particle_blue", &params.initialBlue},
        {"initial_particle_opacity", &params.initialOpacity},
        {"initial_particle_emissive", &params.initialEmissive},
    };
    // Colour, opacity and emissive are held to 0..1 on reading; a stored 1.5 becomes 1.
    for (const auto& [name, out] : colours)
        if (root.GetFloat(PsKey(name), f))
            *out = PsClamp01(f);

    PsReadFloat(root, "min_stretch", minStretch);
    PsReadFloat(root, "max_stretch", maxStretch);
    PsReadFloat(root, "stretch_factor", stretchFactor);
    PsReadFloat(root, "saturation", saturation);
    PsReadFloat(root, "saturation_spread", saturationSpread);
}

void CParticleSystemData::ReadMeshes(const CPropertyContainer& root)
{
    meshCount = 0;
    for (int slot = 1; slot <= kMeshSlots; ++slot)
    {
        std::string mesh;
        std::string physics;
        // The first slot has no number in its key: the names run "mesh", "mesh_2" up to "mesh_8",
        // and "mesh_1" is never looked up.
        const std::string meshKey = slot == 1 ? "mesh" : PsNumbered("mesh_%d", slot);
        const std::string physicsKey = slot == 1 ? "physics" : PsNumbered("physics_%d", slot);
        root.GetString(PsKey(meshKey.c_str()), mesh);
        root.GetString(PsKey(physicsKey.c_str()), physics);
        PsSlashes(mesh);
        PsSlashes(physics);
        // Skipped slots leave no hole. With only "mesh" and "mesh_3" present, the models sit at
        // indices 0 and 1 and meshCount is 2, so an index does not tell the slot.
        if (particleType != 1 || mesh.empty())
            continue;
        // The model is deactivated straight after it is built, before it is put in the list.
        auto model = std::make_unique<CParticleModel>(mesh, physics, CMatrix4f());
        model->Deactivate();
        meshModels[meshCount++] = std::move(model);
    }
}
} // namespace NParticleSystem
