#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Game/Effects/EffectInteraction.h"

#include <cstdint>
#include <memory>
#include <vector>

class CEffectComponentDescription;

// An effect as its description file gives it: numbered components with
// their variations, the interaction matrix that picks the variations, and
// the timing of the whole.
class CEffectDescription
{
public:
    // Component uids size the component array: larger ones are refused.
    static constexpr int32_t kMaxComponentUid = 65535;

    explicit CEffectDescription(int32_t uid = -1) : m_uid(uid) {}
    virtual ~CEffectDescription();
    CEffectDescription(const CEffectDescription&) = delete;
    CEffectDescription& operator=(const CEffectDescription&) = delete;

    // root holds "zvk_effect"; false only without it.
    bool Read(const CPropertyContainer& root);

    int32_t GetUid() const { return m_uid; }
    void SetUid(int32_t uid) { m_uid = uid; }
    int32_t GetPriority() const { return m_priority; }
    int32_t GetMaxInstances() const { return m_maxInstances; }
    float GetHold() const { return m_hold; }
    void SetHold(float hold) { m_hold = hold; }
    float GetMaxDeltaInput() const { return m_maxDeltaInput; }
    bool IsLooping() const { return m_looping; }
    void SetLooping(bool looping) { m_looping = looping; }

    // Indexed by component uid; empty slots allowed.
    const std::vector<std::shared_ptr<CEffectComponentDescription>>& GetComponents() const
    {
        return m_components;
    }
    CEffectComponentDescription* GetComponent(int32_t uid) const;
    // Puts a component at its uid, growing the array.
    void SetComponent(const std::shared_ptr<CEffectComponentDescription>& component);
    const CEffectInteractionMatrix& GetMatrix() const { return m_matrix; }
    CEffectInteractionMatrix& GetMatrix() { return m_matrix; }

private:
    void ReadSettings(const CPropertyContainer& settings);
    void ReadComponents(const CPropertyContainer& components);

    int32_t m_uid;
    int32_t m_priority = 0;
    int32_t m_maxInstances = 255;
    float m_hold = 0.0f;
    float m_maxDeltaInput = 0.0f;
    bool m_looping = false;
    std::vector<std::shared_ptr<CEffectComponentDescription>> m_components;
    CEffectInteractionMatrix m_matrix;
};
