#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// What a play request says about where an effect happens: kind 0 with a
// non-zero value in water, kind 1 on the surface material of that uid.
struct SEffectInteractionKey
{
    static constexpr int32_t kWater = 0;
    static constexpr int32_t kMaterial = 1;

    int32_t kind = kWater;
    int32_t value = 0;
};

// Which variation of which component plays: the default pairs, pairs that
// win in water, and nested matrices by surface material.
class CEffectInteractionMatrix
{
public:
    // Component uid -> variation uid.
    using Pairs = std::map<int32_t, int32_t>;

    // The "default_item", "water_item" and "material_interactions" of node;
    // pairs already read stay unless the node replaces them.
    void Read(const CPropertyContainer& node);
    // keys is a working copy: a material that matches is taken out of it
    // before its nested matrix resolves the rest.
    void Resolve(std::vector<SEffectInteractionKey>& keys, Pairs& result) const;

    const Pairs& GetDefaultPairs() const { return m_default; }
    const Pairs* GetWaterPairs() const { return m_water.get(); }
    const CEffectInteractionMatrix* GetMaterialMatrix(int32_t material) const;

private:
    // Nesting deeper than this is refused: a hostile file could otherwise
    // exhaust the stack.
    static constexpr int kMaxDepth = 32;

    void Read(const CPropertyContainer& node, int depth);

    Pairs m_default;
    std::shared_ptr<Pairs> m_water;
    std::shared_ptr<std::map<int32_t, CEffectInteractionMatrix>> m_materials;
};
