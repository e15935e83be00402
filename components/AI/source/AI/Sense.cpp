/*
 * Paces a sense's evaluations and saves or restores its start delay; the countdown and the elapsed
 * time are not part of that state.
 */
#include "AI/Sense.h"

#include "Base/Stream.h"
#include "Base/StreamWrite.h"

#include <bit>

namespace NVumAI
{
void CAISense::Tick(CAgent& agent, float dt)
{
    if (m_startDelay > 0.0f)
    {
        m_startDelay -= dt;
        if (m_startDelay < 0.0f)
            m_startDelay = 0.0f;
    }
    m_elapsed += dt;
    m_countdown -= dt;
    if (m_countdown > 0.0f || m_startDelay > 0.0f)
        return;
    Evaluate(m_elapsed, agent);
    m_elapsed = 0.0f;
    // Restarts from the full period and drops any overshoot, so one Tick evaluates at most once:
    // rate 90 gives about 0.011 s, and a 0.016 s frame still evaluates once.
    m_countdown = m_rate > 0 ? 1.0f / float(m_rate) : 1.0f;
}

void CAISense::WriteState(NLibrary::CStream& stream) const
{
    NLibrary::WriteInt32(stream, std::bit_cast<uint32_t>(m_startDelay));
}

bool CAISense::ReadState(NLibrary::CStream& stream)
{
    float delay = 0.0f;
    if (NLibrary::ReadFloat(stream, delay) != sizeof(delay))
        return false;
    m_startDelay = delay;
    return true;
}
} // namespace NVumAI
