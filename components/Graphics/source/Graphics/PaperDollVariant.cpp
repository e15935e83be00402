/*
 * Fills an SPaperDollVariant from one property container, in two passes over its child lists:
 * material layers are gathered under the texture they replace, props under their category. Fields
 * are read by the small typed helpers and each record is added to the group that ListOf finds or
 * creates. The uniform scale is not touched here.
 */
#include "Graphics/PaperDollVariant.h"

#include "Base/PropertyContainer.h"

namespace NPaperDoll
{
namespace
{
uint32_t VariantKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string VariantText(const CPropertyContainer& node, const char* key)
{
    std::string text;
    node.GetString(VariantKey(key), text);
    return text;
}

int32_t VariantInt(const CPropertyContainer& node, const char* key, int32_t fallback)
{
    // Starts as the fallback, so a weight that GetInt does not write comes back as 1 and a
    // quilm_id as 0.
    int32_t value = fallback;
    node.GetInt(VariantKey(key), value);
    return value;
}

template <class TEntry>
std::vector<TEntry>& ListOf(std::vector<std::pair<std::string, std::vector<TEntry>>>& lists,
                            const std::string& name)
{
    // A linear search by exact name; it keeps the groups in the order of their first entry, which
    // a map would not.
    for (auto& list : lists)
        if (list.first == name)
            return list.second;
    lists.emplace_back(name, std::vector<TEntry>());
    return lists.back().second;
}
} // namespace

// Entries are added to what out already holds, so pass a fresh record unless two containers are to
// be merged.
void ReadPaperDollVariant(const CPropertyContainer& container, SPaperDollVariant& out)
{
    container.GetString(VariantKey("pd_specification_name"), out.name);
    if (container.GetEntryKind(VariantKey("base_materials")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = container.GetChild(VariantKey("base_materials"));
        for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
        {
            const CPropertyContainer& entry = list.ChildAt(at);
            const std::string texture = VariantText(entry, "replaced_texture");
            if (texture.empty())
                continue;
            ListOf(out.baseMaterials, texture)
                .push_back({VariantText(entry, "material_layer_name"), VariantInt(entry, "weight", 1),
                            VariantInt(entry, "quilm_id", 0)});
        }
    }
    if (container.GetEntryKind(VariantKey("props")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = container.GetChild(VariantKey("props"));
        for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
        {
            const CPropertyContainer& entry = list.ChildAt(at);
            const std::string category = VariantText(entry, "category_name");
            // An empty category cannot name a group, so the prop is dropped.
            if (category.empty())
                continue;
            ListOf(out.props, category)
                .push_back({VariantText(entry, "prop_name"), VariantInt(entry, "weight", 1)});
        }
    }
}
} // namespace NPaperDoll
