#pragma once
#include "Base/AppSystem.h"

class CVector3f;

// The landscape's climate: the weather state that saves keep and the sound
// of the world follows. It grows with the sky and weather; so far it holds
// the values others read and write and the lightning callback.
class CWeather : public CSingle<CWeather>
{
public:
    // A lightning strike at a position; the context is the installer's.
    using LightningCallback = void (*)(const CVector3f& position, void* context);

    void SetLightningCallback(LightningCallback callback, void* context)
    {
        m_lightning = callback;
        m_lightningContext = context;
    }
    // Tells the installed callback of a strike; nothing without one.
    void Strike(const CVector3f& position) const;

    // The three values a save keeps, in their order.
    float weatherTime = 0.0f;
    float timeRate = 1.0f;
    float severity = 1.0f;
    // A severity change in progress; cleared, the severity holds as set.
    bool severityTransition = false;
    // What the world's sound follows.
    float precipitation = 0.0f;
    float windSpeed = 0.0f;

private:
    LightningCallback m_lightning = nullptr;
    void* m_lightningContext = nullptr;
};
