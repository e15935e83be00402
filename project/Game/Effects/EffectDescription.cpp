/*
 * Builds an effect description out of a property tree: its settings, its components with their
 * variations, and the interaction matrix. Components sit in a vector whose index is their uid, so
 * GetComponent is a plain lookup, and gaps hold null. Read fills the three parts in turn, and
 * ReadComponents uses the factory here to turn a type number into the matching class. A faulty
 * component is logged and skipped without failing the whole read.
 */
#include "Game/Effects/EffectDescription.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/AreaDamageComponent.h"
#include "Game/Effects/CameraShakeComponent.h"
#include "Game/Effects/DecalComponent.h"
#include "Game/Effects/EffectComponent.h"
#include "Game/Effects/ForcePulseComponent.h"
#include "Game/Effects/HapticsRumbleComponent.h"
#include "Game/Effects/InertComponents.h"
#include "Game/Effects/LightSourceComponent.h"
#include "Game/Effects/ParticleComponent.h"
#include "Game/Effects/SoundComponent.h"
#include "Game/Effects/SoundPostEffectComponent.h"

namespace
{
uint32_t DescriptionKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

// Needs a case for each type below EFFECT_COMPONENT_TYPE_COUNT: ReadComponents checks that range
// and then uses the result without a null check.
std::shared_ptr<CEffectComponentDescription> CreateEffectComponentDescription(int32_t type, int32_t uid)
{
    switch (type)
    {
    case EFFECT_COMPONENT_SOUND:
        return std::make_shared<CECD_Sound>(uid);
    case EFFECT_COMPONENT_VISUAL_PARTICLE_SYSTEM:
        return std::make_shared<CECD_VisualParticleSystem>(uid);
    case EFFECT_COMPONENT_VISUAL_POST_EFFECT:
        return std::make_shared<CECD_VisualPostEffect>(uid);
    case EFFECT_COMPONENT_VISUAL_DECAL:
        return std::make_shared<CECD_VisualDecal>(uid);
    case EFFECT_COMPONENT_PHYSICAL_FORCE_PULSE:
        return std::make_shared<CECD_PhysicalForcePulse>(uid);
    case EFFECT_COMPONENT_HAPTICS_RUMBLE:
        return std::make_shared<CECD_HapticsRumble>(uid);
    case EFFECT_COMPONENT_IN_GAME_CUT_SCENE:
        return std::make_shared<CECD_InGameCutScene>(uid);
    case EFFECT_COMPONENT_LIGHT_SOURCE:
        return std::make_shared<CECD_LightSource>(uid);
    case EFFECT_COMPONENT_CAMERA_SHAKE:
        return std::make_shared<CECD_CameraShake>(uid);
    case EFFECT_COMPONENT_SOUND_POST_EFFECT:
        return std::make_shared<CECD_SoundPostEffect>(uid);
    case EFFECT_COMPONENT_AREA_DAMAGE:
        return std::make_shared<CECD_AreaDamage>(uid);
    default:
        return nullptr;
    }
}

CEffectDescription::~CEffectDescription() = default;

// Fails only when the root child is missing or of another kind. The three sections are optional,
// and the matrix is not checked against the components, so it may name a uid that GetComponent
// answers with null.
bool CEffectDescription::Read(const CPropertyContainer& root)
{
    const uint32_t rootKey = DescriptionKey("zvk_effect");
    if (root.GetEntryKind(rootKey) != CPropertyContainer::kEntryChild)
        return false;
    const CPropertyContainer& effect = root.GetChild(rootKey);
    const uint32_t settingsKey = DescriptionKey("settings");
    if (effect.GetEntryKind(settingsKey) == CPropertyContainer::kEntryChild)
        ReadSettings(effect.GetChild(settingsKey));
    const uint32_t componentsKey = DescriptionKey("effect_components");
    if (effect.GetEntryKind(componentsKey) == CPropertyContainer::kEntryChild)
        ReadComponents(effect.GetChild(componentsKey));
    const uint32_t matrixKey = DescriptionKey("interaction_matrix");
    if (effect.GetEntryKind(matrixKey) == CPropertyContainer::kEntryChild)
        m_matrix.Read(effect.GetChild(matrixKey));
    return true;
}

void CEffectDescription::ReadSettings(const CPropertyContainer& settings)
{
    settings.GetInt(DescriptionKey("priority"), m_priority);
    settings.GetInt(DescriptionKey("max_instances"), m_maxInstances);
    settings.GetFloat(DescriptionKey("hold"), m_hold);
    settings.GetFloat(DescriptionKey("max_delta_input"), m_maxDeltaInput);
    int32_t looping = 0;
    settings.GetInt(DescriptionKey("looping"), looping);
    // Stored as an integer in the tree: any value but 0 loops, so 2 or -1 does too.
    m_looping = looping != 0;
}

void CEffectDescription::ReadComponents(const CPropertyContainer& components)
{
    // A first size that fits uids numbered from 0 without gaps. With uids 0, 1 and 5 it starts at
    // 3 slots and grows to 6 below, leaving slots 2 to 4 null.
    m_components.resize(components.CountChildren());
    const uint32_t uidKey = DescriptionKey("uid");
    const uint32_t typeKey = DescriptionKey("type");
    const uint32_t variationsKey = DescriptionKey("variations");
    for (auto entry = components.FirstChild(); entry != components.End(); entry = components.NextChild(entry))
    {
        const CPropertyContainer& node = components.ChildAt(entry);
        int32_t uid = -1;
        // The uid becomes a vector index, so a negative one must not get through, and the upper
        // bound limits how far one entry can grow the vector.
        if (!node.GetInt(uidKey, uid) || uid < 0 || uid > kMaxComponentUid)
        {
            DebugPrintf("CEffectDescription: effect %d: a component without a uid in 0..%d is skipped\n",
                        m_uid, kMaxComponentUid);
            continue;
        }
        // Grown before the type and variations are checked, so a component skipped further down
        // can leave a null slot behind.
        if (m_components.size() < size_t(uid) + 1)
            m_components.resize(size_t(uid) + 1);
        int32_t type = -1;
        if (!node.GetInt(typeKey, type) || type < 0 || type >= EFFECT_COMPONENT_TYPE_COUNT)
        {
            DebugPrintf("CEffectDescription: effect %d: component %d has no type in 0..10 and is skipped\n",
                        m_uid, uid);
            continue;
        }
        // An empty variations child passes this test: the component is kept, and variations asked
        // of it later get default values.
        if (node.GetEntryKind(variationsKey) != CPropertyContainer::kEntryChild)
        {
            DebugPrintf("CEffectDescription: effect %d: component %d has no variations and is dropped\n",
                        m_uid, uid);
            continue;
        }
        std::shared_ptr<CEffectComponentDescription> component = CreateEffectComponentDescription(type, uid);
        const CPropertyContainer& variations = node.GetChild(variationsKey);
        for (auto variation = variations.FirstChild(); variation != variations.End();
             variation = variations.NextChild(variation))
        {
            const CPropertyContainer& record = variations.ChildAt(variation);
            int32_t variationUid = 0;
            // A variation without a uid is passed over without a log line, since nothing could
            // select it.
            if (record.GetInt(uidKey, variationUid))
                component->ReadVariation(variationUid, record);
        }
        // When two entries carry the same uid, the later one replaces the earlier whole; their
        // variations are not merged.
        m_components[size_t(uid)] = std::move(component);
    }
}

// Null for a uid that is negative, past the end or in a gap. The pointer is not owning: it holds
// while the description keeps that component in its slot.
CEffectComponentDescription* CEffectDescription::GetComponent(int32_t uid) const
{
    if (uid < 0 || size_t(uid) >= m_components.size())
        return nullptr;
    return m_components[size_t(uid)].get();
}

// Puts a ready-made component in the slot of its own uid, replacing what was there. The component
// is shared, not copied. Null or a uid outside the range that ReadComponents accepts is ignored
// silently.
void CEffectDescription::SetComponent(const std::shared_ptr<CEffectComponentDescription>& component)
{
    if (!component || component->GetUid() < 0 || component->GetUid() > kMaxComponentUid)
        return;
    const size_t slot = size_t(component->GetUid());
    if (m_components.size() <= slot)
        m_components.resize(slot + 1);
    m_components[slot] = component;
}
