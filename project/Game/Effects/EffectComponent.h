#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CEffectImplementation;
class CEffectComponentInstance;

// The "type" numbers of the effect description file.
enum EEffectComponentType : int32_t
{
    EFFECT_COMPONENT_SOUND = 0,
    EFFECT_COMPONENT_VISUAL_PARTICLE_SYSTEM = 1,
    EFFECT_COMPONENT_VISUAL_POST_EFFECT = 2,
    EFFECT_COMPONENT_VISUAL_DECAL = 3,
    EFFECT_COMPONENT_PHYSICAL_FORCE_PULSE = 4,
    EFFECT_COMPONENT_HAPTICS_RUMBLE = 5,
    EFFECT_COMPONENT_IN_GAME_CUT_SCENE = 6,
    EFFECT_COMPONENT_LIGHT_SOURCE = 7,
    EFFECT_COMPONENT_CAMERA_SHAKE = 8,
    EFFECT_COMPONENT_SOUND_POST_EFFECT = 9,
    EFFECT_COMPONENT_AREA_DAMAGE = 10,
    EFFECT_COMPONENT_TYPE_COUNT = 11,
};

// One numbered component of an effect description with its variations.
class CEffectComponentDescription
{
public:
    explicit CEffectComponentDescription(int32_t uid) : m_uid(uid) {}
    virtual ~CEffectComponentDescription() = default;
    CEffectComponentDescription(const CEffectComponentDescription&) = delete;
    CEffectComponentDescription& operator=(const CEffectComponentDescription&) = delete;

    // An instance bound to effect with a copy of the variation; a variation
    // not read is added with the default values. Empty for components that
    // make no instance.
    virtual std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                                     int32_t variationUid) = 0;
    // Replaces the variation of that uid with the one node describes.
    virtual void ReadVariation(int32_t variationUid, const CPropertyContainer& node) = 0;

    int32_t GetUid() const { return m_uid; }
    // True once: the first instance that plays says so in the debug log.
    bool TakeFirstReport() { return !std::exchange(m_reported, true); }

private:
    int32_t m_uid;
    bool m_reported = false;
};

// A component of a playing effect, driven by the effect's state machine.
class CEffectComponentInstance
{
public:
    explicit CEffectComponentInstance(int32_t type) : m_type(type) {}
    virtual ~CEffectComponentInstance() = default;
    CEffectComponentInstance(const CEffectComponentInstance&) = delete;
    CEffectComponentInstance& operator=(const CEffectComponentInstance&) = delete;

    // False: the component did not start.
    virtual bool Start() = 0;
    // 0 asks for a graceful release, 1 for an immediate stop.
    virtual void Signal(int32_t signal) = 0;
    virtual void SetPaused(bool paused) { (void)paused; }
    // One-shot components act in Start and never report playing.
    virtual bool IsPlaying() const = 0;
    virtual void OnInputChanged(int32_t inputId) { (void)inputId; }
    virtual void CollectInputValues(int32_t inputId, std::vector<float>& values) const
    {
        (void)inputId;
        (void)values;
    }
    virtual void RefreshPlacement() {}
    // The effect moved; the component reads the new transform from it.
    virtual void SetTransform() {}
    virtual void SetVelocity() {}
    virtual void Update(float frameTime) { (void)frameTime; }
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }

    void Bind(CEffectImplementation& effect, int32_t componentUid, int32_t variationUid)
    {
        m_effect = &effect;
        m_componentUid = componentUid;
        m_variationUid = variationUid;
    }
    CEffectImplementation* GetEffect() const { return m_effect; }
    int32_t GetType() const { return m_type; }
    bool IsEnabled() const { return m_enabled; }
    int32_t GetComponentUid() const { return m_componentUid; }
    int32_t GetVariationUid() const { return m_variationUid; }

private:
    CEffectImplementation* m_effect = nullptr;
    int32_t m_type;
    bool m_enabled = true;
    int32_t m_componentUid = -1;
    int32_t m_variationUid = -1;
};

// A description whose variations are records of TRecord; TRecord::Read
// (node) -> bool fills one (false: not stored), TInstance takes a copy of
// one and names its type as kType.
template <class TRecord, class TInstance>
class TEffectComponentDescription : public CEffectComponentDescription
{
public:
    using CEffectComponentDescription::CEffectComponentDescription;

    std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                             int32_t variationUid) override
    {
        auto instance = std::make_shared<TInstance>(m_variations[variationUid]);
        instance->Bind(effect, GetUid(), variationUid);
        return instance;
    }
    void ReadVariation(int32_t variationUid, const CPropertyContainer& node) override
    {
        TRecord record;
        if (record.Read(node))
            m_variations[variationUid] = std::move(record);
    }
    const std::map<int32_t, TRecord>& GetVariations() const { return m_variations; }

private:
    std::map<int32_t, TRecord> m_variations;
};

// The description of a component that reads nothing and plays nothing.
class CInertComponentDescription : public CEffectComponentDescription
{
public:
    using CEffectComponentDescription::CEffectComponentDescription;
    std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                             int32_t variationUid) override
    {
        (void)effect;
        (void)variationUid;
        return nullptr;
    }
    void ReadVariation(int32_t variationUid, const CPropertyContainer& node) override
    {
        (void)variationUid;
        (void)node;
    }
};

// A new component description of that type, or null for a type outside 0..10.
std::shared_ptr<CEffectComponentDescription> CreateEffectComponentDescription(int32_t type, int32_t uid);
