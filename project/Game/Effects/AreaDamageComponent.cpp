#include "Game/Effects/AreaDamageComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/World/Physics/AreaDamage.h"
#include "Game/World/WorldInterface.h"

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
    m_damage = std::make_shared<CAreaDamage>();
    m_damage->SetSelfPointer(m_damage);
    SetTransform();
    m_damage->SetDamage(m_variation.minDamage, m_variation.maxDamage);
    m_damage->SetRate(m_variation.GetRate());
    m_damage->SetFaction(m_variation.faction);
    m_damage->SetDamageType(m_variation.damageType);
    m_damage->SetRadius(m_variation.radius);
    m_damage->SetTargetClasses(uint8_t((m_variation.damagePlayer ? 1 : 0) | (m_variation.damageNpc ? 2 : 0) |
                                       (m_variation.damageVehicle ? 4 : 0) |
                                       (m_variation.damageSros ? 8 : 0)));
    m_damage->PostLoad();
    m_damage->SetEnabled(true);
    if (IGameWorld* world = IGameWorld::GetInstance())
        world->AddToUpdateList(m_damage);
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
        m_damage->SetTransform(GetEffect()->GetTransform());
}

void CECI_AreaDamage::ReleaseDamage()
{
    if (!m_damage)
        return;
    if (IGameWorld* world = IGameWorld::GetInstance())
        world->RemoveFromUpdateList(m_damage);
    m_damage.reset();
}
