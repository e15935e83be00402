/*
 * Fills and advances the Mersenne Twister state, and guards one process-wide generator with a
 * mutex. The float helpers and RandomUnit draw from NPlatform::Rand instead of that generator.
 */
#include "Base/Random.h"

#include "Base/Vector.h"
#include "platform/System/Random.h"

#include <ctime>
#include <mutex>

void CRandomMT::Seed(uint32_t seed)
{
    m_state[0] = seed;
    for (int i = 1; i < kStateSize; ++i)
    {
        const uint32_t prev = m_state[i - 1];
        m_state[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
    }
    // Regenerating at once means the first draw never returns raw seed words.
    Generate();
}

void CRandomMT::Generate()
{
    constexpr int kShift = 397;
    constexpr uint32_t kMatrix = 0x9908b0dfu;
    for (int i = 0; i < kStateSize; ++i)
    {
        const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kStateSize] & 0x7fffffffu);
        // The update is in place and order matters: from i = 227 on, (i + 397) % 624 wraps to
        // words already renewed in this pass.
        m_state[i] = m_state[(i + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    m_next = 0;
    m_left = kStateSize;
}

namespace
{
struct SSharedRandom
{
    std::mutex lock;
    CRandomMT generator{static_cast<uint32_t>(std::time(nullptr))};
};

// The local static is built on the first call, so a static initialiser elsewhere can draw before
// this file's own have run.
SSharedRandom& SharedRandom()
{
    static SSharedRandom shared;
    return shared;
}

// Seeds the shared generator during static initialisation, as the game did.
[[maybe_unused]] const bool g_sharedRandomSeeded = (SharedRandom(), true);
} // namespace

void SharedRandomSeed(uint32_t seed)
{
    SSharedRandom& shared = SharedRandom();
    std::lock_guard guard(shared.lock);
    shared.generator.Seed(seed);
}

uint32_t SharedRandomNext()
{
    SSharedRandom& shared = SharedRandom();
    std::lock_guard guard(shared.lock);
    return shared.generator.Next();
}

uint32_t SharedRandomNextInRange(uint32_t n)
{
    SSharedRandom& shared = SharedRandom();
    // One call may draw several times while rejecting values, and the lock covers the whole loop.
    std::lock_guard guard(shared.lock);
    return shared.generator.NextInRange(n);
}

// In double, as the run-time expression was, then rounded once.
float RandomSignedUnitF() { return static_cast<float>(NPlatform::Rand() / 16383.5 - 1.0); }

float RandomUnitFloat() { return static_cast<float>(NPlatform::Rand()) / 32767.0f; }

CVector3f CVector3f::RandomUnit()
{
    // Three separate statements: the draw order is x, y, z.
    const float x = RandomSignedUnitF();
    const float y = RandomSignedUnitF();
    const float z = RandomSignedUnitF();
    CVector3f v(x, y, z);
    v.Normalize();
    return v;
}
