#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"

#include <cstdint>

// The collision effects of one physical world object, as the object plays
// them: an impact, a slide and a roll column, and the water-entry splash.
class ICollisionEffects
{
public:
    enum EColumn
    {
        E_IMPACT,
        E_SLIDE,
        E_ROLL,
        E_SPLASH,
        E_COLUMN_COUNT
    };

    virtual ~ICollisionEffects() = default;
    // False when the description names none of the columns' effects.
    virtual bool ReadProperties(const CPropertyContainer& node) = 0;
    // Keys (material a), (material b) and, under the sea, water.
    virtual void PlayEffect(EColumn column, int32_t a, int32_t b, float strength, const CMatrix4f& transform) = 0;
    // The splash column with the water key.
    virtual void PlaySplash(float strength, const CMatrix4f& transform) = 0;
    virtual bool IsActive(EColumn column) const = 0;
    virtual void SetTransform(const CMatrix4f& transform) = 0;
    // Per frame: the columns' timers.
    virtual void Update(float dt) = 0;
    // How many times the column's effect was started.
    virtual int GetPlayCount(EColumn column) const = 0;
};
