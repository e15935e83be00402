/*
 * Runs a playing effect from start to release. Start asks the description's interaction matrix
 * which component variations fit the keys, creates their instances and keeps those that start;
 * Update then drives them and walks the state from playing through holding and releasing to
 * stopped. Inputs, transform and velocity are stored here first and the instances are then told to
 * fetch them. The effect system's playing count is raised on leaving the stopped state and lowered
 * on returning to it. CEffect is a thin handle over this.
 */
#include "Game/Effects/Effect.h"

#include "Game/Effects/EffectComponent.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/GameObject.h"

#include <algorithm>
#include <cassert>

CEffectImplementation::CEffectImplementation(std::shared_ptr<CEffectDescription> description)
    : m_description(std::move(description))
{
    assert(m_description);
}

CEffectImplementation::~CEffectImplementation()
{
    if (m_state != STATE_STOPPED)
        BecomeStopped();
}

// A looping effect that is holding just resumes, and one that is releasing restarts the instances
// it has; both ignore the keys, as does an effect already playing. Other cases select new
// instances.
bool CEffectImplementation::Start(const std::vector<SEffectInteractionKey>& keys)
{
    if (m_description->IsLooping())
    {
        if (m_state == STATE_HOLDING)
        {
            m_state = STATE_PLAYING;
            return true;
        }
        if (m_state == STATE_RELEASING)
        {
            int started = 0;
            for (size_t i = 0; i < m_instances.size(); ++i)
                started += m_instances[i]->Start() ? 1 : 0;
            if (started == 0)
                return false;
            m_time = 0.0f;
            m_state = STATE_PLAYING;
            return true;
        }
    }
    if (m_state == STATE_PLAYING)
        return true;

    // The old instances go before it is known whether new ones start. If none do, a holding or
    // releasing effect keeps its state and Update runs it down to stopped.
    ReleaseInstances();
    std::vector<SEffectInteractionKey> workingKeys = keys;
    CEffectInteractionMatrix::Pairs pairs;
    m_description->GetMatrix().Resolve(workingKeys, pairs);
    std::vector<std::shared_ptr<CEffectComponentInstance>> created;
    for (const auto& [componentUid, variationUid] : pairs)
    {
        CEffectComponentDescription* component = m_description->GetComponent(componentUid);
        if (!component)
            continue;
        if (std::shared_ptr<CEffectComponentInstance> instance =
                component->CreateInstance(*this, variationUid))
            created.push_back(std::move(instance));
    }
    for (const std::shared_ptr<CEffectComponentInstance>& instance : created)
    {
        instance->SetEnabled(true);
        if (instance->Start())
            m_instances.push_back(instance);
    }
    if (m_instances.empty())
        return false;
    // A restart out of holding keeps its time, so the hold goes on counting from the earlier
    // start.
    if (m_state == STATE_STOPPED || m_state == STATE_RELEASING)
        m_time = 0.0f;
    // Holding and releasing effects are still counted, so raising here from those states would
    // count them twice.
    if (m_state == STATE_STOPPED)
        CEffectSystem::RaisePlayingCount();
    m_state = STATE_PLAYING;
    return true;
}

// With a hold of 2, a graceful stop at time 0.5 waits in holding until Update brings the time to
// 2; at time 3 it releases at once. Outside the playing state a graceful stop does nothing.
void CEffectImplementation::Stop(bool immediate)
{
    if (immediate)
    {
        Signal(1);
        if (m_state != STATE_STOPPED)
            BecomeStopped();
        return;
    }
    if (m_state != STATE_PLAYING)
        return;
    if (m_time >= m_description->GetHold())
    {
        Signal(0);
        m_state = STATE_RELEASING;
        return;
    }
    m_state = STATE_HOLDING;
}

void CEffectImplementation::Update(float frameTime)
{
    if (m_state == STATE_STOPPED)
        return;
    bool played = false;
    for (size_t i = 0; i < m_instances.size(); ++i)
    {
        // The copied pointer keeps the instance alive through its own Update even if m_instances
        // is emptied meanwhile.
        const std::shared_ptr<CEffectComponentInstance> instance = m_instances[i];
        if (!instance->IsPlaying())
            continue;
        played = true;
        instance->Update(frameTime);
    }
    // One step per call: with a hold of 0, a non-looping effect with nothing left playing goes to
    // holding, then releasing, then stopped over three updates.
    switch (m_state)
    {
    case STATE_PLAYING:
        m_time += frameTime;
        if (!played && !m_description->IsLooping())
            m_state = STATE_HOLDING;
        break;
    case STATE_HOLDING:
        m_time += frameTime;
        if (m_time >= m_description->GetHold())
        {
            Signal(0);
            m_state = STATE_RELEASING;
        }
        break;
    case STATE_RELEASING:
        if (!played)
            BecomeStopped();
        break;
    default:
        break;
    }
}

// The first value for an input is taken whole; later ones are limited. With a step of 0.1, going
// from 0 to 1 gives 0.1, then 0.2, so callers must repeat the call to arrive. An unchanged value
// notifies nobody.
void CEffectImplementation::SetInput(int32_t inputId, float value)
{
    const auto found = m_inputs.find(inputId);
    if (found == m_inputs.end())
        m_inputs.emplace(inputId, value);
    else if (found->second == value)
        return;
    else if (const float step = m_description->GetMaxDeltaInput(); step > 0.0f)
        found->second += std::clamp(value - found->second, -step, step);
    else
        found->second = value;
    for (size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->OnInputChanged(inputId);
}

void CEffectImplementation::SetTransform(const CMatrix4f& transform)
{
    m_transform = transform;
    for (size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->SetTransform();
}

void CEffectImplementation::SetVelocity(const CVector3f& velocity)
{
    m_velocity = velocity;
    for (size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->SetVelocity();
}

void CEffectImplementation::Signal(int32_t signal)
{
    for (size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->Signal(signal);
}

// The flag lives in the component description, so effects sharing that description report once
// between them. An unknown uid answers false.
bool CEffectImplementation::TakeFirstReport(int32_t componentUid) const
{
    CEffectComponentDescription* component = m_description->GetComponent(componentUid);
    return component && component->TakeFirstReport();
}

std::vector<std::shared_ptr<CGameObject>> CEffectImplementation::GetLiveTargets() const
{
    std::vector<std::shared_ptr<CGameObject>> live;
    for (const std::weak_ptr<CGameObject>& target : m_targets)
        if (std::shared_ptr<CGameObject> object = target.lock())
            live.push_back(std::move(object));
    return live;
}

void CEffectImplementation::ReleaseInstances()
{
    // Moved out first: an instance's destructor may look at the effect.
    std::vector<std::shared_ptr<CEffectComponentInstance>> released;
    released.swap(m_instances);
}

// Call only when not stopped already, or the playing count drops once too often.
void CEffectImplementation::BecomeStopped()
{
    ReleaseInstances();
    CEffectSystem::LowerPlayingCount();
    m_state = STATE_STOPPED;
}

CEffect::CEffect(std::shared_ptr<CEffectDescription> description)
    : m_implementation(std::make_shared<CEffectImplementation>(std::move(description)))
{
}

CEffect::~CEffect() = default;

int32_t CEffect::GetUid() const { return m_implementation->GetDescription()->GetUid(); }

float CEffect::GetHold() const { return m_implementation->GetDescription()->GetHold(); }
