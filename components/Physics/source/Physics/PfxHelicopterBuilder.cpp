/*
 * Builds a live helicopter or aeroplane from loaded PFX contents, and names a stored air vehicle
 * among the variants when contents are written. The link between the steps is m_vehicle, an object
 * index set by extraction or by SetAirVehicleObject. CreateInstance builds around that record if
 * there is one and otherwise uses a default set-up. Both kinds take the same path, with IsAirPlane
 * choosing the class.
 */
#include "Physics/PfxHelicopterBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Physics/AirVehicle.h"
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
    // Without this override the aeroplane would inherit the helicopter's header and be written as
    // type 8 instead of 16.
    InitPfxHeader(header, E_PFX_AIRPLANE);
}

void CPfxHelicopterBuilder::DoExtractObjects()
{
    CPfxBreakableBuilder::DoExtractObjects();
    ExtractAiData();
    const SPfxVariant* variant = FindNamedObject(kPfxVehicleInstanceName);
    // The record type is checked here because CreateInstance calls std::get on this index, which
    // throws for another type.
    if (variant &&
        std::holds_alternative<SPfxAirVehicleRecord>(GetContents().objects[variant->object].record))
        m_vehicle = variant->object;
}

void CPfxHelicopterBuilder::DoInsertObjects()
{
    CPfxBreakableBuilder::DoInsertObjects();
    InsertAiData();
    // An unset or out-of-range index adds nothing, and neither does a name already present, so a
    // second insert makes no duplicate.
    if (m_vehicle == kPfxNoObject || m_vehicle >= GetContents().objects.size() ||
        FindNamedObject(kPfxVehicleInstanceName))
        return;
    GetContents().variants.push_back({kPfxVehicleInstanceName, kPfxAirVehicleClass, m_vehicle});
}

std::shared_ptr<IPfxInstance> CPfxHelicopterBuilder::CreateInstance()
{
    const bool airplane = IsAirPlane();
    PROFILE_SCOPE(airplane ? "CPfxAirPlaneBuilder::CreateInstance" : "CPfxHelicopterBuilder::CreateInstance",
                  "HAVOK");
    bool marker = false;
    // A refused builder takes no body and so ends in the failure branch below.
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = IsRefused() ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!chassis || !system)
    {
        DebugPrintf(airplane ? "CPfxAirPlaneBuilder::CreateInstance can not create Instance\n"
                             : "CPfxHelicopterBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    std::shared_ptr<CPfxHelicopter> vehicle;
    if (m_vehicle != kPfxNoObject)
    {
        const auto& record = std::get<SPfxAirVehicleRecord>(GetContents().objects[m_vehicle].record);
        std::shared_ptr<hkAirVehicle> air = MakeAirVehicle(*system, record, chassis);
        if (airplane)
            vehicle = MakePfxInstance<CPfxAirPlane>(*system, MakeDataCache(*this), std::move(air), chassis);
        else
            vehicle = MakePfxInstance<CPfxHelicopter>(*system, MakeDataCache(*this), std::move(air), chassis);
        // This constructor has no buoyancy parameter, so the model is set afterwards; the default
        // set-up takes it as an argument.
        if (std::shared_ptr<hkBoyancy> floating = FindLastBodyBoyancy())
            vehicle->SetBoyancy(std::move(floating));
    }
    else
    {
        // No stored air vehicle: the default set-up with every default value.
        const CPropertyContainer defaults;
        if (airplane)
            vehicle = MakePfxInstance<CPfxAirPlane>(*system, MakeDataCache(*this), chassis, defaults,
                                                    FindLastBodyBoyancy());
        else
            vehicle = MakePfxInstance<CPfxHelicopter>(*system, MakeDataCache(*this), chassis, defaults,
                                                      FindLastBodyBoyancy());
    }
    if (marker)
        chassis->SetProperty(kPfxPropertyMarker, nullptr);
    FillParts(*vehicle);
    // Extracted AI data replaces what the constructor set; an empty object is made only when
    // neither supplied one.
    if (m_aiData)
        vehicle->SetAiData(m_aiData);
    else if (!vehicle->GetAiData())
        vehicle->SetAiData(std::make_shared<pfxAiData>());
    return vehicle;
}
