#pragma once
#include "Base/AppSystem.h"

#include <deque>
#include <memory>

namespace NAnimationSystem
{
class IAnimationInstance;
}

namespace NAnimation
{
// Stands in the list of game systems; the instances themselves belong to
// the characters, so its queue stays empty.
class CAnimationInstanceManager : public IAppSystem, public CSingle<CAnimationInstanceManager>
{
public:
    const char* GetName() const override { return "CAnimationInstanceManager"; }

    const std::deque<std::weak_ptr<NAnimationSystem::IAnimationInstance>>& GetQueue() const
    {
        return m_queue;
    }

private:
    std::deque<std::weak_ptr<NAnimationSystem::IAnimationInstance>> m_queue;
};
} // namespace NAnimation
