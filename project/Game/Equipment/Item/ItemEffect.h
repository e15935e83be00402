#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <memory>

class CEffect;

// A one-shot effect that follows an item: started at the item's matrix,
// released when the item stops using it.
class CItemEffectComponent
{
public:
    CItemEffectComponent() = default;
    explicit CItemEffectComponent(int32_t effectId) : m_effectId(effectId) {}
    virtual ~CItemEffectComponent();

    void Start(const CMatrix4f& matrix);
    void Stop();
    // Moves a running effect to the matrix; lets go of a finished one.
    void Follow(const CMatrix4f& matrix);

    int32_t GetEffectId() const { return m_effectId; }
    void SetEffectId(int32_t effectId) { m_effectId = effectId; }
    const std::shared_ptr<CEffect>& GetInstance() const { return m_instance; }

private:
    int32_t m_effectId = -1;
    std::shared_ptr<CEffect> m_instance;
};

// The spray and the shake of a bottle.
class CSprayComponent
{
public:
    virtual ~CSprayComponent() = default;

    // "spray_effect_id" and "shake_effect_id", -1 when missing.
    void ReadSettings(const CPropertyContainer& settings);
    // Every frame.
    void Update(const CMatrix4f& matrix);

    CItemEffectComponent& Spray() { return m_spray; }
    CItemEffectComponent& Shake() { return m_shake; }

private:
    CItemEffectComponent m_spray;
    CItemEffectComponent m_shake;
};
