#include "Game/Effects/AreaDamageComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectWorldObjects.h"

namespace
{
uint32_t AreaKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool ReadAreaFlag(const CPropertyContainer& node, const char* name)
{
    int32_t value = 0;
    node.GetInt(AreaKey(name), value);
    return value != 0;
}
} // namespace

bool SAreaDamageVariation::Read(const CPropertyContainer& node)
{
    node.GetFloat(AreaKey("radius"), radius);
    node.GetFloat(AreaKey("min_damage"), minDamage);
    node.GetFloat(AreaKey("max_damage"), maxDamage);
    node.GetFloat(AreaKey("interval"), interval);
    node.GetInt(AreaKey("faction"), faction);
    node.GetInt(AreaKey("damage_type"), damageType);
    damagePlayer = ReadAreaFlag(node, "damage_player");
    damageNpc = ReadAreaFlag(node, "damage_npc");
    damageVehicle = ReadAreaFlag(node, "damage_vehicle");
    damageSros = ReadAreaFlag(node, "damage_sros");
    return true;
}

float SAreaDamageVariation::GetRate() const { return interval != 0.0f ? 1.0f / interval : 0.0f; }

CECI_AreaDamage::CECI_AreaDamage(const SAreaDamageVariation& variation)
    : CEffectComponentInstance(EFFECT_COMPONENT_AREA_DAMAGE), m_variation(variation)
{
}

CECI_AreaDamage::~CECI_AreaDamage() { ReleaseDamage(); }

bool CECI_AreaDamage::Start()
{
    ReleaseDamage();
    const auto* effect = GetEffect();
    m_damage = GetGameEffectWorldObjects().StartAreaDamage(m_variation, effect ? &effect->GetTransform() : nullptr);
    return true;
}

void CECI_AreaDamage::Signal(int32_t signal)
{
    (void)signal;
    ReleaseDamage();
}

void CECI_AreaDamage::SetTransform()
{
    if (m_damage && GetEffect())
        GetGameEffectWorldObjects().MoveAreaDamage(*m_damage, GetEffect()->GetTransform());
}

void CECI_AreaDamage::ReleaseDamage()
{
    if (!m_damage)
        return;
    GetGameEffectWorldObjects().StopAreaDamage(m_damage);
    m_damage.reset();
}
