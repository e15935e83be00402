#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

namespace NGraphicsEngine
{
struct STextureResource;

// The values of a light that the global constants read.
struct SLight
{
    float colour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colour2[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CVector3f direction{0.0f, -1.0f, 0.0f};
    float range = 0.0f;
};

// Owns the sun and the pooled lights. The light grid and its textures come
// with the lights themselves; until then the textures are empty.
class CLightManager : public IAppSystem, public CSingle<CLightManager>
{
public:
    const char* GetName() const override { return "CLightManager"; }
    void Update() { ++m_updates; }
    int GetUpdateCount() const { return m_updates; }

    SLight& GetSun() { return m_sun; }
    const SLight& GetSun() const { return m_sun; }
    // The light textures of a frame parity (three per parity).
    STextureResource* GetLightTexture(uint32_t parity, int index) const
    {
        return m_textures[parity & 1][index];
    }
    int GetLightValue(int index) const { return m_values[index]; }
    // Builds and binds the light grid of the frame.
    void BuildLightGrid() {}
    const CVector3f& GetLightGridOrigin() const { return m_gridOrigin; }
    // The hourly curve at a time of day; 0 without a curve.
    float GetIntensityCurveValue(float) const { return 0.0f; }

private:
    int m_updates = 0;
    SLight m_sun;
    STextureResource* m_textures[2][3] = {};
    int m_values[2] = {};
    CVector3f m_gridOrigin{0.0f, 0.0f, 0.0f};
};
} // namespace NGraphicsEngine
