#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"

#include <array>
#include <cstdint>
#include <memory>

class CEffect;

// The collision effects of one world object: the effect ids of its impact,
// slide, roll and splash columns, read from its description, and the effects
// playing for it, which follow the object when it moves.
class CCollisionEffectsExtension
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

    // Ids of -1 play nothing; absent keys keep the id.
    void ReadSettings(const CPropertyContainer& node);
    // Starts the column's effect at the frame; nothing without an effect system or id.
    void PlayEffect(EColumn column, float strength, const CMatrix4f& frame);
    bool IsPlaying(EColumn column) const;
    void Update(float dt);
    // Moves the playing effects with the object.
    void OnMove(const CMatrix4f& world);

    int32_t GetEffectId(EColumn column) const { return m_ids[size_t(column)]; }
    int GetPlayCount(EColumn column) const { return m_plays[size_t(column)]; }
    float GetLastStrength() const { return m_lastStrength; }

private:
    std::array<int32_t, E_COLUMN_COUNT> m_ids{-1, -1, -1, -1};
    std::array<std::shared_ptr<CEffect>, E_COLUMN_COUNT> m_playing;
    std::array<int, E_COLUMN_COUNT> m_plays{};
    float m_lastStrength = 0.0f;
};
