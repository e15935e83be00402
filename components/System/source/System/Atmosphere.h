#pragma once

#include "Base/PropertyContainerFwd.h"

// The sky and its day cycle. So far what the landscape drives: set-up, the
// two start angles, the per-frame step and the day parameters.
class CAtmosphere
{
public:
    void Init() {}
    void SetStartAngles(float first, float second)
    {
        m_firstStartAngle = first;
        m_secondStartAngle = second;
    }
    void Update() { ++m_updates; }
    void ReadDayParameters(const CPropertyContainer&) { ++m_dayParameterReads; }

    float GetFirstStartAngle() const { return m_firstStartAngle; }
    float GetSecondStartAngle() const { return m_secondStartAngle; }
    int GetUpdateCount() const { return m_updates; }
    int GetDayParameterReads() const { return m_dayParameterReads; }

private:
    float m_firstStartAngle = 0.0f;
    float m_secondStartAngle = 0.0f;
    int m_updates = 0;
    int m_dayParameterReads = 0;
};
