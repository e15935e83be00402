#include "Game/Player/Fatigue.h"

#include <algorithm>

void CFatigue::UpdateLayer(int32_t layer, float amount)
{
    if (layer < 0 || layer >= kLayerCount)
        return;
    m_value = std::max(m_value, GetLayer(layer).minFatigue + amount);
}
