/*
 * Reads which variation of which component an effect plays, and picks the pairs that fit the keys
 * of a play request. Reading fills default pairs, water pairs and nested matrices of the same
 * type, so reading and resolving both recurse. Resolving writes into one shared result from
 * general to specific: the defaults first, then either the water pairs or one material's nested
 * matrix, each overwriting the components it names and leaving the others.
 */
#include "Game/Effects/EffectInteraction.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace
{
uint32_t InteractionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A leading decimal integer; text that is not one reads as 0.
int32_t LeadingInteger(const char* first, const char* last)
{
    // from_chars skips no leading blanks and takes no plus sign, and a number too large for
    // int32_t also gives 0. Text after the digits is ignored, so "12ab" reads as 12.
    int32_t value = 0;
    if (std::from_chars(first, last, value).ec != std::errc())
        return 0;
    return value;
}

// Every string value "A:B" of node into pairs (later ones win).
void ReadPairs(const CPropertyContainer& node, CEffectInteractionMatrix::Pairs& pairs)
{
    for (auto entry = node.FirstValue(); entry != node.End(); entry = node.NextValue(entry))
    {
        std::string text;
        if (!node.ValueAt(entry).GetString(text))
        {
            DebugPrintf("CEffectInteractionMatrix: a pair that is not a string is ignored\n");
            continue;
        }
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
        {
            DebugPrintf("CEffectInteractionMatrix: pair \"%s\" has no ':' and is ignored\n", text.c_str());
            continue;
        }
        const char* begin = text.data();
        // The first colon splits the text: "3:7" sets component 3 to variation 7, and "3:" sets it
        // to 0.
        const int32_t component = LeadingInteger(begin, begin + colon);
        pairs[component] = LeadingInteger(begin + colon + 1, begin + text.size());
    }
}
} // namespace

void CEffectInteractionMatrix::Read(const CPropertyContainer& node) { Read(node, 0); }

void CEffectInteractionMatrix::Read(const CPropertyContainer& node, int depth)
{
    const uint32_t defaultKey = InteractionKey("default_item");
    if (node.GetEntryKind(defaultKey) == CPropertyContainer::kEntryChild)
        ReadPairs(node.GetChild(defaultKey), m_default);
    const uint32_t waterKey = InteractionKey("water_item");
    if (node.GetEntryKind(waterKey) == CPropertyContainer::kEntryChild)
    {
        // Collected apart from m_water so that an empty node keeps the earlier pairs. A filled one
        // replaces them as a whole, while default pairs merge one by one. An empty map must not be
        // stored, because Resolve would take it as a water answer and skip the materials.
        Pairs water;
        ReadPairs(node.GetChild(waterKey), water);
        if (!water.empty())
            m_water = std::make_shared<Pairs>(std::move(water));
    }
    const uint32_t materialsKey = InteractionKey("material_interactions");
    if (node.GetEntryKind(materialsKey) != CPropertyContainer::kEntryChild)
        return;
    // The outermost matrix has depth 0. One at depth 32 still has its default and water pairs read
    // above; just its materials are dropped.
    if (depth >= kMaxDepth)
    {
        DebugPrintf("CEffectInteractionMatrix: material interactions nested deeper than %d are ignored\n",
                    kMaxDepth);
        return;
    }
    const CPropertyContainer& materials = node.GetChild(materialsKey);
    for (auto entry = materials.FirstChild(); entry != materials.End(); entry = materials.NextChild(entry))
    {
        const CPropertyContainer& material = materials.ChildAt(entry);
        int32_t uid = 0;
        if (!material.GetInt(InteractionKey("uid"), uid))
        {
            DebugPrintf("CEffectInteractionMatrix: a material interaction without \"uid\" is skipped\n");
            continue;
        }
        // A uid listed twice reads into the same nested matrix, so the second entry adds to the
        // first.
        if (!m_materials)
            m_materials = std::make_shared<std::map<int32_t, CEffectInteractionMatrix>>();
        (*m_materials)[uid].Read(material, depth + 1);
    }
}

const CEffectInteractionMatrix* CEffectInteractionMatrix::GetMaterialMatrix(int32_t material) const
{
    if (!m_materials)
        return nullptr;
    const auto found = m_materials->find(material);
    return found == m_materials->end() ? nullptr : &found->second;
}

void CEffectInteractionMatrix::Resolve(std::vector<SEffectInteractionKey>& keys, Pairs& result) const
{
    // With defaults 1:0 and 2:0 and a nested default 2:3 for the matching material, the result is
    // 1:0 and 2:3.
    for (const auto& [component, variation] : m_default)
        result[component] = variation;
    if (keys.empty())
        return;
    const auto inWater = std::find_if(keys.begin(), keys.end(), [](const SEffectInteractionKey& key) {
        return key.kind == SEffectInteractionKey::kWater && key.value != 0;
    });
    // Water pairs end the search, so materials don't count in water. Without water pairs, a water
    // key falls through to the materials.
    if (inWater != keys.end() && m_water)
    {
        for (const auto& [component, variation] : *m_water)
            result[component] = variation;
        return;
    }
    if (!m_materials)
        return;
    for (auto key = keys.begin(); key != keys.end(); ++key)
    {
        if (key->kind != SEffectInteractionKey::kMaterial)
            continue;
        const CEffectInteractionMatrix* nested = GetMaterialMatrix(key->value);
        if (!nested)
            continue;
        // The erase invalidates key, which is why nested is fetched before it and the loop is left
        // right after. The first key with a nested matrix wins; the remaining keys serve the
        // deeper levels.
        keys.erase(key);
        nested->Resolve(keys, result);
        return;
    }
}
