/*
 * Fills a paper-doll type from a binary property file and connects it to the manager that caches
 * such types. Read loads the container, copies the scalar settings of its "character_paperdoll"
 * node, then hands that node to one reader per section, and each reader appends to its own member
 * list. A section that the file leaves out is logged and still counts as success, so a sparse file
 * loads. The order of props, bone groups and material layers is kept as read, because the variant
 * builder picks from them by position and random draw.
 */
#include "Graphics/CharacterPDType.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Graphics/PDManager.h"

#include <cstdio>

namespace NPaperDoll
{
namespace detail_pdtype
{
using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Getters and GetChild take this numeric key while HasChildByName takes the text itself, so
// section names appear in both forms below.
uint32_t Key(const char* name) { return MakeKeyFromString(name); }

// C remainder: the sign of the file's integer stays.
int32_t BlendOperation(const CPropertyContainer& node, const char* name)
{
    int32_t value = 0;
    node.GetInt(Key(name), value);
    // The result lies between -4 and 4: a stored 7 gives 2, and -7 gives -2.
    return value % 5;
}

// A missing name keys as 0 rather than carrying the previous record's key.
uint32_t NameKey(const CPropertyContainer& node)
{
    std::string text;
    if (!node.GetString(Key("name"), text))
        return 0;
    // The name's bytes are hashed directly instead of going through Key, so whatever is matched
    // against a record key must be hashed the same way, with 0 as the initial value.
    return HashLittle(text.data(), text.size(), 0);
}

// The index selects one posture's slot in the parallel arrays of the settings; ReadProxySettings
// passes 0 to 2.
void ReadPosture(const CPropertyContainer& posture, SProxyShapeSettings& settings, size_t index)
{
    // Reading into a local leaves the slot's current tilt alone when the getter reports no value.
    bool tilt = false;
    if (posture.GetBool(Key("tilt"), tilt))
        settings.tilt[index] = tilt;
    posture.GetFloat(Key("radius"), settings.radius[index]);
    posture.GetVec3(Key("top"), settings.top[index]);
    posture.GetVec3(Key("bottom"), settings.bottom[index]);
}
} // namespace detail_pdtype

using namespace detail_pdtype;

// For a type held by shared_ptr the strong count is already zero here, so weak references to it
// read as expired while the manager purges. With no manager instance there is no cache to tidy.
CCharacterPDType::~CCharacterPDType()
{
    if (CPDManager* manager = CPDManager::GetInstance())
        manager->PurgeDeadTypes();
}

std::shared_ptr<IResource> CCharacterPDType::CreateResource(const std::string& name, const void* data,
                                                            uint32_t size)
{
    PROFILE_SCOPE("CCharacterPDType::CreateResource", "GAME");
    CPDManager* manager = CPDManager::GetInstance();
    // Without a manager nothing could cache the type, so creation gives null instead of an
    // unshared object.
    if (!manager)
        return nullptr;
    return manager->CreateCharacterPDType(name, data, size);
}

// Expects a freshly constructed object: the section readers append and clear nothing, so a second
// call would add its records to those of the first.
bool CCharacterPDType::Read(NLibrary::CStream& stream)
{
    PROFILE_SCOPE("CCharacterPDType::Read", "GAME");
    if (!stream.IsOpen())
    {
        DebugPrintf("error file %s is not OK!\n", stream.GetName().c_str());
        return false;
    }
    // Taken before loading, so a type whose container does not read still carries its stream's
    // name.
    name = stream.GetName();
    CPropertyContainer root;
    CDollFile file;
    if (!file.LoadBinary(stream, root))
    {
        DebugPrintf("error loading Character Paper doll propertyContainerFile %s!\n", stream.GetName().c_str());
        return false;
    }
    // The container is a local that dies on return, so the readers copy what they need and must
    // not keep references into this node.
    const CPropertyContainer& doll = root.GetChild(Key("character_paperdoll"));
    doll.GetFloat(Key("min_blend_range"), minBlendRange);
    doll.GetFloat(Key("max_blend_range"), maxBlendRange);
    doll.GetString(Key("base_model_name"), baseModelName);
    doll.GetString(Key("base_skeleton_name"), baseSkeletonName);
    doll.GetFloat(Key("lod_factor"), lodFactor);
    doll.GetString(Key("ragdoll_group_id"), ragdollGroupId);
    // Key 0 stands for having no ragdoll group; the empty id is tested first so that it is not put
    // through the key function.
    ragdollGroupKey = ragdollGroupId.empty() ? 0 : MakeKeyFromString(ragdollGroupId);
    bool ok = ReadProxySettings(doll);
    // The call stands to the left of && so that it runs whatever the earlier result was. With the
    // operands swapped, one failing reader would cause the later sections to be skipped.
    ok = ReadSkinnedProps(doll) && ok;
    ok = ReadBoneScales(doll) && ok;
    ok = ReadBaseModelMaterialLayers(doll) && ok;
    ok = ReadAnimationLayers(doll) && ok;
    return ok;
}

bool CCharacterPDType::ReadProxySettings(const CPropertyContainer& doll)
{
    PROFILE_SCOPE("CCharacterPDType::ReadProxySettings", "GAME");
    // This flag sits on the doll node itself, so it is read before the section check and applies
    // even to a file without proxy shapes. It is stored as an integer, and anything but 0 turns it
    // on.
    int32_t custom = 0;
    if (doll.GetInt(Key("use_custom_velocity"), custom))
        useCustomVelocity = custom != 0;
    if (!doll.HasChildByName("proxy_shape_settings"))
    {
        DebugPrintf("didn't find property path for Proxy Settings\n");
        return true;
    }
    const CPropertyContainer& shapes = doll.GetChild(Key("proxy_shape_settings"));
    // Array position decides the slot: standing is 0, crouching 1 and swimming 2. A posture
    // missing from the file leaves its slot as it was.
    const char* postures[3] = {"standing", "crouching", "swimming"};
    for (size_t i = 0; i < 3; ++i)
        if (shapes.HasChildByName(postures[i]))
            ReadPosture(shapes.GetChild(Key(postures[i])), proxyShapeSettings, i);
    return true;
}

// Walks categories, then their props, then each prop's palette, hidden textures and replacements.
// File order matters, since the variant builder takes a random number modulo the prop count as an
// index: moving or removing a prop changes what existing seeds wear. Props with an empty name are
// kept too, as they are the choice of wearing nothing.
bool CCharacterPDType::ReadSkinnedProps(const CPropertyContainer& doll)
{
    PROFILE_SCOPE("CCharacterPDType::ReadSkinnedProps", "GAME");
    if (!doll.HasChildByName("skinned_props"))
    {
        DebugPrintf("didn't find property path for Skinned Props\n");
        return true;
    }
    const CPropertyContainer& categories = doll.GetChild(Key("skinned_props"));
    const uint32_t billboardKey = Key("billboard_color_id");
    for (auto at = categories.FirstChild(); at != categories.End(); at = categories.NextChild(at))
    {
        const CPropertyContainer& node = categories.ChildAt(at);
        SPropCategory category;
        node.GetString(Key("name"), category.name);
        for (auto p = node.FirstChild(); p != node.End(); p = node.NextChild(p))
        {
            const CPropertyContainer& propNode = node.ChildAt(p);
            SSkinnedProp prop;
            propNode.GetString(Key("name"), prop.name);
            propNode.GetString(Key("model_name"), prop.modelName);
            propNode.GetFloat(Key("min_blend_range"), prop.minBlendRange);
            propNode.GetFloat(Key("max_blend_range"), prop.maxBlendRange);
            const CPropertyContainer& palette = propNode.GetChild(Key("color_palette"));
            palette.GetInt(billboardKey, prop.billboardColorId);
            for (auto v = palette.FirstValue(); v != palette.End(); v = palette.NextValue(v))
            {
                // The billboard id lives among the palette's colours, so it is skipped by key.
                // Otherwise it would take up a place in the colour list and shift the fractions by
                // which colours are chosen.
                if (CPropertyContainer::KeyAt(v) == billboardKey)
                    continue;
                CVector4f colour;
                palette.ValueAt(v).GetVec4(colour);
                prop.colours.push_back(colour);
            }
            const CPropertyContainer& hides = propNode.GetChild(Key("base_hides"));
            for (auto v = hides.FirstValue(); v != hides.End(); v = hides.NextValue(v))
            {
                std::string texture;
                hides.ValueAt(v).GetString(texture);
                prop.baseHides.push_back(texture);
            }
            // Replacements are child containers, walked with FirstChild, whereas the colours and
            // hides above are plain values.
            const CPropertyContainer& replacements = propNode.GetChild(Key("replacements"));
            for (auto r = replacements.FirstChild(); r != replacements.End(); r = replacements.NextChild(r))
            {
                const CPropertyContainer& entry = replacements.ChildAt(r);
                SMaterialLayer layer;
                ReadMaterialLayer(entry, layer);
                std::string replaced;
                entry.GetString(Key("replaced_texture"), replaced);
                // A later entry for the same texture overwrites an earlier one, so a prop has at
                // most one layer per texture. Base-model layers differ: there, duplicates are kept
                // as alternatives.
                prop.replacements[replaced] = layer;
            }
            category.props.push_back(std::move(prop));
        }
        propCategories.push_back(std::move(category));
    }
    return true;
}

// A group's plain values are its settings and its children are its bones. Group order is
// significant because the builder spends a random number on each group it does not scale
// uniformly.
bool CCharacterPDType::ReadBoneScales(const CPropertyContainer& doll)
{
    PROFILE_SCOPE("CCharacterPDType::ReadBoneScales", "GAME");
    if (!doll.HasChildByName("bone_scales"))
    {
        DebugPrintf("didn't find property path for Bone Scales\n");
        return true;
    }
    const CPropertyContainer& groups = doll.GetChild(Key("bone_scales"));
    for (auto at = groups.FirstChild(); at != groups.End(); at = groups.NextChild(at))
    {
        const CPropertyContainer& node = groups.ChildAt(at);
        SBoneScaleGroup group;
        group.key = NameKey(node);
        node.GetFloat(Key("subrange_min"), group.subrangeMin);
        node.GetFloat(Key("subrange_max"), group.subrangeMax);
        // Stored as an integer but used as a flag: the builder tests only whether it is nonzero.
        node.GetInt(Key("uniform_scaling"), group.uniformScaling);
        for (auto b = node.FirstChild(); b != node.End(); b = node.NextChild(b))
        {
            const CPropertyContainer& boneNode = node.ChildAt(b);
            SBoneScaleRange bone;
            bone.key = NameKey(boneNode);
            boneNode.GetVec3(Key("scale_min"), bone.scaleMin);
            boneNode.GetVec3(Key("trans_min"), bone.transMin);
            boneNode.GetVec3(Key("scale_max"), bone.scaleMax);
            boneNode.GetVec3(Key("trans_max"), bone.transMax);
            group.bones.push_back(bone);
        }
        boneScaleGroups.push_back(std::move(group));
    }
    return true;
}

// Keeps a flat list with repeated textures, since entries sharing a replaced texture are the
// alternatives SelectBaseMaterialLayers chooses among. Folding them into a map would leave one
// choice per texture.
bool CCharacterPDType::ReadBaseModelMaterialLayers(const CPropertyContainer& doll)
{
    PROFILE_SCOPE("CCharacterPDType::ReadBaseModelMaterialLayers", "GAME");
    if (!doll.HasChildByName("material_layers"))
    {
        DebugPrintf("didn't find property path for Material Layers\n");
        return true;
    }
    const CPropertyContainer& layers = doll.GetChild(Key("material_layers"));
    for (auto at = layers.FirstChild(); at != layers.End(); at = layers.NextChild(at))
    {
        const CPropertyContainer& node = layers.ChildAt(at);
        SReplacedMaterialLayer entry;
        ReadMaterialLayer(node, entry.layer);
        node.GetString(Key("replaced_texture"), entry.replacedTexture);
        baseMaterialLayers.push_back(std::move(entry));
    }
    return true;
}

// Looks layers up by numbered name, so the list follows the numbers and not the storage order.
// Numbering should run from 0 without gaps: with two children only animation_layer0 and
// animation_layer1 are tried.
bool CCharacterPDType::ReadAnimationLayers(const CPropertyContainer& doll)
{
    PROFILE_SCOPE("CCharacterPDType::ReadAnimationLayers", "GAME");
    if (!doll.HasChildByName("animation_layers"))
    {
        DebugPrintf("didn't find property path for Animation Layers\n");
        return true;
    }
    const CPropertyContainer& layers = doll.GetChild(Key("animation_layers"));
    const size_t count = layers.CountChildren();
    // Shared by both loops, so the inner one overwrites the layer's name. The longer prefix has 15
    // characters, and with up to 11 for an int and the terminator it needs 27 bytes.
    char text[48];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf(text, sizeof(text), "animation_layer%i", int(i));
        if (!layers.HasChildByName(text))
            continue;
        const CPropertyContainer& node = layers.GetChild(Key(text));
        SAnimationLayer layer;
        node.GetString(Key("animation_state_machine"), layer.animationStateMachine);
        const CPropertyContainer& sets = node.GetChild(Key("animation_sets"));
        // The entry count includes child containers, so subtracting them leaves the plain values:
        // 5 entries with 1 child give the names animation_set0 to animation_set3.
        const size_t values = sets.GetEntryCount() - sets.CountChildren();
        for (size_t j = 0; j < values; ++j)
        {
            std::snprintf(text, sizeof(text), "animation_set%i", int(j));
            std::string set;
            if (sets.GetString(Key(text), set))
                layer.animationSets.push_back(set);
        }
        animationLayers.push_back(std::move(layer));
    }
    return true;
}

// Shared by prop replacements and base-model layers. It leaves "replaced_texture" to the callers,
// because one uses it as a map key and the other as a field. The tint and the three blend values
// read here are overwritten in a built variant by ApplyColourAndBlend, while textures and blend
// operations carry through.
void CCharacterPDType::ReadMaterialLayer(const CPropertyContainer& node, SMaterialLayer& layer)
{
    PROFILE_SCOPE("CCharacterPDType::ReadMaterialLayer", "GAME");
    node.GetString(Key("name"), layer.name);
    node.GetString(Key("texture_diffuse_1"), layer.textureDiffuse1);
    node.GetString(Key("texture_diffuse_2"), layer.textureDiffuse2);
    node.GetFloat(Key("blend_value_diffuse_1"), layer.blendValueDiffuse1);
    layer.blendOperationDiffuse1 = BlendOperation(node, "blend_operation_diffuse_1");
    node.GetString(Key("texture_normal_map_1"), layer.textureNormalMap1);
    node.GetString(Key("texture_normal_map_2"), layer.textureNormalMap2);
    node.GetFloat(Key("blend_value_normal_map_1"), layer.blendValueNormalMap1);
    layer.blendOperationNormalMap1 = BlendOperation(node, "blend_operation_normal_map_1");
    node.GetString(Key("texture_multi_property_map_1"), layer.textureMultiPropertyMap1);
    node.GetString(Key("texture_multi_property_map_2"), layer.textureMultiPropertyMap2);
    node.GetFloat(Key("blend_value_multi_property_map_1"), layer.blendValueMultiPropertyMap1);
    layer.blendOperationMultiPropertyMap1 = BlendOperation(node, "blend_operation_multi_property_map_1");
    node.GetVec4(Key("tint_color"), layer.tintColor);
}
} // namespace NPaperDoll
