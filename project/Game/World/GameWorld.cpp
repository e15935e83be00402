#include "Game/World/GameWorld.h"

#include "Base/Clock.h"

CGameWorld::CGameWorld()
{
    if (!IGameWorld::GetInstance())
        IGameWorld::SetInstance(this);
}

CGameWorld::~CGameWorld()
{
    // Objects released below must not reach a world that is going.
    m_objects.ClearFadeOuts();
}

bool CGameWorld::PostInitializeSystem(const CPropertyContainer* settings)
{
    (void)settings;
    if (!m_factory && !IGameObjectFactory::GetInstance())
    {
        m_factory = std::make_unique<CGameObjectFactory>();
        IGameObjectFactory::SetInstance(m_factory.get());
        m_factory->RegisterCreators();
    }
    return true;
}

void CGameWorld::SaveGlobalState(CSaveContainer& container)
{
    ISaveWorld::SaveGlobalState(container);
    CResourceObject::ResourceItemSave(container, m_resourceItems);
}

void CGameWorld::LoadGlobalState(CSaveContainer& container)
{
    ISaveWorld::LoadGlobalState(container);
    CResourceObject::ResourceItemLoad(container, m_resourceItems);
}

void CGameWorld::UpdateObjects()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    float dt = clock ? clock->GetFrameTime() : 1.0f / 60.0f;
    if (clock && clock->IsPaused())
        dt = kPausedFrameTime;
    m_objects.UpdateAllGameObjects(dt);
    m_objects.UpdateFadeOuts(dt);
}
