/*
 * Turns one property container into an SPaperDollSpec: a name, the base materials grouped by the
 * texture they replace, and the props grouped by category. ReadPaperDollSpec walks the two child
 * lists in order, reads each entry through the text and integer helpers and files it with ListOf.
 * A section that is not a child container is passed over.
 */
#include "Graphics/PaperDollSpec.h"

#include "Base/PropertyContainer.h"

namespace NPaperDoll
{
namespace
{
uint32_t SpecKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string SpecText(const CPropertyContainer& node, const char* key)
{
    std::string text;
    node.GetString(SpecKey(key), text);
    return text;
}

int32_t SpecInt(const CPropertyContainer& node, const char* key, int32_t fallback)
{
    // The fallback goes in first, so it is what returns if GetInt writes nothing.
    int32_t value = fallback;
    node.GetInt(SpecKey(key), value);
    return value;
}

template <class TEntry>
std::vector<TEntry>& ListOf(std::vector<std::pair<std::string, std::vector<TEntry>>>& lists,
                            const std::string& name)
{
    // Groups keep the order in which they are first met: textures A, B, A give A with two entries,
    // then B with one.
    for (auto& list : lists)
        if (list.first == name)
            return list.second;
    // Adding a group may move the others, so a returned reference must be used before the next
    // call.
    lists.emplace_back(name, std::vector<TEntry>());
    return lists.back().second;
}
} // namespace

void ReadPaperDollSpec(const CPropertyContainer& container, SPaperDollSpec& out)
{
    container.GetString(SpecKey("pd_specification_name"), out.name);
    if (container.GetEntryKind(SpecKey("base_materials")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = container.GetChild(SpecKey("base_materials"));
        for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
        {
            const CPropertyContainer& entry = list.ChildAt(at);
            const std::string texture = SpecText(entry, "replaced_texture");
            // Without a texture name the entry has no group to go into.
            if (texture.empty())
                continue;
            ListOf(out.baseMaterials, texture)
                .push_back({SpecText(entry, "material_layer_name"), SpecInt(entry, "weight", 1),
                            SpecInt(entry, "quilm_id", 0)});
        }
    }
    if (container.GetEntryKind(SpecKey("props")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = container.GetChild(SpecKey("props"));
        for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
        {
            const CPropertyContainer& entry = list.ChildAt(at);
            const std::string category = SpecText(entry, "category_name");
            if (category.empty())
                continue;
            ListOf(out.props, category)
                .push_back({SpecText(entry, "prop_name"), SpecInt(entry, "weight", 1)});
        }
    }
}
} // namespace NPaperDoll
