#pragma once
#include "Base/PropertyContainer.h"

#include <cstdint>

namespace NSoundLibrary
{
// Balances the modules' sounds by focus target. Until targets, the director
// and the controllers exist, every target answers the default focus.
class CFocusSystem
{
public:
    static constexpr float kDefaultFocus = 0.75f;

    bool Init(const CPropertyContainer& settings)
    {
        (void)settings;
        return true;
    }
    void Update(float dt) { (void)dt; }
    float GetFocusValue(int32_t targetId) const
    {
        (void)targetId;
        return kDefaultFocus;
    }
};
} // namespace NSoundLibrary
