#include "Physics/PfxHelicopterBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Physics/PfxHelicopter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"

void CPfxHelicopterBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_HELICOPTER);
}

void CPfxAirPlaneBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_AIRPLANE);
}

std::shared_ptr<IPfxInstance> CPfxHelicopterBuilder::CreateInstance()
{
    const bool airplane = IsAirPlane();
    PROFILE_SCOPE(airplane ? "CPfxAirPlaneBuilder::CreateInstance" : "CPfxHelicopterBuilder::CreateInstance",
                  "HAVOK");
    bool marker = false;
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = IsRefused() ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!chassis || !system)
    {
        DebugPrintf(airplane ? "CPfxAirPlaneBuilder::CreateInstance can not create Instance\n"
                             : "CPfxHelicopterBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    const CPropertyContainer defaults;
    std::shared_ptr<CPfxHelicopter> vehicle =
        airplane ? MakePfxInstance<CPfxAirPlane>(*system, MakeDataCache(*this), chassis, defaults)
                 : MakePfxInstance<CPfxHelicopter>(*system, MakeDataCache(*this), chassis, defaults);
    if (marker)
        chassis->SetProperty(kPfxPropertyMarker, nullptr);
    FillParts(*vehicle);
    if (!vehicle->GetAiData())
        vehicle->SetAiData(std::make_shared<pfxAiData>());
    return vehicle;
}
