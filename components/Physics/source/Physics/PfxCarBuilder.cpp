/*
 * Rebuilds a car from the object table of a loaded file and, when saving, names its vehicle record
 * again so that the next load can find it. The link between the two directions is m_vehicle, an
 * index into the object table, set by extraction or by SetVehicleInstanceObject. It must be set
 * before CreateInstance or DoInsertObjects runs. Creation takes the chassis body first, builds the
 * vehicle on it from the stored record, then wraps both in a CPfxCar and attaches floating, parts
 * and AI data.
 */
#include "Physics/PfxCarBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Physics/PfxCar.h"
#include "Physics/PfxLandVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"

namespace
{
// Parts read from the file are marked as the file's: a car that changes
// one takes its own copy first.
template <class TPart> std::shared_ptr<TPart> FilePart(const TPart& stored)
{
    // The car works on a copy, so later changes to a part leave the stored record as it was read,
    // and two cars made by one builder share no part from here.
    auto part = std::make_shared<TPart>(stored);
    part->inFile = true;
    return part;
}
} // namespace

// If the name is missing or its record has another type, m_vehicle keeps its old value, by default
// kPfxNoObject, and CreateInstance then returns null. The type check matters because
// MakeStoredVehicle reads the record with std::get, which throws on another type.
void CPfxCarBuilder::DoExtractObjects()
{
    CPfxBreakableBuilder::DoExtractObjects();
    ExtractAiData();
    const SPfxVariant* variant = FindNamedObject(kPfxVehicleInstanceName);
    if (variant && std::holds_alternative<SPfxVehicleInstanceRecord>(GetContents().objects[variant->object].record))
        m_vehicle = variant->object;
}

void CPfxCarBuilder::DoInsertObjects()
{
    CPfxBreakableBuilder::DoInsertObjects();
    InsertAiData();
    // A repeated insert adds no second entry, since the name is then found. An unset index or one
    // past the table adds nothing either, so no name is written that points outside the objects.
    if (m_vehicle == kPfxNoObject || m_vehicle >= GetContents().objects.size() ||
        FindNamedObject(kPfxVehicleInstanceName))
        return;
    GetContents().variants.push_back({kPfxVehicleInstanceName, kPfxVehicleInstanceClass, m_vehicle});
}

void CPfxCarBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const { InitPfxHeader(header, E_PFX_CAR); }

std::shared_ptr<IPfxInstance> CPfxCarBuilder::CreateInstance()
{
    PROFILE_SCOPE("CPfxCarBuilder::CreateInstance", "HAVOK");
    bool marker = false;
    // The refusal test comes first, so no body is taken from a refused file. The marker is filled
    // in by TakeLastBody and put on the chassis after the car is built.
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = IsRefused() ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!chassis || !system)
    {
        DebugPrintf("CPfxCarBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    if (m_vehicle == kPfxNoObject)
        return nullptr;
    auto vehicle = MakeStoredVehicle(*system, chassis);

    auto car = MakePfxInstance<CPfxCar>(*system, MakeDataCache(*this), std::move(vehicle), chassis);
    if (std::shared_ptr<hkBoyancy> floating = FindLastBodyBoyancy())
        car->SetBoyancy(std::move(floating));
    if (marker)
        chassis->SetProperty(kPfxPropertyMarker, nullptr);
    FillParts(*car);
    // Created at the first need and kept in the builder, so a second CreateInstance hands the same
    // object to the next car.
    if (!m_aiData)
        m_aiData = std::make_shared<pfxAiData>();
    car->SetAiData(m_aiData);
    return car;
}

// Three parts have an extended form, chosen by a flag in the record: driver input, transmission
// and suspension. The rest are plain copies.
std::shared_ptr<NPlatform::CPhysicsVehicle> CPfxCarBuilder::MakeStoredVehicle(CPhysicsSystem& system,
                                                                      const std::shared_ptr<NPlatform::CPhysicsBody>& chassis) const
{
    const SPfxContents& contents = GetContents();
    const auto& record = std::get<SPfxVehicleInstanceRecord>(contents.objects[m_vehicle].record);

    // A file's instance is the plain vehicle: no torque cut, no wheel phases.
    auto vehicle = std::make_shared<NPlatform::CPhysicsVehicle>(chassis);
    vehicle->m_data = FilePart(record.data);
    if (record.tractionControl)
    {
        auto input = std::make_shared<hkTractionControlInput>();
        // Assigning through the base reference copies the shared fields and leaves the extended
        // ones to be set below. It also overwrites inFile, so the mark has to come after it.
        static_cast<NPlatform::SVehicleDriverInput&>(*input) = record.driverInput;
        input->MaxVelocityRatio = record.maxVelocityRatio;
        input->MinVelocityRatio = record.minVelocityRatio;
        input->inFile = true;
        vehicle->m_driverInput = std::move(input);
    }
    else
        vehicle->m_driverInput = FilePart(record.driverInput);
    vehicle->m_steering = FilePart(record.steering);
    vehicle->m_engine = FilePart(record.engine);
    if (record.velocityTransmission)
    {
        auto transmission = std::make_shared<hkVelocityTransmission>();
        static_cast<NPlatform::SVehicleTransmission&>(*transmission) = record.transmission;
        transmission->DownshiftRpm = record.downshiftRpm;
        transmission->UpshiftRpm = record.upshiftRpm;
        transmission->PreviousGear = record.previousGear;
        transmission->inFile = true;
        vehicle->m_transmission = std::move(transmission);
    }
    else
        vehicle->m_transmission = FilePart(record.transmission);
    vehicle->m_brake = FilePart(record.brake);
    if (record.antiRollBars)
    {
        auto suspension = std::make_shared<hkAntiRollbarSuspension>();
        static_cast<NPlatform::SVehicleSuspension&>(*suspension) = record.suspension;
        for (const auto& bar : record.bars)
            suspension->AntirollBar.push_back({bar.strength, bar.left, bar.right});
        suspension->inFile = true;
        vehicle->m_suspension = std::move(suspension);
    }
    else
        vehicle->m_suspension = FilePart(record.suspension);
    vehicle->m_aerodynamics = FilePart(record.aerodynamics);
    vehicle->m_velocityDamper = FilePart(record.velocityDamper);
    // The same flag that chose the driver input chooses its status, so the two types stay paired.
    if (record.tractionControl)
        vehicle->m_deviceStatus = std::make_shared<hkTractionControlInputStatus>();
    else
        vehicle->m_deviceStatus = std::make_shared<NPlatform::SVehicleDriverStatus>();
    // Without a stored wheel collide the friction type stays 0 and the filter word is left at its
    // default.
    auto collide = std::make_shared<hkCustomFrictionWheelCollidable>(system);
    if (record.wheelCollide != kPfxNoObject)
    {
        const auto& stored = std::get<SPfxWheelCollideRecord>(contents.objects[record.wheelCollide].record);
        collide->SetFrictionType(stored.wheelFrictionType);
        collide->SetFilterWord(stored.filterWord);
    }
    // The phantom reaches one unit further down than the chassis box, to take in ground below it:
    // a box starting at y = 0.5 gives a phantom starting at -0.5.
    const NPlatform::SPhysicsBox box = chassis->GetAabb();
    collide->SetPhantom(NPlatform::CPhysicsGhost::CreateAabb({box.min.x, box.min.y - 1.0f, box.min.z}, box.max));
    vehicle->m_wheelCollide = std::move(collide);
    vehicle->Init();
    return vehicle;
}
