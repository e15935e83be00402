#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

// One fog set: colour and the five distance and height values, blended as a whole.
struct SFogParameters
{
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float distanceFogStart = 0.0f;
    float distanceFogEnd = 32000.0f;
    float heightFogDensity = 0.0f;
    float heightFogStart = 0.0f;
    float heightFogRange = 100.0f;

    // this + (to - this) x s on all nine floats.
    SFogParameters Lerp(const SFogParameters& to, float s) const;
};

// What the fog blend reads of the frame besides the sun and the clouds.
struct SFogView
{
    float timeOfDay = 12.0f;
    CVector3f cameraForward{0.0f, 0.0f, 1.0f};
    float cameraHeight = 0.0f;
    // The light manager's sun colour (red, green, blue).
    float sunColour[3] = {1.0f, 1.0f, 1.0f};
};

// Dawn and dusk and the two fog sets the render engine draws with.
struct SDayParameters
{
    SDayParameters();

    const float (*alongLightTable)[4] = nullptr;
    const float (*againstLightTable)[4] = nullptr;
    SFogParameters current;
    SFogParameters second;
    SFogParameters day;
    SFogParameters night;
    float dawnEndTime = 8.0f;
    float duskStartTime = 17.0f;
    float duskEndTime = 19.0f;
    float dawnStartTime = 5.0f;

    // Blends both sets for the frame; L is the sun's light direction and
    // overcast the weather's (0 clear). Without tables the horizon is white.
    void UpdateFog(const CVector3f& light, float overcast, const SFogView& view);
    // Sends set 1 and then set 0 to the render engine, when there is one.
    void SendFog() const;
};

// The "fog" child of the landscape-effects settings: times and the day and
// night sets; keys that are absent or not floats keep the current value.
void ReadDayParameters(const CPropertyContainer& container, SDayParameters& parameters);
