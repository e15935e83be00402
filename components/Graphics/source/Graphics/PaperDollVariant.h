#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NPaperDoll
{
struct SSpecifiedMaterialLayer
{
    std::string materialLayerName;
    int32_t weight = 1;
    int32_t quilmId = 0;
};

struct SSpecifiedProp
{
    std::string propName;
    int32_t weight = 1;
};

// The allowed choices of a character variant draw, by texture and by prop
// category, and an optional uniform scale of the whole body.
struct SPaperDollVariant
{
    std::string name;
    // 0 when read; the population code sets it before a spawn.
    float uniformScale = 0.0f;
    std::vector<std::pair<std::string, std::vector<SSpecifiedMaterialLayer>>> baseMaterials;
    std::vector<std::pair<std::string, std::vector<SSpecifiedProp>>> props;
};

// Fills the record from one child of the paper-doll list.
void ReadPaperDollVariant(const CPropertyContainer& container, SPaperDollVariant& out);
} // namespace NPaperDoll
