/*
 * Holds at most one effect and plays it at the emitter's transform. Event channels reach
 * HandleEvent, which enables, disables, plays or stops; Play gets the effect from the effect
 * system, which also updates it for as long as the emitter keeps it alive. Update here just
 * releases the effect once it has stopped, so a later Play creates a new one. A save carries the
 * enabled flag, not the playing effect.
 */
#include "Game/Effects/EffectPointEmitter.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/Triggers/TriggerRecord.h"

namespace
{
uint32_t EmitterKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CEffectPointEmitter::CEffectPointEmitter() = default;

CEffectPointEmitter::~CEffectPointEmitter() { DropEffect(); }

void CEffectPointEmitter::DropEffect()
{
    if (m_effect && m_effect->GetState() != CEffect::STATE_STOPPED)
        m_effect->Stop(true);
    m_effect.reset();
}

void CEffectPointEmitter::SetProperties(const CPropertyContainer& node)
{
    // Play creates an effect only when none is held, so one made for the former effect_id has to
    // go before the new properties are read.
    DropEffect();
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    int32_t value = 0;
    if (node.GetInt(EmitterKey("enabled"), value))
        SetEnabled(value != 0);
    CSendEvent::LoadAndSubscribe(m_enableEvents, EmitterKey("event_enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, EmitterKey("event_disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_playEvents, EmitterKey("event_play"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvents, EmitterKey("event_stop"), this, "", node);
    CSendEvent::Load(m_finishedEvents, EmitterKey("event_finished_playing"), "", node);
    // Without "effect_id" the former id stays. Negative values become -1, for which Play creates
    // no effect.
    if (node.GetInt(EmitterKey("effect_id"), value))
    {
        if (value < 0)
            DebugPrintf("CEffectPointEmitter: \"effect_id\" %d is no effect; the emitter plays nothing\n", value);
        m_effectId = value >= 0 ? value : -1;
    }
    CMatrix4f world;
    if (node.GetMatrix(EmitterKey("world"), world))
        SetTransform(world);
}

bool CEffectPointEmitter::Update(float dt)
{
    (void)dt;
    // False means that no effect was held on entry. The call that releases a stopped effect still
    // returns true, and the next one returns false.
    if (!m_effect)
        return false;
    if (m_effect->GetState() == CEffect::STATE_STOPPED)
        m_effect.reset();
    return true;
}

void CEffectPointEmitter::SetTransform(const CMatrix4f& matrix)
{
    m_transform = matrix;
    if (m_effect)
        m_effect->SetTransform(m_transform);
}

bool CEffectPointEmitter::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}

void CEffectPointEmitter::SetEnabled(bool enabled)
{
    CGameObject::SetEnabled(enabled);
    // The base class is told of each call, but the steps below run on a change only. Enabling
    // starts nothing by itself.
    if (uint8_t(enabled ? 1 : 0) == m_enabled)
        return;
    m_enabled = enabled ? 1 : 0;
    if (m_effect && !enabled)
    {
        // The state is read after the signal, so Stop is skipped if the effect is already stopped
        // by then. The pointer stays held until Update releases it.
        m_effect->Signal(1);
        if (m_effect->GetState() != CEffect::STATE_STOPPED)
            m_effect->Stop(true);
    }
    RequestUpdate();
}

void CEffectPointEmitter::Play()
{
    // A held effect is started again instead of being replaced. GetEffect can come back empty, for
    // lack of a description or because too many effects play; the next Play then tries again.
    if (!m_effect && m_effectId >= 0)
        if (CEffectSystem* effects = CEffectSystem::GetInstance())
            m_effect = effects->GetEffect(m_effectId);
    if (m_effect)
    {
        m_effect->SetTransform(m_transform);
        m_effect->Start();
    }
    RequestUpdate();
}

void CEffectPointEmitter::Stop()
{
    if (m_effect && m_effect->GetState() != CEffect::STATE_STOPPED)
        m_effect->Stop(false);
}

void CEffectPointEmitter::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The tests are not exclusive: a channel found in several lists runs each action in this
    // order, so one that both enables and disables leaves the emitter disabled.
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
    if (m_playEvents.Contains(channel))
        Play();
    if (m_stopEvents.Contains(channel))
        Stop();
}

void CEffectPointEmitter::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    container.WriteField(kEnabledField, &m_enabled, 1);
    container.EndObject();
}

void CEffectPointEmitter::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    // Without a record or a readable field the current state stays. A loaded value goes through
    // SetEnabled so that a held effect is stopped along with the flag.
    uint8_t enabled = m_enabled;
    if (NTriggerRecord::ReadValue(container, kEnabledField, enabled))
        SetEnabled(enabled != 0);
}
