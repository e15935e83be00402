/*
 * Turns a character type and a seed into one concrete character: base texture layers, at most one
 * prop per category, bone transforms, tints and blend values. Both public builders run the same
 * Build, and the specified one adds a request whose weighted entries are consulted before the
 * random choice stands. Randomness comes only from generators constructed from the seed, so the
 * number and order of draws are part of the result. Adding, removing or moving a draw changes the
 * characters that existing seeds produce.
 */
#include "Graphics/CharacterPDVariant.h"

#include "Base/Profiler.h"
#include "Graphics/PaperDollVariant.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace NPaperDoll
{
namespace detail_pdvariant
{
// The weighted pick over one list: the entry at rand1(seed) mod the total
// weight; none for an empty list or a total of 0 or less.
template <class TEntry> const TEntry* PickWeighted(const std::vector<TEntry>& entries, int32_t seed)
{
    // Summed in 64 bits so that large 32-bit weights cannot overflow the total.
    int64_t total = 0;
    for (const TEntry& entry : entries)
        total += entry.weight;
    if (entries.empty() || total <= 0)
        return nullptr;
    // Starts from the seed afresh instead of using Build's generator, so a request's picks do not
    // shift its sequence. Lists with equal weights therefore give the same position for one seed.
    const int64_t r = FirstRand(seed) % total;
    int64_t running = 0;
    // With weights 2, 3 and 5 and r at 4, the running sum goes 2, then 5, and the second entry is
    // taken.
    for (const TEntry& entry : entries)
    {
        running += entry.weight;
        if (r < running)
            return &entry;
    }
    // Not reached, since r is below the total and the running sum ends at the total.
    return nullptr;
}

// Returns the first list of that name, or null when there is none. The pointer leads into the
// request and lasts no longer than it does.
template <class TEntry>
const std::vector<TEntry>* FindList(const std::vector<std::pair<std::string, std::vector<TEntry>>>& lists,
                                    const std::string& name)
{
    for (const auto& list : lists)
        if (list.first == name)
            return &list.second;
    return nullptr;
}

// The factor is not clamped: from 1 to 3 with s at 1.5 gives 4. A request's uniform scale relies
// on this when it exceeds 1.
CVector3f Lerp(const CVector3f& a, const CVector3f& b, float s)
{
    return CVector3f(a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z));
}

// A null request leaves every choice to chance. A null type returns a variant that has only its
// seed filled in; the built flag is set as the last step.
std::shared_ptr<CCharacterPDVariant> Build(const std::shared_ptr<const CCharacterPDType>& type,
                                           const SPaperDollVariant* request, int32_t seed)
{
    auto variant = std::make_shared<CCharacterPDVariant>();
    variant->seed = seed;
    if (!type)
        return variant;
    variant->type = type;
    variant->typeName = type->name;
    variant->baseModelName = type->baseModelName;
    variant->ragdollGroupKey = type->ragdollGroupKey;
    // This one generator serves props, then bones, then the base layers' blend.
    // SelectBaseMaterialLayers makes its own, so its draws do not disturb these.
    CPaperDollRandom random(seed);

    SelectBaseMaterialLayers(type->baseMaterialLayers, variant->baseLayers, seed, request);

    for (const SPropCategory& category : type->propCategories)
    {
        const size_t count = category.props.size();
        if (count == 0)
            continue;
        // Index and colour are drawn before the request is consulted, so a specified prop uses up
        // the same two numbers as a random one. The blend draw comes only once a prop is really
        // worn. A draw of 17 with 5 props gives index 2.
        const size_t index = size_t(random.Next()) % count;
        const float c = random.NextUnit();
        const SSkinnedProp* chosen = &category.props[index];
        if (request)
        {
            const std::string name = PickSpecifiedProp(*request, category.name, seed);
            if (!name.empty())
            {
                auto found = std::find_if(category.props.begin(), category.props.end(),
                                          [&](const SSkinnedProp& prop) { return prop.name == name; });
                // A requested name the category does not have means nothing is worn; an empty pick
                // leaves the random choice in place.
                if (found == category.props.end())
                    continue;
                chosen = &*found;
            }
        }
        if (chosen->name.empty())
            continue;
        // Copied because tint and blend are written into the prop, while the type is shared and
        // const.
        SSkinnedProp prop = *chosen;
        const float blend = prop.minBlendRange + (prop.maxBlendRange - prop.minBlendRange) * random.NextUnit();
        ApplyColourAndBlend(prop.replacements, prop.colours, c, blend);
        variant->props.push_back(std::move(prop));
    }

    // Signed key order, as the skeleton expects the list.
    std::map<int32_t, SBoneTransform> bones;
    const float uniform = request ? request->uniformScale : 0.0f;
    for (const SBoneScaleGroup& group : type->boneScaleGroups)
    {
        // A requested scale replaces the random factor for uniform groups. Only the first bone's
        // translation range is used and the result goes under key 0. No number is drawn, so later
        // draws shift compared with a random build.
        if (uniform != 0.0f && group.uniformScaling != 0)
        {
            if (group.bones.empty())
                continue;
            const SBoneScaleRange& bone = group.bones.front();
            SBoneTransform& whole = bones[0];
            whole.key = 0;
            whole.translation = whole.translation + Lerp(bone.transMin, bone.transMax, uniform);
            // Groups accumulate: two uniform groups at 1.1 multiply the scale by 1.21 in all.
            whole.scale = CVector3f(whole.scale.x * uniform, whole.scale.y * uniform, whole.scale.z * uniform);
            continue;
        }
        // One draw serves the whole group, so its bones change in step. A subrange of 0.2 to 0.6
        // with a draw of 0.25 gives 0.3.
        const float s = group.subrangeMin + (group.subrangeMax - group.subrangeMin) * random.NextUnit();
        for (const SBoneScaleRange& bone : group.bones)
        {
            // A bone found in several groups adds up its translations and multiplies its scales.
            // The cast affects order only: keys from 0x80000000 up sort ahead of 0, while the
            // stored key stays unsigned.
            SBoneTransform& entry = bones[int32_t(bone.key)];
            entry.key = bone.key;
            entry.translation = entry.translation + Lerp(bone.transMin, bone.transMax, s);
            const CVector3f scale = Lerp(bone.scaleMin, bone.scaleMax, s);
            entry.scale = CVector3f(entry.scale.x * scale.x, entry.scale.y * scale.y, entry.scale.z * scale.z);
        }
    }
    for (const auto& [key, bone] : bones)
        variant->boneTransforms.push_back(bone);

    // Separate statements fix the order of the two draws. The empty colour list below makes the
    // base tint white whatever b is.
    const float a = random.NextUnit();
    const float b = random.NextUnit();
    const float blend = type->minBlendRange + (type->maxBlendRange - type->minBlendRange) * a;
    ApplyColourAndBlend(variant->baseLayers, {}, b, blend);
    variant->built = true;
    return variant;
}
} // namespace detail_pdvariant

int32_t FirstRand(int32_t seed) { return CPaperDollRandom(seed).Next(); }

std::shared_ptr<CCharacterPDVariant> BuildCharacterVariant(const std::shared_ptr<const CCharacterPDType>& type,
                                                           int32_t seed)
{
    PROFILE_SCOPE("BuildCharacterVariant", "GAME");
    return detail_pdvariant::Build(type, nullptr, seed);
}

std::shared_ptr<CCharacterPDVariant>
BuildSpecifiedCharacterVariant(const std::shared_ptr<const CCharacterPDType>& type,
                               const SPaperDollVariant& request, int32_t seed)
{
    PROFILE_SCOPE("BuildSpecifiedCharacterVariant", "GAME");
    return detail_pdvariant::Build(type, &request, seed);
}

void SelectBaseMaterialLayers(const std::vector<SReplacedMaterialLayer>& entries,
                              std::map<std::string, SMaterialLayer>& out, int32_t seed,
                              const SPaperDollVariant* request)
{
    CPaperDollRandom random(seed);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const std::string& texture = entries[i].replacedTexture;
        if (out.count(texture))
            continue;
        std::vector<const SMaterialLayer*> alternatives;
        // Starting at i is enough, since an earlier entry with this texture would already have
        // filled its slot in out. Entry i itself matches, so there is at least one alternative and
        // the clamp range is valid.
        for (size_t j = i; j < entries.size(); ++j)
            if (entries[j].replacedTexture == texture)
                alternatives.push_back(&entries[j].layer);
        if (request)
        {
            const std::string name = PickSpecifiedMaterialLayer(*request, texture, seed);
            auto found = std::find_if(alternatives.begin(), alternatives.end(),
                                      [&](const SMaterialLayer* layer) { return layer->name == name; });
            // Unlike props, an unknown name falls through to the random pick. A match skips the
            // draw, so later textures get earlier numbers of the sequence.
            if (!name.empty() && found != alternatives.end())
            {
                out[texture] = **found;
                continue;
            }
        }
        const int64_t count = int64_t(alternatives.size());
        // With 4 alternatives a draw of 0.7 gives 2.8 and so index 2; the clamp turns the 4 from a
        // draw of exactly 1 into 3.
        const int64_t index = std::clamp<int64_t>(int64_t(random.NextUnit() * float(count)), 0, count - 1);
        out[texture] = *alternatives[size_t(index)];
    }
}

std::string PickSpecifiedMaterialLayer(const SPaperDollVariant& request, const std::string& texture,
                                       int32_t seed)
{
    const auto* list = detail_pdvariant::FindList(request.baseMaterials, texture);
    if (!list || list->empty())
        return {};
    if (seed < 0)
    {
        // A negative seed names the entry of the service's id -seed - 1.
        const int64_t id = -int64_t(seed) - 1;
        // A seed of -8 looks for id 7. Without a match the list's first entry is used, whatever
        // its weight.
        for (const SSpecifiedMaterialLayer& entry : *list)
            if (entry.quilmId == id)
                return entry.materialLayerName;
        return list->front().materialLayerName;
    }
    const SSpecifiedMaterialLayer* picked = detail_pdvariant::PickWeighted(*list, seed);
    return picked ? picked->materialLayerName : std::string();
}

// Negative seeds have no id meaning here and go through the weighted pick like others. An empty
// result covers a missing category, an empty list and a total weight of 0 or less.
std::string PickSpecifiedProp(const SPaperDollVariant& request, const std::string& category, int32_t seed)
{
    const auto* list = detail_pdvariant::FindList(request.props, category);
    if (!list)
        return {};
    const SSpecifiedProp* picked = detail_pdvariant::PickWeighted(*list, seed);
    return picked ? picked->propName : std::string();
}

void ApplyColourAndBlend(std::map<std::string, SMaterialLayer>& layers, const std::vector<CVector4f>& colours,
                         float c, float blend)
{
    if (layers.empty())
        return;
    CVector4f colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (!colours.empty())
    {
        const size_t n = colours.size();
        // With 4 colours, 0.6 gives 2.4 and so index 2; 1.0 gives 4, which the next line caps at
        // 3.
        const size_t at = size_t(std::floor(float(n) * std::clamp(c, 0.0f, 1.0f)));
        colour = colours[std::min(at, n - 1)];
    }
    // All layers share one colour and one blend, replacing what the file gave them.
    for (auto& [texture, layer] : layers)
    {
        layer.tintColor = colour;
        layer.blendValueDiffuse1 = blend;
        layer.blendValueNormalMap1 = blend;
        layer.blendValueMultiPropertyMap1 = blend;
    }
}
} // namespace NPaperDoll
