#pragma once

namespace NVumAI
{
// Time-sliced physics ray casts for the agents; the game installs its own.
class IRaycastScheduler
{
public:
    virtual ~IRaycastScheduler() = default;
    virtual void Update(float dt) = 0;
};
} // namespace NVumAI
