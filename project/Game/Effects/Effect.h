#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/Effects/EffectInteraction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CEffectDescription;
class CEffectComponentInstance;
class CGameObject;
struct SGameModelInstance;

// What a playing effect is held by.
class IEffectController
{
public:
    virtual ~IEffectController() = default;
};

// A playing effect: the component instances its description selected and
// the state machine that finishes, holds, loops and releases them. Main
// thread only.
class CEffectImplementation
{
public:
    enum EState : int32_t
    {
        STATE_STOPPED = 0,
        STATE_PLAYING = 1,
        STATE_HOLDING = 2,
        STATE_RELEASING = 3,
    };

    explicit CEffectImplementation(std::shared_ptr<CEffectDescription> description);
    virtual ~CEffectImplementation();
    CEffectImplementation(const CEffectImplementation&) = delete;
    CEffectImplementation& operator=(const CEffectImplementation&) = delete;

    // True when the effect plays afterwards.
    bool Start(const std::vector<SEffectInteractionKey>& keys);
    void Stop(bool immediate);
    // Each call runs the branch of the state it began in.
    void Update(float frameTime);
    void SetInput(int32_t inputId, float value);
    void SetTransform(const CMatrix4f& transform);
    void SetVelocity(const CVector3f& velocity);
    void Signal(int32_t signal);

    float GetTime() const { return m_time; }
    int32_t GetState() const { return m_state; }
    const std::map<int32_t, float>& GetInputs() const { return m_inputs; }
    const CMatrix4f& GetTransform() const { return m_transform; }
    CVector3f GetPosition() const { return m_transform.GetTranslation(); }
    const CVector3f& GetVelocity() const { return m_velocity; }
    const std::shared_ptr<CEffectDescription>& GetDescription() const { return m_description; }
    const std::vector<std::shared_ptr<CEffectComponentInstance>>& GetInstances() const { return m_instances; }
    // True the first time a component of that uid asks; the debug log
    // names each component's first play once.
    bool TakeFirstReport(int32_t componentUid) const;

    // The objects a decal may go on. Held weakly: the effect starts a frame
    // after the request, when one may be gone.
    void SetTargets(std::vector<std::weak_ptr<CGameObject>> targets) { m_targets = std::move(targets); }
    // The targets still alive, in request order.
    std::vector<std::shared_ptr<CGameObject>> GetLiveTargets() const;
    size_t GetTargetCount() const { return m_targets.size(); }
    // The model records a hit's decal may go on, as the hit found them; a
    // record released since is freed only at the model manager's next update.
    void SetDecalRecords(std::vector<SGameModelInstance*> records) { m_decalRecords = std::move(records); }
    const std::vector<SGameModelInstance*>& GetDecalRecords() const { return m_decalRecords; }
    void SetDirection(const CVector3f& direction) { m_direction = direction; }
    const CVector3f& GetDirection() const { return m_direction; }

private:
    // Drops the instances without a signal.
    void ReleaseInstances();
    void BecomeStopped();

    float m_time = 0.0f;
    int32_t m_state = STATE_STOPPED;
    std::map<int32_t, float> m_inputs;
    CMatrix4f m_transform;
    CVector3f m_velocity{0.0f, 0.0f, 0.0f};
    std::shared_ptr<CEffectDescription> m_description;
    std::vector<std::shared_ptr<CEffectComponentInstance>> m_instances;
    std::vector<std::weak_ptr<CGameObject>> m_targets;
    std::vector<SGameModelInstance*> m_decalRecords;
    CVector3f m_direction{0.0f, 0.0f, 0.0f};
};

// The handle callers and the effect system hold a playing effect by.
class CEffect : public IEffectController
{
public:
    using EState = CEffectImplementation::EState;
    static constexpr int32_t STATE_STOPPED = CEffectImplementation::STATE_STOPPED;
    static constexpr int32_t STATE_PLAYING = CEffectImplementation::STATE_PLAYING;
    static constexpr int32_t STATE_HOLDING = CEffectImplementation::STATE_HOLDING;
    static constexpr int32_t STATE_RELEASING = CEffectImplementation::STATE_RELEASING;

    explicit CEffect(std::shared_ptr<CEffectDescription> description);
    ~CEffect() override;

    bool Start(const std::vector<SEffectInteractionKey>& keys) { return m_implementation->Start(keys); }
    bool Start() { return m_implementation->Start({}); }
    bool Start(const SEffectInteractionKey& key) { return m_implementation->Start({key}); }
    // Not immediate: released once the hold time has passed, else held
    // until it has. Immediate: stopped at once.
    void Stop(bool immediate) { m_implementation->Stop(immediate); }
    void Update(float frameTime) { m_implementation->Update(frameTime); }
    // Moves at most the description's "max_delta_input" per call.
    void SetInput(int32_t inputId, float value) { m_implementation->SetInput(inputId, value); }
    void SetTransform(const CMatrix4f& transform) { m_implementation->SetTransform(transform); }
    void SetVelocity(const CVector3f& velocity) { m_implementation->SetVelocity(velocity); }
    // 0 releases every component instance, 1 stops them at once.
    void Signal(int32_t signal) { m_implementation->Signal(signal); }

    int32_t GetUid() const;
    int32_t GetState() const { return m_implementation->GetState(); }
    float GetTime() const { return m_implementation->GetTime(); }
    float GetHold() const;
    const CMatrix4f& GetTransform() const { return m_implementation->GetTransform(); }
    CEffectImplementation& GetImplementation() { return *m_implementation; }
    const CEffectImplementation& GetImplementation() const { return *m_implementation; }

private:
    std::shared_ptr<CEffectImplementation> m_implementation;
};
