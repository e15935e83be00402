#include "Game/ParticleSystem/ParticleManager.h"

#include "Base/Stream.h"

namespace NParticleSystem
{
int32_t CParticleManager::LoadParticleSystemData(NLibrary::CStream& stream)
{
    // The effect records are read by the effect system; until it exists the
    // bytes are kept as they came.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t chunk[4096];
    for (;;)
    {
        size_t got = 0;
        stream.Read(chunk, 1, sizeof chunk, &got);
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (bytes->empty())
        return 0;
    const int32_t handle = m_nextHandle++;
    m_data[handle] = std::move(bytes);
    return handle;
}

void CParticleManager::ReleaseParticleSystemData(int32_t handle) { m_data.erase(handle); }
} // namespace NParticleSystem
