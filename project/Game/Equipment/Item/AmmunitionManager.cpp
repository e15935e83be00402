#include "Game/Equipment/Item/AmmunitionManager.h"

#include "Base/PropertyContainer.h"

namespace
{
constexpr float kSpreadDegreesToRadians = 0.017453293f;

void ReadAmmoFloat(const CPropertyContainer& settings, const char* key, float& value)
{
    settings.GetFloat(CPropertyContainer::MakeKey(key), value);
}

void ReadAmmoInt(const CPropertyContainer& settings, const char* key, int32_t& value)
{
    settings.GetInt(CPropertyContainer::MakeKey(key), value);
}

SAmmunitionType ReadAmmunitionType(const CPropertyContainer& settings)
{
    SAmmunitionType type;
    ReadAmmoInt(settings, "type_id", type.typeId);
    ReadAmmoFloat(settings, "gravity", type.gravity);
    ReadAmmoFloat(settings, "wind_falloff", type.windFalloff);
    ReadAmmoFloat(settings, "velocity_falloff", type.velocityFalloff);
    ReadAmmoFloat(settings, "penetration", type.penetration);
    ReadAmmoFloat(settings, "ammo_velocity", type.muzzleVelocity);
    ReadAmmoFloat(settings, "ammo_velocity_random", type.velocityRandom);
    ReadAmmoFloat(settings, "max_bullet_spread", type.maxSpread);
    type.maxSpread *= kSpreadDegreesToRadians;
    ReadAmmoFloat(settings, "ammo_max_range", type.maxRange);
    ReadAmmoFloat(settings, "penetration_loss_per_organ_hit", type.penetrationLossPerOrgan);
    ReadAmmoFloat(settings, "wounding_per_velocity", type.woundingPerVelocity);
    ReadAmmoFloat(settings, "wounding_constant", type.woundingConstant);
    ReadAmmoInt(settings, "bulletspershot", type.projectilesPerShot);
    ReadAmmoInt(settings, "bullet_fire_effect_id", type.fireEffectId);
    ReadAmmoInt(settings, "bullet_impact_effect_id", type.impactEffectId);
    ReadAmmoFloat(settings, "constant_dps", type.constantDps);
    ReadAmmoInt(settings, "ammo_class", type.projectileClass);
    settings.GetString(CPropertyContainer::MakeKey("model"), type.model);
    settings.GetString(CPropertyContainer::MakeKey("used_model"), type.usedModel);
    return type;
}
} // namespace

size_t CAmmunitionManager::FindType(int32_t key) const
{
    for (size_t index = 0; index < m_types.size(); ++index)
    {
        if (m_types[index].first == key)
            return index;
    }
    return m_types.size();
}

size_t CAmmunitionManager::AddAmmunitionType(int32_t key, const CPropertyContainer& settings)
{
    const size_t found = FindType(key);
    if (found != m_types.size())
        return found;
    SAmmunitionType type = ReadAmmunitionType(settings);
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
