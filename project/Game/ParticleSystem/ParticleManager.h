#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NParticleSystem
{
// Owns the particle systems and the particle-system data that locations
// register while they are loaded.
class CParticleManager : public IAppSystem, public CSingle<CParticleManager>
{
public:
    const char* GetName() const override { return "CParticleManager"; }

    // Reads the data of one entry; its handle (above 0), or 0 when the
    // stream holds nothing.
    int32_t LoadParticleSystemData(NLibrary::CStream& stream);
    void ReleaseParticleSystemData(int32_t handle);
    size_t GetDataCount() const { return m_data.size(); }

private:
    std::map<int32_t, std::shared_ptr<const std::vector<uint8_t>>> m_data;
    int32_t m_nextHandle = 1;
};
} // namespace NParticleSystem
