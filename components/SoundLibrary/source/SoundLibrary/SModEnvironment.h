#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundModule.h"

#include <array>

namespace NSoundLibrary
{
// The ambience of the world around the listener: it asks the game what the
// ground is like and how high it lies, and takes the time of day and the
// weather as inputs. The first one made is the instance the game feeds. It
// grows with the ambience itself; so far it keeps what it was given.
class CSMod_Environment : public CSMod_Base, public CSingle<CSMod_Environment>
{
public:
    // Zone type and intensity of the ground at a position; false when unknown.
    using GroundTypeQuery = bool (*)(const CVector3f& position, int& first, int& zoneType, int& intensity);
    using HeightQuery = float (*)(const CVector3f& position);
    static constexpr int32_t kInputCount = 4;

    CSMod_Environment();
    // As a child of the SFX group, in its parent's state.
    CSMod_Environment(bool enabled, uint32_t pauseCount);
    ~CSMod_Environment() override;

    void SetInputValue(int32_t id, float value) override;
    float GetInputValue(int32_t id) const;

    // The sea level the ambience measures heights from.
    void SetWaterLevel(float level) { m_waterLevel = level; }
    float GetWaterLevel() const { return m_waterLevel; }
    void SetQueries(GroundTypeQuery groundType, HeightQuery height)
    {
        m_groundType = groundType;
        m_height = height;
    }
    GroundTypeQuery GetGroundTypeQuery() const { return m_groundType; }
    HeightQuery GetHeightQuery() const { return m_height; }

    // A lightning strike to be heard at a position.
    void PlayThunder(const CVector3f& position);
    const CVector3f& GetThunderPosition() const { return m_thunder; }
    int GetThunderCount() const { return m_thunderCount; }

private:
    std::array<float, kInputCount> m_inputs{};
    float m_waterLevel = 0.0f;
    GroundTypeQuery m_groundType = nullptr;
    HeightQuery m_height = nullptr;
    CVector3f m_thunder;
    int m_thunderCount = 0;
};
} // namespace NSoundLibrary
