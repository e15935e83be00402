#pragma once
#include "Physics/PfxInstance.h"
#include "platform/Physics/PhysicsTypes.h"

#include <memory>
#include <vector>

// A stored bounding-volume tree of a location's static collision: the
// leaves, each a child key of the composed mesh with its box.
using CPfxTreeCode = std::vector<NPlatform::SPhysicsTreeLeaf>;

// The instance a type 18 physics file loads into. It only carries the code;
// it never enters the world.
class CPfxMoppCode final : public IPfxInstance
{
public:
    CPfxMoppCode(std::shared_ptr<const CPfxTreeCode> code, std::shared_ptr<CDataCacheWrapper> cache)
        : m_code(std::move(code)), m_cache(std::move(cache))
    {
    }

    int32_t GetType() const override { return E_PFX_MOPP; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_MOPP; }
    void SetDataCache(std::shared_ptr<CDataCacheWrapper> cache) override { m_cache = std::move(cache); }
    std::shared_ptr<CDataCacheWrapper> GetDataCache() const override { return m_cache; }

    const std::shared_ptr<const CPfxTreeCode>& GetCode() const { return m_code; }
    void SetCode(std::shared_ptr<const CPfxTreeCode> code) { m_code = std::move(code); }

private:
    std::shared_ptr<const CPfxTreeCode> m_code;
    std::shared_ptr<CDataCacheWrapper> m_cache;
};
