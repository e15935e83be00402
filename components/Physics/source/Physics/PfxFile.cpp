/*
 * Translates physics files between bytes and typed records, in either byte order. One set of
 * Serialize templates describes each record's field order, and runs with a field reader to load or
 * a field writer to save. Loading walks the object table, picks a record type by class name, keeps
 * unknown classes as raw bytes, and then checks references and array sizes over the finished
 * table, because records name each other by table index. Header helpers handle the fixed
 * little-endian block that tells the payload's byte order. The check of damage part keys is a
 * separate step, meant for contents that already loaded successfully.
 */
#include "Physics/PfxFile.h"

#include "Physics/PfxVehicleParts.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
constexpr uint8_t kPfxMagic[4] = {'P', 'F', 'X', 0};

// Builds the word byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. Each byte is widened to uint32_t first; otherwise a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
uint32_t LoadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of LoadLe32: v = 0x01020304 leaves the bytes 04 03 02 01. The cast drops all but the
// low eight bits of each shifted value.
void StoreLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Ties a shape kind to the class name that stands for it in the object table.
struct SShapeClass
{
    EPfxShapeKind kind;
    const char* name;
};

// Searched by name when reading and by kind in GetPfxClassName, so names and kinds must both stay
// unique. A new kind needs an entry here and a case in SerializeShape; without the entry its
// objects would be read as opaque bytes.
constexpr SShapeClass kShapeClasses[] = {
    {EPfxShapeKind::Box, "hkpBoxShape"},
    {EPfxShapeKind::Sphere, "hkpSphereShape"},
    {EPfxShapeKind::Capsule, "hkpCapsuleShape"},
    {EPfxShapeKind::ConvexVertices, "hkpConvexVerticesShape"},
    {EPfxShapeKind::List, "hkpListShape"},
    {EPfxShapeKind::Transform, "hkpTransformShape"},
    {EPfxShapeKind::ConvexTransform, "hkpConvexTransformShape"},
    {EPfxShapeKind::ConvexTranslate, "hkpConvexTranslateShape"},
    {EPfxShapeKind::TriangleMesh, "hkpExtendedMeshShape"},
    {EPfxShapeKind::MorphMesh, "hkStorageMorphMeshShape"},
};
constexpr const char* kRigidBodyClass = "hkpRigidBody";
constexpr const char* kHingeClass = "hkpLimitedHingeConstraintData";

// Reads fields from one byte range; any overrun clears ok and reads zeros.
class CPfxFieldReader
{
public:
    // The bytes are borrowed, not copied, and must outlive the reader. A size of zero is valid:
    // the first read of a word then fails.
    CPfxFieldReader(const uint8_t* bytes, size_t size, bool big) : m_p(bytes), m_left(size), m_big(big) {}

    // Failure is sticky, so a long run of field reads needs just one check at the end.
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_left; }
    // Lets a caller reject a value that was read in full but is out of range, with the same effect
    // as an overrun.
    void Fail() { m_ok = false; }

    void U32(uint32_t& v)
    {
        // Zeroed before the attempt, so a failed read leaves a defined value rather than whatever
        // the field held.
        v = 0;
        if (!Take(4))
            return;
        // Take has already moved past the word, hence the negative offsets. The bytes 00 00 01 02
        // give 258 in big-endian order and 0x02010000 in little-endian order.
        v = m_big ? uint32_t(m_p[-4]) << 24 | uint32_t(m_p[-3]) << 16 | uint32_t(m_p[-2]) << 8 | m_p[-1]
                  : LoadLe32(m_p - 4);
    }
    void F32(float& v)
    {
        uint32_t bits = 0;
        U32(bits);
        // Copies the bit pattern without converting the number, so a float that is written and
        // read back is identical to the last bit.
        std::memcpy(&v, &bits, 4);
    }
    void I32(int32_t& v)
    {
        uint32_t bits = 0;
        U32(bits);
        v = static_cast<int32_t>(bits);
    }
    void Bool(bool& v)
    {
        uint32_t w = 0;
        U32(w);
        // A stored bool is a whole word that must be 0 or 1. Any other value fails the record,
        // which also helps to catch fields read out of step.
        if (w > 1)
            Fail();
        v = w != 0;
    }
    void Vec(NPlatform::SPhysicsVector& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Mat(NPlatform::SPhysicsTransform& t)
    {
        for (float& f : t.m)
            F32(f);
    }
    void Motion(NPlatform::EMotionType& motion)
    {
        uint32_t w = 0;
        U32(w);
        // The range is tested on the raw word, before the cast to the enum. The cast still runs
        // after a failure, so the motion must not be used until Ok has been checked.
        if (w > 2)
            Fail();
        motion = static_cast<NPlatform::EMotionType>(w);
    }
    // A count whose elements of at least minBytes each must fit in what is left.
    template <class T, class TFn> void Array(std::vector<T>& items, size_t minBytes, TFn&& element)
    {
        uint32_t count = 0;
        U32(count);
        // Dividing what is left avoids the overflow that count * minBytes could have, and stops a
        // huge count before resize allocates for it. With 100 bytes left and 12 per element the
        // limit is 8, so a count of 9 fails. minBytes must not be zero here.
        if (!m_ok || count > m_left / minBytes)
        {
            Fail();
            return;
        }
        // The count passed only the minimum size, so elements with arrays or strings of their own
        // may still overrun. The loop then runs on and the remaining fields read as zeros.
        items.resize(count);
        for (T& item : items)
            element(item);
    }
    void String(std::string& text)
    {
        uint32_t length = 0;
        U32(length);
        // Both limits are tested before any byte is touched. On failure the text keeps its old
        // value, and the length word stays consumed.
        if (!m_ok || length > kPfxMaxStringLength || length > m_left)
        {
            Fail();
            return;
        }
        text.assign(reinterpret_cast<const char*>(m_p), length);
        Take(length);
    }
    // Hands out a pointer into the source buffer, not a copy, or null on an overrun. A request for
    // zero bytes succeeds and moves nothing.
    const uint8_t* Bytes(size_t n) { return Take(n) ? m_p - n : nullptr; }

private:
    // The single place where the position moves, so each read passes this bounds test. A failed
    // request consumes nothing, and once m_ok is false even a request that would fit is refused.
    bool Take(size_t n)
    {
        if (!m_ok || n > m_left)
        {
            m_ok = false;
            return false;
        }
        m_p += n;
        m_left -= n;
        return true;
    }

    // The next unread byte; m_left counts the bytes from here to the end, and Take changes the two
    // together.
    const uint8_t* m_p;
    size_t m_left;
    bool m_big;
    bool m_ok = true;
};

// Appends fields to a byte vector under the same method names as the reader, which lets one
// Serialize template serve both. It has no Ok, Left or Fail, so templates must keep those calls in
// code compiled just for reading.
class CPfxFieldWriter
{
public:
    CPfxFieldWriter(std::vector<uint8_t>& out, bool big) : m_out(out), m_big(big) {}

    void U32(const uint32_t& v)
    {
        uint8_t b[4];
        StoreLe32(b, v);
        // The word is laid out little-endian first, then mirrored by swapping the outer and the
        // inner pair of bytes.
        if (m_big)
            std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        m_out.insert(m_out.end(), b, b + 4);
    }
    void F32(const float& v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void I32(const int32_t& v) { U32(static_cast<uint32_t>(v)); }
    void Bool(const bool& v) { U32(v ? 1u : 0u); }
    void Vec(const NPlatform::SPhysicsVector& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Mat(const NPlatform::SPhysicsTransform& t)
    {
        for (const float& f : t.m)
            F32(f);
    }
    void Motion(const NPlatform::EMotionType& motion) { U32(static_cast<uint32_t>(motion)); }
    // The unnamed size is the reader's minimum per element. Writing has no use for it, which is
    // why WritePfxPayload can pass 0.
    template <class T, class TFn> void Array(const std::vector<T>& items, size_t, TFn&& element)
    {
        U32(static_cast<uint32_t>(items.size()));
        for (const T& item : items)
            element(item);
    }
    void String(const std::string& text)
    {
        // Text beyond the limit is cut, because the reader refuses a longer string. The stored
        // length is that of the cut text, so the following fields stay in step.
        const size_t length = text.size() < kPfxMaxStringLength ? text.size() : kPfxMaxStringLength;
        U32(static_cast<uint32_t>(length));
        m_out.insert(m_out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    }

private:
    // Borrowed from the caller and only appended to, so bytes already in the vector are kept.
    std::vector<uint8_t>& m_out;
    bool m_big;
};

// One field order for both directions; TShape is the record, const or not.
template <class TArchive, class TShape> void SerializeShape(TArchive& ar, TShape& s)
{
    // The kind is not among the stored fields; it comes from the class name. s.kind must therefore
    // be set before the call, or the wrong case would read the bytes.
    ar.U32(s.userWord);
    switch (s.kind)
    {
    case EPfxShapeKind::Box:
        ar.Vec(s.halfExtents);
        break;
    case EPfxShapeKind::Sphere:
        ar.F32(s.radius);
        break;
    case EPfxShapeKind::Capsule:
        ar.Vec(s.a);
        ar.Vec(s.b);
        ar.F32(s.radius);
        break;
    case EPfxShapeKind::ConvexVertices:
        // The 12 is the least size of an element in the file, here three floats of 4 bytes. It
        // must follow the lambda: a number too large would reject valid files, and one too small
        // would weaken the check on the count.
        ar.Array(s.vertices, 12, [&](auto& v) { ar.Vec(v); });
        break;
    case EPfxShapeKind::List:
        ar.Array(s.children, 8, [&](auto& c) {
            ar.U32(c.shape);
            ar.U32(c.filterWord);
        });
        break;
    case EPfxShapeKind::Transform:
    case EPfxShapeKind::ConvexTransform:
        // The child is an index into the object table, not a nested shape. CheckReferences
        // verifies it later.
        ar.U32(s.child);
        ar.Mat(s.transform);
        break;
    case EPfxShapeKind::ConvexTranslate:
        ar.U32(s.child);
        ar.Vec(s.a);
        break;
    case EPfxShapeKind::TriangleMesh:
        ar.Array(s.vertices, 12, [&](auto& v) { ar.Vec(v); });
        ar.Array(s.indices, 4, [&](auto& i) { ar.U32(i); });
        // One material per triangle, in step with the indices; CheckReferences enforces this after
        // loading.
        ar.Array(s.materials, 4, [&](auto& m) { ar.U32(m); });
        break;
    case EPfxShapeKind::MorphMesh:
        ar.Array(s.vertices, 12, [&](auto& v) { ar.Vec(v); });
        ar.Array(s.indices, 4, [&](auto& i) { ar.U32(i); });
        ar.Array(s.materials, 4, [&](auto& m) { ar.U32(m); });
        ar.Array(s.targets, 12, [&](auto& v) { ar.Vec(v); });
        ar.Array(s.morphValues, 4, [&](auto& v) { ar.F32(v); });
        // Indices take 32 bits each in the file whatever this says. The width is only recorded
        // here, and IsSoundMorphMesh checks that the indices fit it.
        ar.U32(s.indexWidth);
        ar.Vec(s.scaling);
        break;
    }
}

template <class TArchive, class TCode> void SerializeMoppCode(TArchive& ar, TCode& c)
{
    // 28 bytes per leaf: a 4-byte key and two corners of 12 bytes each.
    ar.Array(c.leaves, 28, [&](auto& leaf) {
        ar.U32(leaf.key);
        ar.Vec(leaf.box.min);
        ar.Vec(leaf.box.max);
    });
}

template <class TArchive, class TBody> void SerializeBody(TArchive& ar, TBody& b)
{
    // An index into the object table. It may point forward, since bodies are checked against the
    // whole table, and it may be kPfxNoObject for a body without a shape.
    ar.U32(b.shape);
    ar.Motion(b.motion);
    ar.F32(b.mass);
    ar.Vec(b.inertia);
    ar.Vec(b.centerOfMass);
    ar.F32(b.friction);
    ar.F32(b.restitution);
    ar.F32(b.linearDamping);
    ar.F32(b.angularDamping);
    ar.F32(b.maxLinearVelocity);
    ar.F32(b.maxAngularVelocity);
    ar.U32(b.filterWord);
    ar.Mat(b.transform);
    ar.Bool(b.marker);
}

template <class TArchive, class THinge> void SerializeHinge(TArchive& ar, THinge& h)
{
    // Both are object table indices of rigid bodies, and either may be kPfxNoObject.
    ar.U32(h.bodyA);
    ar.U32(h.bodyB);
    ar.Mat(h.frameA);
    ar.Mat(h.frameB);
    ar.F32(h.minAngle);
    ar.F32(h.maxAngle);
    ar.F32(h.maxFriction);
    ar.Bool(h.motorEnabled);
    ar.F32(h.targetAngle);
}

template <class TArchive, class TDesc> void SerializePartResource(TArchive& ar, TDesc& d)
{
    ar.U32(d.partId);
    ar.String(d.pfxName);
    ar.String(d.rbmName);
    ar.String(d.dmgRbmName);
    // The two prototypes may be kPfxNoObject, but each entry of childShapes below must name a real
    // shape.
    ar.U32(d.rigidBodyPrototype);
    ar.U32(d.constraintPrototype);
    ar.Array(d.childShapes, 4, [&](auto& i) { ar.U32(i); });
    ar.I32(d.maxHealth);
    ar.I32(d.dmgHealth);
    ar.Vec(d.center);
    ar.I32(d.breakAt);
    ar.F32(d.mass);
    ar.Bool(d.shouldBreak);
    ar.Bool(d.isWindow);
    ar.Mat(d.localOffset);
}

template <class TArchive, class TList> void SerializePartList(TArchive& ar, TList& l)
{
    // 24 bytes is a part with no children: five single words and the word that holds the count of
    // childParts. Each child adds 4 more.
    ar.Array(l.parts, 24, [&](auto& part) {
        ar.I32(part.health);
        ar.U32(part.parentShapeKey);
        ar.U32(part.shapeKey);
        // Children are positions within this same list, unlike resource below, which is an index
        // into the object table. IsPartForest checks the former and RefersTo the latter.
        ar.Array(part.childParts, 4, [&](auto& i) { ar.U32(i); });
        ar.Bool(part.alwaysActivated);
        ar.U32(part.resource);
    });
    ar.Array(l.typePartMap, 8, [&](auto& pair) {
        ar.U32(pair.typeHash);
        ar.U32(pair.partNameHash);
    });
}

template <class TArchive, class TData> void SerializePhysicsData(TArchive& ar, TData& d)
{
    // Both lists hold object table indices. Bodies must be rigid bodies, while a constraint may be
    // a hinge or an opaque object.
    ar.Array(d.bodies, 4, [&](auto& i) { ar.U32(i); });
    ar.Array(d.constraints, 4, [&](auto& i) { ar.U32(i); });
}

template <class TArchive, class TCollide> void SerializeWheelCollide(TArchive& ar, TCollide& c)
{
    ar.I32(c.wheelFrictionType); // member WheelFrictionType
    ar.U32(c.filterWord);
}

// Small integers stored as 32 bits.
template <class TArchive, class TValue> void Small(TArchive& ar, TValue& v)
{
    // Widening goes through a local, so the narrow field itself is never handed to I32 and a const
    // one can be written.
    int32_t wide = static_cast<int32_t>(v);
    ar.I32(wide);
    if constexpr (!std::is_const_v<TValue>)
    {
        // The test must come before the cast, which would wrap silently: if TValue is uint8_t, a
        // stored 300 fails here instead of passing as 44.
        if (wide < std::numeric_limits<TValue>::min() || wide > std::numeric_limits<TValue>::max())
            ar.Fail();
        v = static_cast<std::remove_cv_t<TValue>>(wide);
    }
}

template <class TArchive, class TVehicle> void SerializeVehicleInstance(TArchive& ar, TVehicle& v)
{
    ar.U32(v.wheelCollide);
    auto& d = v.data;
    ar.Vec(d.gravity);
    ar.I32(d.numWheels);
    for (auto& axis : d.chassisOrientation)
        ar.Vec(axis);
    ar.F32(d.torqueRollFactor);
    ar.F32(d.torquePitchFactor);
    ar.F32(d.torqueYawFactor);
    ar.F32(d.extraTorqueFactor);
    ar.F32(d.maxVelocityForPositionalFriction);
    ar.F32(d.chassisUnitInertiaYaw);
    ar.F32(d.chassisUnitInertiaRoll);
    ar.F32(d.chassisUnitInertiaPitch);
    ar.F32(d.frictionEqualizer);
    ar.F32(d.normalClippingAngleCos);
    ar.F32(d.maxFrictionSolverMassRatio);
    // Ten words per wheel make 40 bytes. The last, axle, is a position in numWheelsPerAxle,
    // checked by IsSoundVehicle.
    ar.Array(d.wheelParams, 40, [&](auto& w) {
        ar.F32(w.radius);
        ar.F32(w.mass);
        ar.F32(w.width);
        ar.F32(w.friction);
        ar.F32(w.viscosityFriction);
        ar.F32(w.maxFriction);
        ar.F32(w.slipAngle);
        ar.F32(w.forceFeedbackMultiplier);
        ar.F32(w.maxContactBodyAcceleration);
        ar.I32(w.axle);
    });
    ar.Array(d.numWheelsPerAxle, 4, [&](auto& n) { Small(ar, n); });
    ar.Array(d.frictionDescription, 12, [&](auto& axle) {
        ar.F32(axle.relativeCenterOfMassHeight);
        ar.F32(axle.frictionCircleYtab);
        ar.I32(axle.wheelCount);
    });
    for (auto& f : d.chassisFrictionInertiaInvDiag)
        ar.F32(f);

    ar.F32(v.driverInput.slopeChangePointX);
    ar.F32(v.driverInput.initialSlope);
    ar.F32(v.driverInput.deadZone);
    ar.Bool(v.driverInput.autoReverse);

    ar.F32(v.steering.maxSteeringAngle);
    ar.F32(v.steering.maxSpeedFullSteeringAngle);
    ar.Array(v.steering.doesWheelSteer, 4, [&](auto& b) { Small(ar, b); });

    auto& e = v.engine;
    // The order of this list is the order in the file; moving an entry changes the format for
    // reading and writing alike.
    for (auto* f : {&e.minRpm, &e.optRpm, &e.maxRpm, &e.maxTorque, &e.torqueFactorAtMinRpm, &e.torqueFactorAtMaxRpm,
                    &e.resistanceFactorAtMinRpm, &e.resistanceFactorAtOptRpm, &e.resistanceFactorAtMaxRpm,
                    &e.clutchSlipRpm})
        ar.F32(*f);

    auto& t = v.transmission;
    ar.F32(t.downshiftRpm);
    ar.F32(t.upshiftRpm);
    ar.F32(t.primaryTransmissionRatio);
    ar.F32(t.clutchDelayTime);
    ar.F32(t.reverseGearRatio);
    ar.Array(t.gearsRatio, 4, [&](auto& f) { ar.F32(f); });
    ar.Array(t.wheelsTorqueRatio, 4, [&](auto& f) { ar.F32(f); });

    ar.Array(v.brake.wheelBrakingProperties, 12, [&](auto& b) {
        ar.F32(b.maxBreakingTorque);
        ar.F32(b.minPedalInputToBlock);
        ar.Bool(b.isConnectedToHandbrake);
    });
    ar.F32(v.brake.wheelsMinTimeToBlock);

    ar.Array(v.suspension.wheelParams, 28, [&](auto& w) {
        ar.Vec(w.hardpointChassisSpace);
        ar.Vec(w.directionChassisSpace);
        ar.F32(w.length);
    });
    ar.Array(v.suspension.wheelSpringParams, 12, [&](auto& s) {
        ar.F32(s.strength);
        ar.F32(s.dampingCompression);
        ar.F32(s.dampingRelaxation);
    });

    ar.F32(v.aerodynamics.airDensity);
    ar.F32(v.aerodynamics.frontalArea);
    ar.F32(v.aerodynamics.dragCoefficient);
    ar.F32(v.aerodynamics.liftCoefficient);
    ar.Vec(v.aerodynamics.extraGravity);

    ar.F32(v.velocityDamper.normalSpinDamping);
    ar.F32(v.velocityDamper.collisionSpinDamping);
    ar.F32(v.velocityDamper.collisionThreshold);

    // Older files end here: the kinds' word follows only when a kind is stored.
    uint32_t kinds = (v.velocityTransmission ? 1u : 0u) | (v.tractionControl ? 2u : 0u) | (v.antiRollBars ? 4u : 0u);
    // A vehicle without any of the three kinds is written with no kinds word at all, so it has the
    // same bytes as an older file. When reading, the end of this object's own bytes marks that
    // case, which works because the reader is limited to one object.
    if constexpr (std::is_const_v<TVehicle>)
    {
        if (kinds == 0)
            return;
    }
    else if (ar.Left() == 0)
        return;
    ar.U32(kinds);
    if constexpr (!std::is_const_v<TVehicle>)
    {
        // Bits above the lowest three are refused, because the data they announce could not be
        // parsed. A word of 5 sets velocityTransmission and antiRollBars, while 8 fails the
        // record.
        if ((kinds & ~7u) != 0)
            ar.Fail();
        v.velocityTransmission = (kinds & 1u) != 0;
        v.tractionControl = (kinds & 2u) != 0;
        v.antiRollBars = (kinds & 4u) != 0;
    }
    // The optional blocks follow in bit order, each present only if its bit is set. By now kinds
    // holds the same word in both directions, so one set of tests serves reading and writing.
    if ((kinds & 1u) != 0)
    {
        ar.Array(v.downshiftRpm, 4, [&](auto& f) { ar.F32(f); });
        ar.Array(v.upshiftRpm, 4, [&](auto& f) { ar.F32(f); });
        Small(ar, v.previousGear);
    }
    if ((kinds & 2u) != 0)
    {
        ar.F32(v.maxVelocityRatio);
        ar.F32(v.minVelocityRatio);
    }
    if ((kinds & 4u) != 0)
        ar.Array(v.bars, 12, [&](auto& bar) {
            ar.F32(bar.strength);
            ar.I32(bar.left);
            ar.I32(bar.right);
        });
}

template <class TArchive, class TSurfaces> void SerializeSurfaces(TArchive& ar, TSurfaces& s, bool rudder)
{
    // The count is stored apart from the arrays, each of which carries its own length.
    // IsSoundSurfaces later requires that they agree.
    ar.I32(s.numParts);
    for (auto* floats : {&s.modifier, &s.dragModifier, &s.frontalArea, &s.airDensity, &s.dragCoefficient,
                         &s.liftCoefficient, &s.heightCoefficient})
        ar.Array(*floats, 4, [&](auto& f) { ar.F32(f); });
    for (auto* vectors : {&s.centerPoint, &s.normal})
        ar.Array(*vectors, 12, [&](auto& v) { ar.Vec(v); });
    // Rudder surfaces have three more arrays at the end. The flag is not in the file, so reader
    // and writer must pass the same value for the same member.
    if (!rudder)
        return;
    ar.Array(s.rotateAngle, 4, [&](auto& f) { ar.F32(f); });
    for (auto* vectors : {&s.originalNormal, &s.rotationAxis})
        ar.Array(*vectors, 12, [&](auto& v) { ar.Vec(v); });
}

template <class TArchive, class TAir> void SerializeAirVehicle(TArchive& ar, TAir& a)
{
    for (auto* f : {&a.engineInput, &a.minTrust, &a.maxTrust, &a.maxTrustAcceleration, &a.trust})
        ar.F32(*f);
    ar.Bool(a.turnedOff);
    // These arrays have a fixed size in the record, so no count is stored before their values.
    for (auto& f : a.steeringInput)
        ar.F32(f);
    for (auto& f : a.steeringOutput)
        ar.F32(f);
    for (auto* f : {&a.angularRollSpeed, &a.angularPitchSpeed, &a.angularYawSpeed, &a.mainSteerAngle,
                    &a.maxSteerAngle})
        ar.F32(*f);
    ar.Bool(a.propeller);
    ar.I32(a.numRotors);
    for (auto* vectors : {&a.rotorDirection, &a.rotorPosition, &a.rotorGraphicsOffset, &a.rotorAxis})
        ar.Array(*vectors, 12, [&](auto& v) { ar.Vec(v); });
    for (auto* floats : {&a.rotorTorque, &a.rotorRotationSpeed})
        ar.Array(*floats, 4, [&](auto& f) { ar.F32(f); });
    ar.Array(a.rotorDoesSteer, 4, [&](auto& b) { Small(ar, b); });
    SerializeSurfaces(ar, a.aerodynamics, false);
    SerializeSurfaces(ar, a.rudder, true);
    ar.Array(a.suspension.wheelParams, 28, [&](auto& w) {
        ar.Vec(w.hardpointChassisSpace);
        ar.Vec(w.directionChassisSpace);
        ar.F32(w.length);
    });
    ar.Array(a.suspension.wheelSpringParams, 12, [&](auto& s) {
        ar.F32(s.strength);
        ar.F32(s.dampingCompression);
        ar.F32(s.dampingRelaxation);
    });
    ar.Array(a.wheelParams, 40, [&](auto& w) {
        for (auto* f : {&w.radius, &w.mass, &w.width, &w.friction, &w.viscosityFriction, &w.maxFriction,
                        &w.slipAngle, &w.forceFeedbackMultiplier, &w.maxContactBodyAcceleration})
            ar.F32(*f);
        ar.I32(w.axle);
    });
    ar.Array(a.numWheelsPerAxle, 4, [&](auto& n) { Small(ar, n); });
    ar.Array(a.frictionDescription, 12, [&](auto& axle) {
        ar.F32(axle.relativeCenterOfMassHeight);
        ar.F32(axle.frictionCircleYtab);
        ar.I32(axle.wheelCount);
    });
    for (auto& f : a.chassisFrictionInertiaInvDiag)
        ar.F32(f);
    for (auto* f : {&a.unitInertiaYaw, &a.unitInertiaPitch, &a.unitInertiaRoll})
        ar.F32(*f);
    ar.I32(a.numWheels);
    for (auto* f : {&a.chassiMass, &a.extraForwardForce, &a.extraSideForce, &a.forwardForceAmount,
                    &a.sideForceAmount})
        ar.F32(*f);
    ar.Bool(a.isBraking);
    ar.Bool(a.useExtraForce);
}

bool IsSoundSurfaces(const SPfxAirVehicleRecord::SSurfaces& s, bool rudder)
{
    // Negative counts must be turned away before the cast to size_t below, which would turn -1
    // into a huge number.
    if (s.numParts < 0 || s.numParts > SPfxAirVehicleRecord::kMaxParts)
        return false;
    const size_t n = static_cast<size_t>(s.numParts);
    for (const auto* floats : {&s.modifier, &s.dragModifier, &s.frontalArea, &s.airDensity, &s.dragCoefficient,
                               &s.liftCoefficient, &s.heightCoefficient})
        if (floats->size() != n)
            return false;
    if (s.centerPoint.size() != n || s.normal.size() != n)
        return false;
    return !rudder || (s.rotateAngle.size() == n && s.originalNormal.size() == n && s.rotationAxis.size() == n);
}

// Every array of its count, counts bounded, axles in range.
bool IsSoundAirVehicle(const SPfxAirVehicleRecord& a)
{
    // The stored counts are bounded first; each array is then compared with its count, so code
    // that loops up to numRotors or numWheels stays inside every array tested here.
    if (a.numRotors < 0 || a.numRotors > SPfxAirVehicleRecord::kMaxParts || a.numWheels < 0 ||
        a.numWheels > SPfxVehicleInstanceRecord::kMaxWheels)
        return false;
    const size_t rotors = static_cast<size_t>(a.numRotors);
    for (const auto* vectors : {&a.rotorDirection, &a.rotorPosition, &a.rotorGraphicsOffset, &a.rotorAxis})
        if (vectors->size() != rotors)
            return false;
    if (a.rotorTorque.size() != rotors || a.rotorRotationSpeed.size() != rotors || a.rotorDoesSteer.size() != rotors)
        return false;
    if (!IsSoundSurfaces(a.aerodynamics, false) || !IsSoundSurfaces(a.rudder, true))
        return false;
    const size_t wheels = static_cast<size_t>(a.numWheels);
    if (a.wheelParams.size() != wheels || a.suspension.wheelParams.size() != wheels ||
        a.suspension.wheelSpringParams.size() != wheels)
        return false;
    // The axle is used as a position in numWheelsPerAxle: with two axles only 0 and 1 pass. With
    // no wheels the loop has nothing to check.
    for (const NPlatform::SVehicleWheelParams& wheel : a.wheelParams)
        if (wheel.axle < 0 || static_cast<size_t>(wheel.axle) >= a.numWheelsPerAxle.size())
            return false;
    return true;
}

template <class TArchive, class TBoyancy> void SerializeBoyancy(TArchive& ar, TBoyancy& b)
{
    ar.U32(b.body);
    ar.Array(b.spheres, 12, [&](auto& c) { ar.Vec(c); });
    for (auto* f : {&b.sphereRadius, &b.boyancy, &b.drag, &b.sideArea, &b.bottomArea, &b.maxVerticalDragSpeed,
                    &b.modifier})
        ar.F32(*f);
    // The hull values have no count or marker of their own. boatHull must be set from the class
    // name before the call, or these floats would be left over or read past the end.
    if (b.boatHull)
        for (auto& f : b.hull)
            ar.F32(f);
}

template <class TArchive, class TEngine> void SerializeBoatEngine(TArchive& ar, TEngine& e)
{
    ar.F32(e.turnForce);
    ar.F32(e.maxTurnForce);
    ar.Vec(e.rudderPositionCS);
    ar.Vec(e.enginePos);
    ar.Vec(e.propOffset);
    ar.Vec(e.engineAxis);
    for (auto* f : {&e.maxAcceleration, &e.maxPropAngle, &e.propulsionDisplacementLimit, &e.maxSpeedFullSteeringAngle,
                    &e.acceleration, &e.propAngle, &e.leanLimit})
        ar.F32(*f);
    ar.Vec(e.graphicalOffset);
}

template <class TArchive, class TVehicle> void SerializeSeaVehicle(TArchive& ar, TVehicle& v)
{
    // Three object table indices, for a boyancy record, a boat engine and a rigid body. Each may
    // be kPfxNoObject.
    ar.U32(v.boyancy);
    ar.U32(v.engine);
    ar.U32(v.chassis);
    for (auto* f : {&v.unitInertiaYawFactor, &v.unitInertiaPitchFactor, &v.unitInertiaRollFactor, &v.chassiMass,
                    &v.frontArea, &v.drag})
        ar.F32(*f);
}

template <class TArchive, class TAiData> void SerializeAiData(TArchive& ar, TAiData& a)
{
    for (auto& f : a.turning)
        ar.F32(f);
    for (auto& f : a.acceleration)
        ar.F32(f);
    ar.F32(a.speedForward);
    ar.F32(a.speedBackwards);
}

// Per-wheel arrays of the wheel count, axles in range, a bounded wheel count.
bool IsSoundVehicle(const SPfxVehicleInstanceRecord& v)
{
    // The wheel count is the reference for six arrays filled from separate parts of the record.
    // Later code can index any of them by wheel once this returns true.
    const int32_t n = v.data.numWheels;
    if (n < 0 || n > SPfxVehicleInstanceRecord::kMaxWheels)
        return false;
    const size_t wheels = static_cast<size_t>(n);
    if (v.data.wheelParams.size() != wheels || v.steering.doesWheelSteer.size() != wheels ||
        v.transmission.wheelsTorqueRatio.size() != wheels || v.brake.wheelBrakingProperties.size() != wheels ||
        v.suspension.wheelParams.size() != wheels || v.suspension.wheelSpringParams.size() != wheels)
        return false;
    for (const NPlatform::SVehicleWheelParams& wheel : v.data.wheelParams)
        if (wheel.axle < 0 || static_cast<size_t>(wheel.axle) >= v.data.numWheelsPerAxle.size())
            return false;
    // One shift point per gear change; bars between wheels that exist.
    const size_t changes = v.transmission.gearsRatio.empty() ? 0 : v.transmission.gearsRatio.size() - 1;
    // Five gears have four changes, so both arrays must hold 4 entries. The test for no gears
    // above keeps 0 - 1 from wrapping to a huge size. Without velocityTransmission the arrays are
    // not compared.
    if (v.velocityTransmission && (v.downshiftRpm.size() != changes || v.upshiftRpm.size() != changes))
        return false;
    // Both ends must be wheel positions below n, so a vehicle with no wheels cannot have any bar.
    for (const auto& bar : v.bars)
        if (bar.left < 0 || bar.right < 0 || bar.left >= n || bar.right >= n)
            return false;
    return true;
}

// Fills out with the record type the class name selects. A known class must use up exactly size
// bytes: too few is an overrun, and bytes left over mean that the layout does not match. On false,
// out may hold a partly read record or its old value, so the caller must discard it.
bool ReadPfxRecord(const std::string& className, const uint8_t* bytes, size_t size, bool big, SPfxRecord& out)
{
    CPfxFieldReader ar(bytes, size, big);
    for (const SShapeClass& shapeClass : kShapeClasses)
        if (className == shapeClass.name)
        {
            SPfxShapeRecord shape;
            // Set before SerializeShape, which branches on it.
            shape.kind = shapeClass.kind;
            SerializeShape(ar, shape);
            out = std::move(shape);
            return ar.Ok() && ar.Left() == 0;
        }
    if (className == kRigidBodyClass)
    {
        SPfxRigidBodyRecord body;
        SerializeBody(ar, body);
        out = std::move(body);
    }
    else if (className == kHingeClass)
    {
        SPfxHingeRecord hinge;
        SerializeHinge(ar, hinge);
        out = std::move(hinge);
    }
    else if (className == kPfxMoppCodeClass)
    {
        SPfxMoppCodeRecord code;
        SerializeMoppCode(ar, code);
        out = std::move(code);
    }
    else if (className == kPfxPhysicsDataClass)
    {
        SPfxPhysicsDataRecord data;
        SerializePhysicsData(ar, data);
        out = std::move(data);
    }
    else if (className == kPfxPartResourceClass)
    {
        SPfxPartResourceRecord desc;
        SerializePartResource(ar, desc);
        out = std::move(desc);
    }
    else if (className == kPfxPartListClass)
    {
        SPfxPartListRecord list;
        SerializePartList(ar, list);
        out = std::move(list);
    }
    else if (className == kPfxWheelCollideClass)
    {
        SPfxWheelCollideRecord collide;
        SerializeWheelCollide(ar, collide);
        out = std::move(collide);
    }
    else if (className == kPfxVehicleInstanceClass)
    {
        SPfxVehicleInstanceRecord vehicle;
        SerializeVehicleInstance(ar, vehicle);
        // Runs before the move, since a moved-from vehicle may have lost its arrays.
        NVehicleParts::CheckVehicleFactors(vehicle.data, "Physics file");
        out = std::move(vehicle);
    }
    else if (className == kPfxAirVehicleClass)
    {
        SPfxAirVehicleRecord air;
        SerializeAirVehicle(ar, air);
        out = std::move(air);
    }
    else if (className == kPfxBoatEngineClass)
    {
        SPfxBoatEngineRecord engine;
        SerializeBoatEngine(ar, engine);
        out = std::move(engine);
    }
    else if (className == kPfxSeaVehicleClass)
    {
        SPfxSeaVehicleRecord vehicle;
        SerializeSeaVehicle(ar, vehicle);
        out = std::move(vehicle);
    }
    else if (className == kPfxAiDataClass)
    {
        SPfxAiDataRecord ai;
        SerializeAiData(ar, ai);
        out = ai;
    }
    else if (className == kPfxBoyancyClass || className == kPfxBoatBoyancyClass)
    {
        SPfxBoyancyRecord boyancy;
        // Two class names share one record type; this flag keeps them apart and decides whether
        // hull values are read. GetPfxClassName turns it back into the name.
        boyancy.boatHull = className == kPfxBoatBoyancyClass;
        SerializeBoyancy(ar, boyancy);
        if (boyancy.spheres.size() > SPfxBoyancyRecord::kMaxSpheres)
            return false;
        out = std::move(boyancy);
    }
    else
    {
        // An unknown class is not an error. Its bytes are copied, so the record does not depend on
        // the file buffer and can be written back unchanged.
        out = SPfxOpaqueRecord{std::vector<uint8_t>(bytes, bytes + size)};
        return true;
    }
    // Judges all the known classes after the shapes at once; the branches above need no checks of
    // their own because the reader remembers a failure.
    return ar.Ok() && ar.Left() == 0;
}

// Index widths of 16 or 32 bits, every index fitting its width, one target
// and one value per vertex.
bool IsSoundMorphMesh(const SPfxShapeRecord& shape)
{
    if (shape.indexWidth != 16 && shape.indexWidth != 32)
        return false;
    if (shape.targets.size() != shape.vertices.size() || shape.morphValues.size() != shape.vertices.size())
        return false;
    // With a width of 16 the largest index allowed is 65535. With 32 any stored word fits, and the
    // comparison with the vertex count is made by CheckReferences.
    for (uint32_t index : shape.indices)
        if (shape.indexWidth == 16 && index > 0xFFFFu)
            return false;
    return true;
}

// True if the index names an object before below that holds a T. Callers pass the table size, or a
// shape's own position to allow earlier objects only. The bound is tested before the table is
// touched, so below must not exceed the table's size. kPfxNoObject is settled first, by allowNone
// alone.
template <class T> bool RefersTo(const SPfxContents& contents, uint32_t index, bool allowNone, size_t below)
{
    if (index == kPfxNoObject)
        return allowNone;
    return index < below && std::holds_alternative<T>(contents.objects[index].record);
}

// Child parts inside the list, none its own, none with two parents and no
// loop of parents: damage runs down the parts' children.
bool IsPartForest(const SPfxPartListRecord& list)
{
    const size_t n = list.parts.size();
    // n stands for "no parent", which is unambiguous because real positions end at n - 1.
    std::vector<size_t> parent(n, n);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t child : list.parts[i].childParts)
        {
            // The bound comes first, since parent[child] is read last. A child listed twice is
            // refused even under the same parent, because its parent is already set the second
            // time.
            if (child >= n || child == i || parent[child] != n)
                return false;
            parent[child] = i;
        }
    for (size_t i = 0; i < n; ++i)
    {
        size_t at = i;
        // Climbs from each part to its root. A path without a loop has at most n - 1 steps, so
        // reaching step n proves a loop. If parts 0 and 1 are each other's child, n is 2 and the
        // climb from 0 goes 1, 0 and then fails.
        for (size_t steps = 0; parent[at] != n; ++steps)
        {
            if (steps >= n)
                return false;
            at = parent[at];
        }
    }
    return true;
}

// Needs the complete table, because most references may point forward. It stops at the first bad
// object and names it in error; error is not touched on success.
bool CheckReferences(const SPfxContents& contents, std::string& error)
{
    const size_t count = contents.objects.size();
    for (size_t i = 0; i < count; ++i)
    {
        const SPfxRecord& record = contents.objects[i].record;
        bool ok = true;
        if (const auto* shape = std::get_if<SPfxShapeRecord>(&record))
        {
            // Children come before their parent: no shape can reach itself.
            for (const SPfxShapeRecord::SChild& child : shape->children)
                ok = ok && RefersTo<SPfxShapeRecord>(contents, child.shape, false, i);
            if (shape->kind == EPfxShapeKind::Transform || shape->kind == EPfxShapeKind::ConvexTransform ||
                shape->kind == EPfxShapeKind::ConvexTranslate)
                ok = ok && RefersTo<SPfxShapeRecord>(contents, shape->child, false, i);
            if (shape->kind == EPfxShapeKind::TriangleMesh || shape->kind == EPfxShapeKind::MorphMesh)
            {
                // Three indices make a triangle, so 9 indices need exactly 3 materials. An empty
                // mesh passes.
                ok = ok && shape->indices.size() % 3 == 0 &&
                     shape->materials.size() == shape->indices.size() / 3;
                for (uint32_t index : shape->indices)
                    ok = ok && index < shape->vertices.size();
            }
            if (shape->kind == EPfxShapeKind::MorphMesh)
                ok = ok && IsSoundMorphMesh(*shape);
        }
        else if (const auto* body = std::get_if<SPfxRigidBodyRecord>(&record))
            ok = RefersTo<SPfxShapeRecord>(contents, body->shape, true, count);
        else if (const auto* hinge = std::get_if<SPfxHingeRecord>(&record))
            ok = RefersTo<SPfxRigidBodyRecord>(contents, hinge->bodyA, true, count) &&
                 RefersTo<SPfxRigidBodyRecord>(contents, hinge->bodyB, true, count);
        else if (const auto* desc = std::get_if<SPfxPartResourceRecord>(&record))
        {
            // The prototypes are optional, so kPfxNoObject passes for them; child shapes are not,
            // and allowNone is false there.
            ok = RefersTo<SPfxRigidBodyRecord>(contents, desc->rigidBodyPrototype, true, count) &&
                 RefersTo<SPfxHingeRecord>(contents, desc->constraintPrototype, true, count);
            for (uint32_t childShape : desc->childShapes)
                ok = ok && RefersTo<SPfxShapeRecord>(contents, childShape, false, count);
        }
        else if (const auto* parts = std::get_if<SPfxPartListRecord>(&record))
        {
            ok = IsPartForest(*parts);
            for (const SPfxPartInstanceRecord& part : parts->parts)
                ok = ok && RefersTo<SPfxPartResourceRecord>(contents, part.resource, false, count);
        }
        else if (const auto* boyancy = std::get_if<SPfxBoyancyRecord>(&record))
            ok = RefersTo<SPfxRigidBodyRecord>(contents, boyancy->body, true, count);
        else if (const auto* sea = std::get_if<SPfxSeaVehicleRecord>(&record))
            ok = RefersTo<SPfxBoyancyRecord>(contents, sea->boyancy, true, count) &&
                 RefersTo<SPfxBoatEngineRecord>(contents, sea->engine, true, count) &&
                 RefersTo<SPfxRigidBodyRecord>(contents, sea->chassis, true, count);
        else if (const auto* vehicle = std::get_if<SPfxVehicleInstanceRecord>(&record))
            ok = IsSoundVehicle(*vehicle) &&
                 RefersTo<SPfxWheelCollideRecord>(contents, vehicle->wheelCollide, true, count);
        else if (const auto* air = std::get_if<SPfxAirVehicleRecord>(&record))
            ok = IsSoundAirVehicle(*air);
        else if (const auto* data = std::get_if<SPfxPhysicsDataRecord>(&record))
        {
            for (uint32_t bodyIndex : data->bodies)
                ok = ok && RefersTo<SPfxRigidBodyRecord>(contents, bodyIndex, false, count);
            // A constraint of a class that has no record type is held as opaque bytes, so it has
            // to be accepted next to the hinge. Any known type other than a hinge is refused.
            for (uint32_t constraint : data->constraints)
                ok = ok && (RefersTo<SPfxHingeRecord>(contents, constraint, false, count) ||
                            RefersTo<SPfxOpaqueRecord>(contents, constraint, false, count));
        }
        if (!ok)
        {
            error = "object " + std::to_string(i) + " (" + contents.objects[i].className +
                    ") has a bad reference";
            return false;
        }
    }
    // Compares the names rather than the record types, so a variant can also point to an opaque
    // object, provided both give the same class. The bound is tested before the object is looked
    // up.
    for (const SPfxVariant& variant : contents.variants)
        if (variant.object >= count || contents.objects[variant.object].className != variant.className)
        {
            error = "variant \"" + variant.name + "\" has a bad object";
            return false;
        }
    return true;
}
} // namespace

// Lays out the magic at 0, the type at 8 and the version at 12. Clearing comes first and leaves
// the format at 4 as zero, which GetPfxPayloadOrder maps to None, so SetPfxHeaderFormat has to be
// called after this.
void InitPfxHeader(uint8_t (&header)[kPfxHeaderSize], int32_t type)
{
    std::memset(header, 0, kPfxHeaderSize);
    std::memcpy(header, kPfxMagic, 4);
    StoreLe32(header + 8, static_cast<uint32_t>(type));
    StoreLe32(header + 12, kPfxHeaderVersion);
}

// The header is little-endian even when the format says the payload is big-endian.
void SetPfxHeaderFormat(uint8_t (&header)[kPfxHeaderSize], uint32_t format) { StoreLe32(header + 4, format); }

bool ParsePfxHeader(const uint8_t* bytes, size_t size, SPfxHeader& header)
{
    // The null and size tests guard the memcmp. On false the caller's header is left as it was.
    if (!bytes || size < kPfxHeaderSize || std::memcmp(bytes, kPfxMagic, 4) != 0)
        return false;
    header.format = LoadLe32(bytes + 4);
    header.type = static_cast<int32_t>(LoadLe32(bytes + 8));
    // Format, type and version are passed on as found; a true result means only that the size and
    // the magic fit.
    header.version = LoadLe32(bytes + 12);
    return true;
}

// The caller needs this answer to choose the bigEndian argument for the payload. Any number not
// listed, such as 0 or 2, gives None.
EPfxPayloadOrder GetPfxPayloadOrder(uint32_t format)
{
    switch (format)
    {
    case 1:
    case 3:
    case 4:
        return EPfxPayloadOrder::Little;
    case 5:
    case 6:
        return EPfxPayloadOrder::Big;
    default:
        return EPfxPayloadOrder::None;
    }
}

// The reverse of the choice made in ReadPfxRecord, so a new record type has to be added to both.
// Shapes are looked up by kind in kShapeClasses.
const char* GetPfxClassName(const SPfxRecord& record)
{
    if (const auto* shape = std::get_if<SPfxShapeRecord>(&record))
        for (const SShapeClass& shapeClass : kShapeClasses)
            if (shapeClass.kind == shape->kind)
                return shapeClass.name;
    if (std::holds_alternative<SPfxRigidBodyRecord>(record))
        return kRigidBodyClass;
    if (std::holds_alternative<SPfxHingeRecord>(record))
        return kHingeClass;
    if (std::holds_alternative<SPfxPhysicsDataRecord>(record))
        return kPfxPhysicsDataClass;
    if (std::holds_alternative<SPfxMoppCodeRecord>(record))
        return kPfxMoppCodeClass;
    if (std::holds_alternative<SPfxPartResourceRecord>(record))
        return kPfxPartResourceClass;
    if (std::holds_alternative<SPfxPartListRecord>(record))
        return kPfxPartListClass;
    if (std::holds_alternative<SPfxWheelCollideRecord>(record))
        return kPfxWheelCollideClass;
    if (std::holds_alternative<SPfxVehicleInstanceRecord>(record))
        return kPfxVehicleInstanceClass;
    if (std::holds_alternative<SPfxAirVehicleRecord>(record))
        return kPfxAirVehicleClass;
    if (const auto* boyancy = std::get_if<SPfxBoyancyRecord>(&record))
        return boyancy->boatHull ? kPfxBoatBoyancyClass : kPfxBoyancyClass;
    if (std::holds_alternative<SPfxBoatEngineRecord>(record))
        return kPfxBoatEngineClass;
    if (std::holds_alternative<SPfxSeaVehicleRecord>(record))
        return kPfxSeaVehicleClass;
    if (std::holds_alternative<SPfxAiDataRecord>(record))
        return kPfxAiDataClass;
    // Reached by an opaque record, which holds bytes but no name; its class is known only from the
    // className of the SPfxObject around it.
    return "";
}

bool ReadPfxPayload(const uint8_t* bytes, size_t size, bool bigEndian, SPfxContents& out, std::string& error)
{
    // The result is reset at the start and again on each failure, so the caller gets either
    // complete, checked contents or empty ones.
    out = SPfxContents();
    // A null pointer counts as zero bytes, so reading the object count fails and the table is
    // reported as damaged.
    CPfxFieldReader ar(bytes, bytes ? size : 0, bigEndian);
    // Every object takes at least a class-name length and a byte length.
    ar.Array(out.objects, 8, [&](SPfxObject& object) {
        ar.String(object.className);
        uint32_t length = 0;
        ar.U32(length);
        // Claims the object's bytes from the outer reader, which moves on by the stated length
        // whatever the record does with them. ReadPfxRecord gets a reader of its own over this
        // range, so one object cannot read into the next.
        const uint8_t* fields = ar.Ok() ? ar.Bytes(length) : nullptr;
        if (!fields && length != 0)
            return;
        // A record that cannot be read fails the whole table. The Ok test also skips parsing for
        // the elements that still follow after an earlier failure.
        if (ar.Ok() && !ReadPfxRecord(object.className, fields, length, bigEndian, object.record))
            ar.Fail();
    });
    // At least 12 bytes per variant: two string lengths and the object index.
    ar.Array(out.variants, 12, [&](SPfxVariant& variant) {
        ar.String(variant.name);
        ar.String(variant.className);
        ar.U32(variant.object);
    });
    if (!ar.Ok())
    {
        error = "the object table is damaged";
        out = SPfxContents();
        return false;
    }
    // Leftover bytes are an error of their own, because the table was read without fault but does
    // not account for the whole payload.
    if (ar.Left() != 0)
    {
        error = "bytes follow the object table";
        out = SPfxContents();
        return false;
    }
    // Comes last, since references can only be judged once all objects and variants are loaded.
    if (!CheckReferences(out, error))
    {
        out = SPfxContents();
        return false;
    }
    return true;
}

// The inverse of ReadPfxPayload. It does not check references or counts, so contents changed in
// memory can be written here and still be refused on loading.
std::vector<uint8_t> WritePfxPayload(const SPfxContents& contents, bool bigEndian)
{
    std::vector<uint8_t> out;
    CPfxFieldWriter ar(out, bigEndian);
    ar.Array(contents.objects, 0, [&](const SPfxObject& object) {
        // The name comes from the object, not from the record's type. The two must agree, or the
        // reader would choose another layout for these fields.
        ar.String(object.className);
        // Each record goes to a buffer of its own because its byte length has to precede it.
        // Opaque bytes are copied as they are, whatever bigEndian says, so they keep the byte
        // order they were loaded in.
        std::vector<uint8_t> fields;
        CPfxFieldWriter fieldWriter(fields, bigEndian);
        if (const auto* shape = std::get_if<SPfxShapeRecord>(&object.record))
            SerializeShape(fieldWriter, *shape);
        else if (const auto* body = std::get_if<SPfxRigidBodyRecord>(&object.record))
            SerializeBody(fieldWriter, *body);
        else if (const auto* hinge = std::get_if<SPfxHingeRecord>(&object.record))
            SerializeHinge(fieldWriter, *hinge);
        else if (const auto* data = std::get_if<SPfxPhysicsDataRecord>(&object.record))
            SerializePhysicsData(fieldWriter, *data);
        else if (const auto* code = std::get_if<SPfxMoppCodeRecord>(&object.record))
            SerializeMoppCode(fieldWriter, *code);
        else if (const auto* desc = std::get_if<SPfxPartResourceRecord>(&object.record))
            SerializePartResource(fieldWriter, *desc);
        else if (const auto* parts = std::get_if<SPfxPartListRecord>(&object.record))
            SerializePartList(fieldWriter, *parts);
        else if (const auto* collide = std::get_if<SPfxWheelCollideRecord>(&object.record))
            SerializeWheelCollide(fieldWriter, *collide);
        else if (const auto* vehicle = std::get_if<SPfxVehicleInstanceRecord>(&object.record))
            SerializeVehicleInstance(fieldWriter, *vehicle);
        else if (const auto* air = std::get_if<SPfxAirVehicleRecord>(&object.record))
            SerializeAirVehicle(fieldWriter, *air);
        else if (const auto* boyancy = std::get_if<SPfxBoyancyRecord>(&object.record))
            SerializeBoyancy(fieldWriter, *boyancy);
        else if (const auto* engine = std::get_if<SPfxBoatEngineRecord>(&object.record))
            SerializeBoatEngine(fieldWriter, *engine);
        else if (const auto* sea = std::get_if<SPfxSeaVehicleRecord>(&object.record))
            SerializeSeaVehicle(fieldWriter, *sea);
        else if (const auto* ai = std::get_if<SPfxAiDataRecord>(&object.record))
            SerializeAiData(fieldWriter, *ai);
        else if (const auto* opaque = std::get_if<SPfxOpaqueRecord>(&object.record))
            fields = opaque->bytes;
        ar.U32(static_cast<uint32_t>(fields.size()));
        out.insert(out.end(), fields.begin(), fields.end());
    });
    ar.Array(contents.variants, 0, [&](const SPfxVariant& variant) {
        ar.String(variant.name);
        ar.String(variant.className);
        ar.U32(variant.object);
    });
    return out;
}

namespace
{
// The child count of the list a body's shape is; -1 for a shape that is no list.
int ListChildCount(const SPfxContents& contents, uint32_t shapeIndex)
{
    // An index outside the table gives -1, the same answer as a shape of another kind. An empty
    // list gives 0, which the caller must keep apart from -1.
    if (shapeIndex >= contents.objects.size())
        return -1;
    const auto* shape = std::get_if<SPfxShapeRecord>(&contents.objects[shapeIndex].record);
    return shape && shape->kind == EPfxShapeKind::List ? static_cast<int>(shape->children.size()) : -1;
}
} // namespace

// Checks that the damage parts' shape keys fit the list shape of the body they belong to. The
// contents must have passed ReadPfxPayload: the body lookup below relies on its references being
// valid. Without a damage part list there is nothing to check and the result is true.
bool CheckPfxPartKeys(const SPfxContents& contents, std::string& error)
{
    const SPfxPartListRecord* parts = nullptr;
    // There is no break, so the last variant of this name decides. If its object is not a part
    // list, parts becomes null again.
    for (const SPfxVariant& variant : contents.variants)
        if (variant.name == kPfxDamageStructureName && variant.object < contents.objects.size())
            parts = std::get_if<SPfxPartListRecord>(&contents.objects[variant.object].record);
    if (!parts)
        return true;
    int children = -1;
    for (const SPfxObject& object : contents.objects)
        if (const auto* data = std::get_if<SPfxPhysicsDataRecord>(&object.record); data && !data->bodies.empty())
        {
            // Takes the first body of the first physics data that has any bodies, and no other.
            // The plain index and std::get rely on CheckReferences, which has made sure that each
            // listed body is a rigid body.
            const auto& body = std::get<SPfxRigidBodyRecord>(contents.objects[data->bodies.front()].record);
            children = body.shape == kPfxNoObject ? -1 : ListChildCount(contents, body.shape);
            break;
        }
    // No physics data with a body, a body without a shape and a shape that is no list all end
    // here. An empty list has 0 children and passes, but then any part fails below.
    if (children < 0)
    {
        error = "the breakable's body has no list shape";
        return false;
    }
    // Keys are positions in the list: with 3 children, 0 to 2 are inside. The cast is valid
    // because negative counts have already returned.
    const auto inside = [children](uint32_t key) { return key < static_cast<uint32_t>(children); };
    for (size_t i = 0; i < parts->parts.size(); ++i)
    {
        const SPfxPartInstanceRecord& part = parts->parts[i];
        // A part must have a key of its own, while its parent's key may be kPfxNoObject for a part
        // without a parent.
        if (!inside(part.shapeKey) || (part.parentShapeKey != kPfxNoObject && !inside(part.parentShapeKey)))
        {
            error = "part " + std::to_string(i) + " names a key outside the list";
            return false;
        }
    }
    return true;
}
