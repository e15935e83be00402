#include "Game/Effects/CameraShakeComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectCamera.h"
#include "Graphics/CameraManager.h"

#include <algorithm>

namespace
{
uint32_t ShakeKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

bool SCameraShakeVariation::Read(const CPropertyContainer& node)
{
    node.GetBool(ShakeKey("spatial"), spatial);
    node.GetFloat(ShakeKey("speed"), speed);
    node.GetFloat(ShakeKey("scale"), scale);
    node.GetFloat(ShakeKey("distance_scale"), distanceScale);
    node.GetFloat(ShakeKey("magnitude"), magnitude);
    node.GetFloat(ShakeKey("magnitude_delta"), magnitudeDelta);
    return true;
}

bool CECI_CameraShake::Start()
{
    float amount = m_variation.scale;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (m_variation.spatial && cameras && GetEffect())
    {
        const CVector3f offset =
            GetEffect()->GetPosition() - cameras->GetActiveCamera().world.GetTranslation();
        amount /= std::max(1.0f, offset.Length() * m_variation.distanceScale);
    }
    return GetGameEffectCamera().AddShake(m_variation.speed, amount, m_variation.magnitude,
                                          m_variation.magnitudeDelta);
}
