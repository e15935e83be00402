#include "SoundLibrary/SModEnvironment.h"

namespace NSoundLibrary
{
CSMod_Environment::CSMod_Environment() : CSMod_Environment(true, 0) {}

CSMod_Environment::CSMod_Environment(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Environment", enabled, pauseCount)
{
    if (!GetInstance())
        SetInstance(this);
}

CSMod_Environment::~CSMod_Environment() = default;

void CSMod_Environment::SetInputValue(int32_t id, float value)
{
    if (id >= 0 && id < kInputCount)
        m_inputs[size_t(id)] = value;
}

float CSMod_Environment::GetInputValue(int32_t id) const
{
    return id >= 0 && id < kInputCount ? m_inputs[size_t(id)] : 0.0f;
}

void CSMod_Environment::PlayThunder(const CVector3f& position)
{
    m_thunder = position;
    ++m_thunderCount;
}
} // namespace NSoundLibrary
