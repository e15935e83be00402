#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Game/World/CollisionEffects.h"

#include <array>
#include <cstdint>
#include <memory>

class CEffect;
struct SEffectInteractionKey;

// The collision effects of one physical world object: an impact, a slide and
// a roll column (and the water-entry splash), each with its effect id, the
// input its strength drives and the effect it plays. The effect system
// updates the effects it hands out; a column only keeps its own timers, so
// that a slide or roll reported every frame plays once, is released half a
// second after it started and starts again only once it has ended.
class CCollisionEffectsExtension : public ICollisionEffects
{
public:

    enum EState : int32_t
    {
        E_IDLE = 0,
        E_STARTED = 1,
        E_WAITING = 2,
        E_RELEASING = 3,
    };

    struct SColumn
    {
        int32_t effectId = -1;
        int32_t inputId = -1;
        std::shared_ptr<CEffect> effect;
        int32_t state = E_IDLE;
        float timer = 0.0f;
        float releaseDelay = 0.5f;
        float lastStrength = 0.0f;
    };

    ~CCollisionEffectsExtension() override;

    // The ids of the description: "collision_effect_id_<column>" when present,
    // "collision_effect_input_size_id_<column>" (0 when absent).
    bool ReadProperties(const CPropertyContainer& node) override;
    virtual bool HasEffects() const;

    // The impact column with one key: water under the sea, else material 1.
    void PlayImpact(float strength, const CMatrix4f& transform);
    // Keys (material a), (material b) and, under the sea, water.
    void PlayEffect(EColumn column, int32_t a, int32_t b, float strength, const CMatrix4f& transform) override;
    // The splash column with the water key.
    void PlaySplash(float strength, const CMatrix4f& transform) override;
    bool IsImpactActive() const;
    bool IsActive(EColumn column) const override;
    void SetTransform(const CMatrix4f& transform) override;
    // Per frame: the columns' timers.
    void Update(float dt) override;

    const SColumn& GetColumn(EColumn column) const { return m_columns[size_t(column)]; }
    int32_t GetEffectId(EColumn column) const { return m_columns[size_t(column)].effectId; }
    // How many times the column's effect was started.
    int GetPlayCount(EColumn column) const override { return m_plays[size_t(column)]; }

    // Whether a point is under the physics system's sea.
    static bool IsUnderWater(const CVector3f& point);

private:
    bool EnsureEffect(SColumn& column);
    void SetStrength(EColumn index, float value);
    void PlayOneKey(EColumn index, const SEffectInteractionKey& key, float strength, const CMatrix4f& transform);

    std::array<SColumn, E_COLUMN_COUNT> m_columns{};
    std::array<int, E_COLUMN_COUNT> m_plays{};
};
