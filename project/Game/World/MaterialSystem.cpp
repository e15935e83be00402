/*
 * Keeps the game's materials in a table indexed by uid and answers lookups by index or by world
 * position. Load gathers the records of a property file by uid, then rebuilds the table from them.
 * GetMaterialIdAt takes an id from the terrain, and GetGameMaterial turns an index into a
 * material, with a default for those past the end.
 */
#include "Game/World/MaterialSystem.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "System/Landscape/TerrainMap.h"

#include <map>

namespace
{
uint32_t MaterialKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Leaves the colour as it was when the key is missing, which lets records of one uid be merged.
void ReadColor(const CPropertyContainer& node, const char* name, CColor4f& color)
{
    CVector4f value;
    if (node.GetVec4(MaterialKey(name), value))
        color = CColor4f(value.x, value.y, value.z, value.w);
}

// A later record of the same uid overwrites only the keys it has.
void ReadMaterialFields(const CPropertyContainer& node, SGameMaterial& material)
{
    node.GetString(MaterialKey("name"), material.name);
    node.GetFloat(MaterialKey("density"), material.density);
    node.GetFloat(MaterialKey("damping"), material.damping);
    node.GetFloat(MaterialKey("transparency"), material.transparency);
    node.GetFloat(MaterialKey("conductivity_heat"), material.conductivityHeat);
    node.GetFloat(MaterialKey("conductivity_electricity"), material.conductivityElectricity);
    ReadColor(node, "dirt_color_factor", material.dirtColorFactor);
    node.GetFloat(MaterialKey("dirt_opacity"), material.dirtOpacity);
    node.GetFloat(MaterialKey("dirt_height"), material.dirtHeight);
    ReadColor(node, "skidmark_color", material.skidmarkColor);
    node.GetFloat(MaterialKey("bullet_collide_factor"), material.bulletCollideFactor);
    node.GetFloat(MaterialKey("play_effect_factor"), material.playEffectFactor);
    node.GetFloat(MaterialKey("ricochet_angle"), material.ricochetAngle);
    node.GetBool(MaterialKey("inflict_dmg_when_pass"), material.inflictDamageWhenPass);
    node.GetBool(MaterialKey("use_hitmap_lookup"), material.useHitmapLookup);
    node.GetFloat(MaterialKey("friction"), material.pfx.friction);
    node.GetFloat(MaterialKey("elasticity"), material.pfx.restitution);
}
} // namespace

void CMaterialSystem::Load(const CPropertyContainer& file)
{
    std::map<int32_t, SGameMaterial> records;
    for (auto child = file.FirstChild(); child != file.End(); child = file.NextChild(child))
    {
        const CPropertyContainer& node = file.ChildAt(child);
        int32_t uid = -1;
        // The uid becomes a table index, so records without one or with a negative one are
        // skipped.
        if (!node.GetInt(MaterialKey("uid"), uid) || uid < 0)
            continue;
        // Bounds the table, whose size follows the largest uid.
        if (uid > kMaxUid)
        {
            DebugPrintf("CMaterialSystem: material uid %d refused (at most %d)\n", uid, kMaxUid);
            continue;
        }
        // Finds the earlier record of this uid or creates one, so duplicates merge in file order.
        SGameMaterial& material = records[uid];
        material.uid = uid;
        ReadMaterialFields(node, material);
    }
    // Happens even when the file holds no usable record, so old materials do not survive.
    // References from GetGameMaterial must not be kept across a Load.
    m_materials.clear();
    if (records.empty())
        return;
    // The map is sorted, so its last key is the largest uid. Uids 2 and 5 give 6 slots, and 0, 1,
    // 3 and 4 hold default-built materials.
    m_materials.resize(size_t(records.rbegin()->first) + 1);
    for (auto& [uid, material] : records)
        m_materials[size_t(uid)] = std::move(material);
}

const SGameMaterial& CMaterialSystem::GetGameMaterial(uint32_t index) const
{
    // Bits outside the mask are ignored.
    const size_t masked = index & kIndexMask;
    return masked < m_materials.size() ? m_materials[masked] : m_default;
}

// Returns -1 when there is no terrain map or no material at the position.
int32_t CMaterialSystem::GetMaterialIdAt(const CVector3f& position) const
{
    if (!CTerrainMap::GetInstance())
        return -1;
    const STerrainMaterial* material = GetTerrainMaterial(position);
    return material ? material->gameMaterial : -1;
}
