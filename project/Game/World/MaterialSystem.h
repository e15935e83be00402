#pragma once
#include "Base/PropertyContainerFwd.h"
#include "GameSystem/World/GameMaterial.h"
#include "Physics/PhysicsSystem.h"

#include <cstdint>
#include <vector>

// The world's surface materials, read from the game material file and
// served to the physics layer. Read-only once loaded, so the physics step
// may query it from its own thread.
class CMaterialSystem : public CPhysicsSystem::IPfxMaterialManager
{
public:
    // Queries mask the index to this many entries.
    static constexpr uint32_t kIndexMask = 31;
    static constexpr int32_t kMaxUid = int32_t(kIndexMask);

    CMaterialSystem() = default;
    // The file's container: one child per material, placed by its "uid".
    explicit CMaterialSystem(const CPropertyContainer& file) { Load(file); }

    // Replaces the table. Children without a non-negative "uid" are skipped;
    // a uid above kMaxUid is refused with a report (a query could never reach
    // it, and the table is sized by the highest uid).
    void Load(const CPropertyContainer& file);

    // The material at index & 31, or the default one outside the table.
    // (GetMaterial is the physics layer's name for the physics view.)
    const SGameMaterial& GetGameMaterial(uint32_t index) const;
    const SPfxMaterial& GetPfxMaterial(uint32_t index) const { return GetGameMaterial(index).pfx; }
    // The game material of the terrain under the position; -1 without terrain.
    int32_t GetMaterialIdAt(const CVector3f& position) const;

    size_t GetMaterialCount() const { return m_materials.size(); }
    const SGameMaterial& GetDefaultMaterial() const { return m_default; }

    // IPfxMaterialManager
    const SPfxMaterial& GetMaterial(uint32_t id) const override { return GetPfxMaterial(id); }
    int32_t GetMaterialAt(const CVector3f& position) const override { return GetMaterialIdAt(position); }

private:
    SGameMaterial m_default;
    std::vector<SGameMaterial> m_materials;
};
