#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>

class CEffect;

// Plays the world effects.
class CEffectSystem : public IAppSystem, public CSingle<CEffectSystem>
{
public:
    CEffectSystem();
    ~CEffectSystem() override;
    const char* GetName() const override { return "CEffectSystem"; }

    // A new playing effect of the description with that uid; null when the
    // uid has no description.
    std::shared_ptr<CEffect> GetEffect(int32_t uid);
    // Adds or replaces a description: its hold time in seconds.
    void AddDescription(int32_t uid, float hold);

private:
    std::map<int32_t, float> m_holds;
};
