#pragma once
#include "GameSystem/Resources/ResourceLoader.h"

#include <memory>

class IPfxInstance;

// One body of a location's composed static collision, held in the resource
// loader's list; it leaves the physics world with its last holder.
class CLocationCollisionInstance final : public CStaticCollisionInstance
{
public:
    explicit CLocationCollisionInstance(std::shared_ptr<IPfxInstance> instance);
    ~CLocationCollisionInstance() override;
    CLocationCollisionInstance(const CLocationCollisionInstance&) = delete;
    CLocationCollisionInstance& operator=(const CLocationCollisionInstance&) = delete;

    const std::shared_ptr<IPfxInstance>& GetInstance() const { return m_instance; }

private:
    std::shared_ptr<IPfxInstance> m_instance;
};
