/*
 * Runs boats and submarines: builds them from setup properties or stored records, steers them,
 * clones them and copies physics from one to another. A CPfxBoat holds a pfxSeaVehicle with engine
 * and buoyancy, plus a step action made from both, which enters the world after the rigid body and
 * leaves before it. The submarine adds its own banking and turning in each physics step and
 * remembers its starting centre of mass. The builder finds a stored sea vehicle among the file's
 * objects, or falls back on the default setup, and then completes the instance with parts and AI
 * data.
 */
#include "Physics/PfxBoat.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxCustomAction.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxSeaVehicle.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleMath.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace NVehicleSetup;

uint32_t BoatKey(const char* text) { return CPropertyContainer::MakeKey(text); }

void ReadBoatEngine(const CPropertyContainer& c, pfxBoatEngine& engine)
{
    const CPropertyContainer& e = FindModule(c, "CBoatEngineModule");
    ReadFloat(e, BoatKey("max_acceleration"), engine.MaxAcceleration);
    ReadFloat(e, BoatKey("acceleration"), engine.Acceleration);
    ReadFloat(e, BoatKey("propulsion_displimit"), engine.PropulsionDisplacementLimit);
    ReadFloat(e, BoatKey("turn_force"), engine.TurnForce);
    ReadFloat(e, BoatKey("max_turn_force"), engine.MaxTurnForce);
    ReadRequiredVector(e, "engine_axis", engine.EngineAxis);
    ReadRequiredVector(e, "engine_pos", engine.EnginePos);
    ReadRequiredVector(e, "graphical_offset", engine.GraphicalOffset);
    ReadRequiredVector(FindModule(c, "CBoatRudderModule"), "rudder_pos", engine.RudderPositionCS);
    // The steering module is optional; without it the engine keeps the propeller and
    // steering-angle values it was constructed with.
    if (!c.Contains(BoatKey("CBoatSteeringModule")))
        return;
    const CPropertyContainer& s = FindModule(c, "CBoatSteeringModule");
    ReadFloat(s, BoatKey("max_propellerangle"), engine.MaxPropAngle);
    ReadFloat(s, BoatKey("propeller_angle"), engine.PropAngle);
    ReadRequiredVector(s, "propeller_offset", engine.PropOffset);
    ReadFloat(s, BoatKey("max_speed_full_steering_angle"), engine.MaxSpeedFullSteeringAngle);
}

std::shared_ptr<hkBoyancy> ReadBuoyancy(const CPropertyContainer& c)
{
    hkBoyancyCinfo info;
    // When the keys cannot be read, info is dropped and a default-constructed model is used, so
    // the vehicle gets a buoyancy model either way.
    if (!ReadBuoyancyKeys(c, "CBoatGeneralModule", "boyancy", info))
        return std::make_shared<hkBoyancy>();
    return std::make_shared<hkBoyancy>(info);
}
} // namespace

std::shared_ptr<pfxSeaVehicle> CPfxBoat::CreateDefaultBoat(const CPhysicsSystem& system,
                                                           const CPropertyContainer& c,
                                                           std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                           std::shared_ptr<pfxAiData>& aiData)
{
    auto vehicle = std::make_shared<pfxSeaVehicle>(system);
    // Set before the hull module is read further down, so that values found there can replace
    // these. The builder also comes this way with an empty container.
    vehicle->UnitInertiaYawFactor = vehicle->UnitInertiaPitchFactor = vehicle->UnitInertiaRollFactor = 10.0f;
    vehicle->FrontArea = vehicle->Drag = 0.0f;
    auto engine = std::make_shared<pfxBoatEngine>();
    ReadBoatEngine(c, *engine);
    vehicle->EngineComponent = engine;
    vehicle->BoyancyComponent = ReadBuoyancy(c);
    aiData = std::make_shared<pfxAiData>();
    aiData->ReadModule(FindModule(c, kAiModule));
    const CPropertyContainer& hull = FindModule(c, "CBoatGeneralModule");
    ReadFloat(hull, BoatKey("frontal_area"), vehicle->FrontArea);
    ReadFloat(hull, BoatKey("drag"), vehicle->Drag);
    ReadFloat(hull, BoatKey("chassi_mass"), vehicle->ChassiMass);
    ReadFloat(hull, BoatKey("unit_inertia_pitch"), vehicle->UnitInertiaPitchFactor);
    ReadFloat(hull, BoatKey("unit_inertia_roll"), vehicle->UnitInertiaRollFactor);
    ReadFloat(hull, BoatKey("unit_inertia_yaw"), vehicle->UnitInertiaYawFactor);
    vehicle->ChassiMotionState = std::move(chassis);
    // Runs last, once the components, the hull numbers and the chassis are all in place;
    // ExchangePhysics calls it again after changing them.
    vehicle->Init();
    return vehicle;
}

CPfxBoat::CPfxBoat(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                   std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup)
    : CPfxVehicle(system, chassis, std::move(cache))
{
    SetAiData(nullptr);
    std::shared_ptr<pfxAiData> ai;
    // CreateDefaultBoat hands the AI data back through ai, since it is static and has no instance
    // to set it on.
    m_vehicle = CreateDefaultBoat(system, setup, std::move(chassis), ai);
    SetAiData(std::move(ai));
    m_stepAction = std::make_unique<CCustomAction>(*this, m_vehicle);
}

CPfxBoat::CPfxBoat(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                   std::shared_ptr<pfxSeaVehicle> vehicle, std::shared_ptr<NPlatform::CPhysicsBody> chassis)
    : CPfxVehicle(system, std::move(chassis), std::move(cache)), m_vehicle(std::move(vehicle))
{
    // The AI data is not set here. FinishClone or the builder adds it after construction.
    m_stepAction = std::make_unique<CCustomAction>(*this, m_vehicle);
}

CPfxBoat::~CPfxBoat()
{
    // The action was made from this boat and its vehicle, so it leaves the world first and is
    // destroyed before the vehicle is released.
    if (m_stepAction && m_stepAction->IsInWorld())
        m_stepAction->RemoveFromWorld();
    CPfxVehicle::RemoveFromWorld();
    m_stepAction.reset();
    m_vehicle.reset();
}

bool CPfxBoat::IsStepActionInWorld() const { return m_stepAction && m_stepAction->IsInWorld(); }

void CPfxBoat::AddToWorld()
{
    CPfxVehicle::AddToWorld();
    const auto& body = GetRigidBody();
    // The action joins only if the body really entered the world, and the check on the action
    // itself makes a repeated call harmless.
    if (body && body->IsInWorld() && m_stepAction && !m_stepAction->IsInWorld())
        m_stepAction->AddToWorld(GetSystem().GetWorld());
}

void CPfxBoat::RemoveFromWorld()
{
    // The reverse of AddToWorld: the action stops before the body it works on is taken out.
    if (m_stepAction && m_stepAction->IsInWorld())
        m_stepAction->RemoveFromWorld();
    CPfxVehicle::RemoveFromWorld();
}

void CPfxBoat::SetSteering(float value)
{
    if (m_vehicle && m_vehicle->EngineComponent)
        m_vehicle->EngineComponent->SetSteering(value);
}

void CPfxBoat::SetAccelerator(float value)
{
    // The input is a fraction of the maximum: 0.5 with a MaxAcceleration of 20 gives 10. It is not
    // clamped, so the caller sets the range, and a negative value gives negative acceleration.
    if (m_vehicle && m_vehicle->EngineComponent)
        m_vehicle->EngineComponent->Acceleration = m_vehicle->EngineComponent->MaxAcceleration * value;
}

void CPfxBoat::ExchangePhysics(IPfxInstance& other)
{
    auto* boat = dynamic_cast<CPfxBoat*>(&other);
    // Data flows one way, from other into this boat; other is not modified. Another kind of
    // instance, the boat itself or a side without a sea vehicle leaves everything as it was.
    if (!other.IsOfType(E_PFX_BOAT) || !boat || boat == this || !m_vehicle || !boat->m_vehicle)
        return;
    pfxSeaVehicle& mine = *m_vehicle;
    const pfxSeaVehicle& theirs = *boat->m_vehicle;
    const auto& body = GetRigidBody();
    if (const auto& otherBody = boat->GetRigidBody(); body && otherBody)
    {
        body->SetMass(otherBody->GetMass(), false);
        body->SetLocalInertia(otherBody->GetLocalInertia());
        body->SetCenterOfMassLocal(otherBody->GetCenterOfMassLocal());
    }
    if (theirs.EngineComponent)
    {
        // The picture of the engine stays where it was relative to this boat's engine.
        const CVector3f offset =
            mine.EngineComponent ? mine.EngineComponent->GraphicalOffset +
                                       (mine.EngineComponent->EnginePos - theirs.EngineComponent->EnginePos)
                                 : theirs.EngineComponent->GraphicalOffset;
        NVehicleParts::AssignBoatEngine(mine.EngineComponent, *theirs.EngineComponent);
        // The engine exists by now even if this boat had none, since AssignBoatEngine fills an
        // empty slot.
        mine.EngineComponent->GraphicalOffset = offset;
    }
    if (theirs.BoyancyComponent)
        NVehicleParts::AssignBoatBuoyancyModel(mine.BoyancyComponent, *theirs.BoyancyComponent);
    if (boat->GetAiData())
    {
        std::shared_ptr<pfxAiData> ai = GetAiData();
        NVehicleParts::AssignAiData(ai, *boat->GetAiData());
        // AssignAiData works on a local pointer and may put a new object in it, so the result has
        // to be stored again.
        SetAiData(std::move(ai));
    }
    mine.UnitInertiaYawFactor = theirs.UnitInertiaYawFactor;
    mine.UnitInertiaPitchFactor = theirs.UnitInertiaPitchFactor;
    mine.UnitInertiaRollFactor = theirs.UnitInertiaRollFactor;
    mine.ChassiMass = theirs.ChassiMass;
    mine.FrontArea = theirs.FrontArea;
    mine.Drag = theirs.Drag;
    // The vehicle is initialised again now that its components, factors and mass have changed.
    mine.Init();
}

std::shared_ptr<pfxSeaVehicle> CPfxBoat::CopySeaVehicle(const CMatrix4f& transform) const
{
    if (!m_vehicle || !m_vehicle->ChassiMotionState)
        return nullptr;
    std::shared_ptr<pfxSeaVehicle> copy = m_vehicle->Copy();
    // The transform goes to the copied chassis only; this boat stays where it is. A copy without a
    // chassis is given up below, so callers can use ChassiMotionState unchecked.
    if (copy && copy->ChassiMotionState)
        copy->ChassiMotionState->SetTransform(NVehicleMath::ToLayer(transform));
    return copy && copy->ChassiMotionState ? copy : nullptr;
}

void CPfxBoat::FinishClone(CPfxBoat& clone) const
{
    // Shared by the boat and submarine clones, which differ only in the type they construct. The
    // AI data is copied, so a later change to the clone's does not reach the original.
    CopyBaseTo(clone);
    clone.CopyPartsFrom(*this);
    if (GetAiData())
        clone.SetAiData(GetAiData()->Copy());
}

std::shared_ptr<IPfxInstance> CPfxBoat::Clone(const CMatrix4f& transform) const
{
    PROFILE_SCOPE("CPfxBoat::Clone", "HAVOK");
    std::shared_ptr<pfxSeaVehicle> copy = CopySeaVehicle(transform);
    if (!copy)
        return nullptr;
    // Fetched before the call, because copy is moved into the same argument list and may be empty
    // by the time the chassis is read.
    auto chassis = copy->ChassiMotionState;
    auto clone = MakePfxInstance<CPfxBoat>(GetSystem(), GetDataCache(), std::move(copy), std::move(chassis));
    FinishClone(*clone);
    return clone;
}

// ---------------------------------------------------------------------------
// Submarine

CPfxSubmarine::CPfxSubmarine(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                             std::shared_ptr<pfxSeaVehicle> vehicle,
                             std::shared_ptr<NPlatform::CPhysicsBody> chassis)
    : CPfxBoat(system, std::move(cache), std::move(vehicle), std::move(chassis))
{
    InitSubmarine();
}

CPfxSubmarine::CPfxSubmarine(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                             std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                             const CPropertyContainer& setup)
    : CPfxBoat(system, std::move(cache), std::move(chassis), setup)
{
    InitSubmarine();
}

void CPfxSubmarine::InitSubmarine()
{
    // Runs from both constructors, after the boat part has its vehicle. The centre of mass kept
    // here is the one the chassis has at that moment, for a clone that of the copied chassis, and
    // OnExit puts it back.
    m_turnInput = 0.0f;
    const auto& vehicle = GetSeaVehicle();
    if (vehicle && vehicle->ChassiMotionState)
    {
        const NPlatform::SPhysicsVector c = vehicle->ChassiMotionState->GetCenterOfMassLocal();
        m_initialCenterOfMass = CVector3f(c.x, c.y, c.z);
    }
    if (vehicle && vehicle->EngineComponent)
        vehicle->EngineComponent->LeanLimit = -10.0f; // a submarine drives at any lean
}

void CPfxSubmarine::OnExit()
{
    CPfxBoat::OnExit();
    if (const auto& body = GetRigidBody())
        body->SetCenterOfMassLocal(
            {m_initialCenterOfMass.x, m_initialCenterOfMass.y, m_initialCenterOfMass.z});
}

void CPfxSubmarine::SetSteering(float value)
{
    CPfxBoat::SetSteering(value);
    // The engine receives the value as for a boat; the copy kept here drives the banking in
    // OnPhysicsStep.
    m_turnInput = value;
}

void CPfxSubmarine::OnPhysicsStep(float dt)
{
    const auto& body = GetRigidBody();
    if (!body)
        return;
    const CMatrix4f M = NVehicleMath::ToMatrix(body->GetTransform());
    // The matrix holds its axes in rows: row 0 is right, row 2 forward and row 3 the position.
    const CVector3f right(M.m[0][0], M.m[0][1], M.m[0][2]);
    const CVector3f forward(M.m[2][0], M.m[2][1], M.m[2][2]);
    const NPlatform::SPhysicsVector pv = body->GetLinearVelocity();
    CVector3f v(pv.x, pv.y, pv.z);
    const float t = m_turnInput;

    // Fades the bank out as the hull leans further into the turn: full up to t * right.y = 0.35,
    // half at 0.525 and none from 0.7 on. Steering against the lean makes the product negative, so
    // rolling back is at full rate.
    const float b = std::clamp(2.0f * (0.7f - t * right.y) / 0.7f, 0.0f, 1.0f);
    // The absolute value makes a submarine going backwards turn to the same side for the same
    // bank.
    const float s = std::fabs(CVector3f::Dot(v, forward));
    CMatrix4f orientation = M;
    // The position is taken out so that the rotations turn the hull on the spot instead of
    // swinging it about the world origin; it is put back before the transform is set.
    orientation.m[3][0] = orientation.m[3][1] = orientation.m[3][2] = 0.0f;
    CMatrix4f R = NVehicleMath::AxisRotation(forward, t * b * dt);
    orientation = orientation * R;
    // The velocity turns with the hull, so the motion follows the nose and keeps its speed.
    v = CVector3f::TransformNormal(v, R);

    // Within the band the bank rotation is used again: a second bank, no turn.
    const float h = orientation.m[0][1];
    // Beyond a lean of 0.3 the bank becomes a turn about the world's up axis, to the side of the
    // lean. The rate grows with the root of lean times speed and is capped at 0.3: a lean of 0.4
    // at speed 0.4 gives 0.3 * 0.4 = 0.12, and the cap is reached when the product is 1. Negating
    // h keeps the root's argument positive.
    if (h < -0.3f)
        R = NVehicleMath::AxisRotation({0.0f, 1.0f, 0.0f},
                                       std::clamp(-0.3f * std::sqrt(-h * s), -0.3f, 0.3f) * dt);
    else if (h > 0.3f)
        R = NVehicleMath::AxisRotation({0.0f, 1.0f, 0.0f},
                                       std::clamp(0.3f * std::sqrt(h * s), -0.3f, 0.3f) * dt);
    orientation = orientation * R;
    v = CVector3f::TransformNormal(v, R);
    orientation.m[3][0] = M.m[3][0];
    orientation.m[3][1] = M.m[3][1];
    orientation.m[3][2] = M.m[3][2];
    body->SetTransform(NVehicleMath::ToLayer(orientation));
    body->SetLinearVelocity({v.x, v.y, v.z});
}

std::shared_ptr<IPfxInstance> CPfxSubmarine::Clone(const CMatrix4f& transform) const
{
    PROFILE_SCOPE("CPfxBoat::Clone", "HAVOK");
    std::shared_ptr<pfxSeaVehicle> copy = CopySeaVehicle(transform);
    if (!copy)
        return nullptr;
    auto chassis = copy->ChassiMotionState;
    // Overridden so that the copy is built as a submarine, with its own InitSubmarine run on the
    // copied chassis.
    auto clone =
        MakePfxInstance<CPfxSubmarine>(GetSystem(), GetDataCache(), std::move(copy), std::move(chassis));
    FinishClone(*clone);
    return clone;
}

// ---------------------------------------------------------------------------
// Builders

void CPfxBoatBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_BOAT);
}

void CPfxSubmarineBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_SUBMARINE);
}

void CPfxBoatBuilder::DoExtractObjects()
{
    CPfxBreakableBuilder::DoExtractObjects();
    ExtractAiData();
    const SPfxVariant* variant = FindNamedObject(kPfxVehicleInstanceName);
    // The record's type is checked here because CreateInstance later uses std::get, which throws
    // on any other type. If the check fails, m_vehicle is left as it was.
    if (variant &&
        std::holds_alternative<SPfxSeaVehicleRecord>(GetContents().objects[variant->object].record))
        m_vehicle = variant->object;
}

void CPfxBoatBuilder::DoInsertObjects()
{
    CPfxBreakableBuilder::DoInsertObjects();
    InsertAiData();
    // The name is added only for a valid object index and only if it is not there yet, so
    // inserting twice does not leave two entries.
    if (m_vehicle == kPfxNoObject || m_vehicle >= GetContents().objects.size() ||
        FindNamedObject(kPfxVehicleInstanceName))
        return;
    GetContents().variants.push_back({kPfxVehicleInstanceName, kPfxSeaVehicleClass, m_vehicle});
}

std::shared_ptr<IPfxInstance> CPfxBoatBuilder::CreateInstance()
{
    const bool submarine = IsSubmarine();
    PROFILE_SCOPE(submarine ? "CPfxSubmarineBuilder::CreateInstance" : "CPfxBoatBuilder::CreateInstance",
                  "HAVOK");
    bool marker = false;
    // A refused builder does not take a body at all and ends in the failure branch below.
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = IsRefused() ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!chassis || !system)
    {
        DebugPrintf(submarine ? "CPfxSubmarineBuilder::CreateInstance can not create Instance\n"
                              : "CPfxBoatBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    std::shared_ptr<CPfxBoat> boat;
    if (m_vehicle != kPfxNoObject)
    {
        const auto& stored = std::get<SPfxSeaVehicleRecord>(GetContents().objects[m_vehicle].record);
        std::shared_ptr<pfxSeaVehicle> vehicle = BuildPfxSeaVehicle(*system, GetContents(), stored, chassis);
        // The chassis is passed as a copy, not moved, because it is still needed for the marker
        // after the instance has been made.
        if (submarine)
            boat = MakePfxInstance<CPfxSubmarine>(*system, MakeDataCache(*this), std::move(vehicle), chassis);
        else
            boat = MakePfxInstance<CPfxBoat>(*system, MakeDataCache(*this), std::move(vehicle), chassis);
    }
    else
    {
        // No stored sea vehicle: the boat's default set-up with every default
        // value, for submarines too (one without a sea vehicle could not float).
        const CPropertyContainer defaults;
        if (submarine)
            boat = MakePfxInstance<CPfxSubmarine>(*system, MakeDataCache(*this), chassis, defaults);
        else
            boat = MakePfxInstance<CPfxBoat>(*system, MakeDataCache(*this), chassis, defaults);
    }
    if (marker)
        chassis->SetProperty(kPfxPropertyMarker, nullptr);
    // The AI data comes after the parts, by priority: what the builder extracted, then what the
    // default setup produced, then a fresh object. The last case serves stored vehicles, whose
    // constructor sets none.
    FillParts(*boat);
    if (m_aiData)
        boat->SetAiData(m_aiData);
    else if (!boat->GetAiData())
        boat->SetAiData(std::make_shared<pfxAiData>());
    return boat;
}

namespace NVehicleParts
{
pfxBoatEngine& AssignBoatEngine(std::shared_ptr<pfxBoatEngine>& slot, const pfxBoatEngine& source)
{
    // An empty slot receives its own copy, so the source is not shared. A filled one is
    // overwritten in place, and anyone else holding that engine sees the new values.
    if (!slot)
        slot = source.Copy();
    else
        slot->Assign(source);
    return *slot;
}

hkBoyancy& AssignBoatBuoyancyModel(std::shared_ptr<hkBoyancy>& slot, const hkBoyancy& source)
{
    auto* own = dynamic_cast<pfxBoatBoyancyModel*>(slot.get());
    const auto* hull = dynamic_cast<const pfxBoatBoyancyModel*>(&source);
    // Assigning in place needs both sides to be the hull model. An empty slot fails the cast as
    // well and takes the clone. After a replacement, other holders of the old pointer keep the old
    // model.
    if (own && hull)
        own->Assign(*hull);
    else
        slot = source.Clone(); // another kind of model: a copy of the source's own kind
    return *slot;
}
} // namespace NVehicleParts
