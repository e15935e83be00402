/*
 * Fills one root container step by step and then parses it. Settings, components and the
 * interaction matrix all go under one shared effect node, and ReadDescription turns the finished
 * root into a CEffectDescription. The builders return references into the root, so it must outlive
 * their use; the two ready-made effects keep it local and let only the parsed description out.
 */
#pragma once
// Builders of effect description containers, as the description files hold
// them, for the effect tests.
#include "Base/PropertyContainer.h"
#include "Game/Effects/EffectComponent.h"
#include "Game/Effects/EffectDescription.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace NEffectTest
{
inline uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }
inline uint32_t Key(const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); }

// The "zvk_effect" node of root, made on first use.
inline CPropertyContainer& EffectNode(CPropertyContainer& root)
{
    // Looking before creating puts settings, components and matrix into one node, whichever
    // builder runs first.
    if (root.GetEntryKind(Key("zvk_effect")) != CPropertyContainer::kEntryChild)
        root.CreateChild(Key("zvk_effect"));
    return root.GetChild(Key("zvk_effect"));
}

// Creates the settings node without looking for an older one, so call it once per root, unlike
// EffectNode.
inline void SetEffectSettings(CPropertyContainer& root, float hold, bool looping, float maxDeltaInput = 0.0f)
{
    CPropertyContainer& settings = EffectNode(root).CreateChild(Key("settings"));
    settings.SetFloat(Key("hold"), hold);
    settings.SetInt(Key("looping"), looping ? 1 : 0);
    settings.SetFloat(Key("max_delta_input"), maxDeltaInput);
}

// A component entry; the caller fills the returned variations.
inline CPropertyContainer& AddComponent(CPropertyContainer& root, int32_t uid, int32_t type)
{
    CPropertyContainer& effect = EffectNode(root);
    if (effect.GetEntryKind(Key("effect_components")) != CPropertyContainer::kEntryChild)
        effect.CreateChild(Key("effect_components"));
    // The uid is part of the key as well as a field: uid 3 becomes "component_3". Each uid should
    // be added once per root.
    CPropertyContainer& entry =
        effect.GetChild(Key("effect_components")).CreateChild(Key("component_" + std::to_string(uid)));
    entry.SetInt(Key("uid"), uid);
    entry.SetInt(Key("type"), type);
    return entry.CreateChild(Key("variations"));
}

inline CPropertyContainer& AddVariation(CPropertyContainer& variations, int32_t uid)
{
    CPropertyContainer& variation = variations.CreateChild(Key("variation_" + std::to_string(uid)));
    variation.SetInt(Key("uid"), uid);
    return variation;
}

// Pairs "A:B" under node's "default_item" (or another item key).
inline void AddPairs(CPropertyContainer& matrix, const char* item, std::initializer_list<const char*> pairs)
{
    CPropertyContainer& node = matrix.GetEntryKind(Key(item)) == CPropertyContainer::kEntryChild
                                   ? matrix.GetChild(Key(item))
                                   : matrix.CreateChild(Key(item));
    // Numbering goes on from the entries already there, so a second call appends: after two pairs
    // the next key is "pair_2". This holds as long as the item contains nothing but pairs.
    int index = int(node.GetEntryCount());
    for (const char* pair : pairs)
        node.SetString(Key("pair_" + std::to_string(index++)), pair);
}

inline CPropertyContainer& MatrixNode(CPropertyContainer& root)
{
    CPropertyContainer& effect = EffectNode(root);
    if (effect.GetEntryKind(Key("interaction_matrix")) != CPropertyContainer::kEntryChild)
        effect.CreateChild(Key("interaction_matrix"));
    return effect.GetChild(Key("interaction_matrix"));
}

// Returns null when Read refuses the container, so callers can tell a rejected description from an
// empty one.
inline std::shared_ptr<CEffectDescription> ReadDescription(int32_t uid, const CPropertyContainer& root)
{
    auto description = std::make_shared<CEffectDescription>(uid);
    return description->Read(root) ? description : nullptr;
}

// One area-damage component (uid 0, variation 0): it plays until released.
inline std::shared_ptr<CEffectDescription> AreaDamageEffect(int32_t uid, float hold, bool looping = false)
{
    CPropertyContainer root;
    SetEffectSettings(root, hold, looping);
    // An interval of 0.5 gives a damage rate of 2, as the area damage test checks.
    AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_AREA_DAMAGE), 0).SetFloat(Key("interval"), 0.5f);
    AddPairs(MatrixNode(root), "default_item", {"0:0"});
    return ReadDescription(uid, root);
}

// One camera-shake component: it acts in its start and never plays.
inline std::shared_ptr<CEffectDescription> OneShotEffect(int32_t uid, float hold)
{
    CPropertyContainer root;
    SetEffectSettings(root, hold, false);
    // The variation gets no keys beyond its uid, so the shake runs on its defaults.
    AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_CAMERA_SHAKE), 0);
    AddPairs(MatrixNode(root), "default_item", {"0:0"});
    return ReadDescription(uid, root);
}
} // namespace NEffectTest
