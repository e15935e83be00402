#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One kind of ammunition, read from an ammunition item's settings.
struct SAmmunitionType
{
    int32_t typeId = -1;
    float gravity = 0.0f;
    float windFalloff = 0.0f;
    float velocityFalloff = 0.0f;
    float penetration = 0.0f;
    float muzzleVelocity = 0.0f;
    float velocityRandom = 0.0f;
    // Radians; the settings give degrees.
    float maxSpread = 0.0f;
    float maxRange = 0.0f;
    float penetrationLossPerOrgan = 0.0f;
    float woundingPerVelocity = 0.0f;
    float woundingConstant = 0.0f;
    int32_t projectilesPerShot = 1;
    int32_t fireEffectId = 10;
    int32_t impactEffectId = 2;
    float constantDps = 0.0f;
    // 1 bullet, 2 arrow, anything else no projectile.
    int32_t projectileClass = 1;
    std::string model;
    std::string usedModel;
};

// What the online service replaces in a type registered after it.
struct SAmmunitionOverride
{
    int32_t key = 0;
    float velocityFalloff = 0.0f;
    float penetration = 0.0f;
    float woundingPerVelocity = 0.0f;
};

// Steps the projectiles in flight and keeps the table of ammunition types,
// keyed by the class id of the item that registered each.
class CAmmunitionManager : public IAppSystem, public CSingle<CAmmunitionManager>
{
public:
    const char* GetName() const override { return "CAmmunitionManager"; }

    // The index of the key's type; an existing key keeps its first record.
    size_t AddAmmunitionType(int32_t key, const CPropertyContainer& settings);
    void SetServiceOverride(const SAmmunitionOverride& values);
    // The number of types when the key is unknown.
    size_t FindType(int32_t key) const;
    size_t GetTypeCount() const { return m_types.size(); }
    const SAmmunitionType& GetType(size_t index) const { return m_types[index].second; }

private:
    std::vector<std::pair<int32_t, SAmmunitionType>> m_types;
    std::vector<SAmmunitionOverride> m_overrides;
};
