/*
 * Evaluates the boxes of a constraint graph through one table of types, each row holding a name,
 * plug names, input defaults and a function. CBoxBase::Evaluate finds the row by type id and hands
 * its function an SBoxCall; the function reads inputs from the shared slots array at each plug's
 * read_slot and writes results at the outputs' own_slot. Slot numbers must therefore be assigned
 * first, and a box must run after the boxes that feed it. Most rows wrap a small lambda whose
 * parameter types decide how the inputs are read; constant, look-at, source and sink have
 * functions of their own.
 */
#include "Game/Animation/Constraints/Box.h"

#include "Base/Quaternion.h"
#include "Game/Animation/Constraints/BoxMemory.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace NAnimationSystem
{
namespace
{
constexpr float kBoxDegreesToRadians = 0.0174532924f;
constexpr float kBoxRadiansToDegrees = 57.2957764f;
// Base of the "Exp (a)" row, which raises it to the input with std::pow.
constexpr float kEuler = 2.7182817f;

// Inputs and outputs of the box families.
float ReadBoxNumber(const SBoxCall& call, int plug)
{
    const CPlug& input = call.box.in_plugs[plug];
    // An unconnected plug has no slot to read, so the type's default for that plug stands in, such
    // as 0.5 for the ratio of "Middle Point" and 0 where the row lists none.
    if (!input.IsConnected())
        return call.defaults[plug];
    const SPlugValue& value = call.slots[input.read_slot];
    // Integer literals hold their bits as an int; numbers elsewhere a float.
    if (value.tag == kPlugInteger)
    {
        // The integer 3 is stored as the bit pattern 0x00000003, which read as a float would be a
        // tiny number near zero. Copying the bits into an int32_t and converting gives 3.0.
        int32_t integer = 0;
        std::memcpy(&integer, &value.payload[0], sizeof(integer));
        return static_cast<float>(integer);
    }
    // Any other tag yields its first word, so a vector wired to a number plug supplies its x.
    return value.payload[0];
}

// Unlike ReadBoxNumber this ignores the type's defaults: an unconnected vector is zero. A
// connected one takes the first three words of the slot whatever its tag.
CVector3f ReadBoxVector(const SBoxCall& call, int plug)
{
    const CPlug& input = call.box.in_plugs[plug];
    return input.IsConnected() ? call.slots[input.read_slot].GetVector() : CVector3f(0.0f, 0.0f, 0.0f);
}

// Picks the reader by parameter type at compile time: float reads a number, anything else goes
// through ReadBoxVector. A lambda in the table can therefore take only float or types that a
// CVector3f converts to.
template <class T> T ReadBoxInput(const SBoxCall& call, int plug)
{
    if constexpr (std::is_same_v<T, float>)
        return ReadBoxNumber(call, plug);
    else
        return ReadBoxVector(call, plug);
}

// The two overloads let ApplyBoxFunction store a result by its type alone. They write to own_slot
// whether or not the output is connected; own_slot is -1 until CConstraintBase::AssignValueSlots
// has run, so that must come first.
void WriteBoxOutput(const SBoxCall& call, int plug, float value)
{
    call.slots[call.box.out_plugs[plug].own_slot].SetNumber(value);
}

void WriteBoxOutput(const SBoxCall& call, int plug, const CVector3f& value)
{
    call.slots[call.box.out_plugs[plug].own_slot].SetVector(value);
}

// Expands the parameter types and plug indices together. For a function taking (CVector3f,
// CVector3f, float), plugs 0 and 1 are read as vectors and plug 2 as a number. The reads have no
// side effects, so the unspecified order of argument evaluation does not matter.
template <class R, class... A, size_t... I>
void ApplyBoxFunction(R (*function)(A...), const SBoxCall& call, std::index_sequence<I...>)
{
    WriteBoxOutput(call, 0, function(ReadBoxInput<A>(call, static_cast<int>(I))...));
}

// A box of one of the families: inputs 0.. in order, output 0.
template <auto F> void EvaluateFamily(const SBoxCall& call)
{
    // The lambda is called at once, only to deduce the result and parameter types from F. As F is
    // a template argument, each row gets its own instance with the plain BoxEvaluate signature
    // that the table stores.
    [&]<class R, class... A>(R (*function)(A...)) {
        ApplyBoxFunction(function, call, std::index_sequence_for<A...>{});
    }(F);
}

// Fills the source and sink rows, which compute nothing. CBoxBase::Evaluate calls the row's
// function without a null test, so these rows need a real one.
void EvaluateNothing(const SBoxCall&) {}

// Logic results travel as ordinary numbers, 1 or 0. The rows that read a condition count any
// non-zero number as true.
float Truth(bool value) { return value ? 1.0f : 0.0f; }

// The angles are radians; ComposeDegrees converts before it calls this.
CMatrix4f RotationOf(const CVector3f& angles)
{
    CMatrix4f matrix;
    matrix.SetRotationXYZ(angles);
    return matrix;
}

// Different angle triples can describe the same rotation, so a round trip through RotationOf keeps
// the rotation but not necessarily the three numbers.
CVector3f AnglesOf(const CMatrix4f& matrix)
{
    CVector3f angles;
    matrix.GetEulerAngles(angles);
    return angles;
}

// Goes through RotationOf so that quaternions and matrices share one axis order.
// AnglesOfQuaternion takes the same way back.
CQuaternion QuaternionOf(const CVector3f& angles)
{
    CQuaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    q.FromMatrix(RotationOf(angles));
    return q;
}

CVector3f AnglesOfQuaternion(const CQuaternion& q)
{
    CMatrix4f matrix;
    q.ToMatrix(matrix);
    return AnglesOf(matrix);
}

// Divides the dot product by both lengths to get the cosine, so the inputs need not be normalized.
// The result is in radians from 0 to pi: (1, 0, 0) and (0, 2, 0) give acos(0 / 2), about 1.5708.
float AngleBetweenVectors(CVector3f a, CVector3f b)
{
    return std::acos(CVector3f::Dot(a, b) / (a.Length() * b.Length()));
}

// Takes and returns degrees but multiplies matrices in radians. Matrix products do not commute, so
// rotation must stay the left factor and base the right one.
CVector3f ComposeDegrees(CVector3f base, CVector3f rotation)
{
    return AnglesOf(RotationOf(rotation * kBoxDegreesToRadians) * RotationOf(base * kBoxDegreesToRadians)) *
           kBoxRadiansToDegrees;
}

// Needs its own function because EvaluateFamily writes output 0 only, while this fills three.
void EvaluateVectorToNumber(const SBoxCall& call)
{
    const CVector3f v = ReadBoxVector(call, 0);
    WriteBoxOutput(call, 0, v.x);
    WriteBoxOutput(call, 1, v.y);
    WriteBoxOutput(call, 2, v.z);
}

// Copies the whole slot value with its tag, so an integer literal stays an integer and is
// converted only where ReadBoxNumber reads it.
void EvaluateConstant(const SBoxCall& call)
{
    call.slots[call.box.out_plugs[0].own_slot] = call.box.constant;
}

// Builds a rotation at the position in plug 1 that faces the target in plug 2, with the up
// direction taken from the rotation in plug 0. It then puts the box's aim frame and the offset
// curves in front of it.
void EvaluateLookAt(const SBoxCall& call)
{
    const CBoxBase& box = call.box;
    // With no up input this identity remains, and the up axis below is plain Y.
    CQuaternion up(0.0f, 0.0f, 0.0f, 1.0f);
    if (box.in_plugs[0].IsConnected())
        up = call.slots[box.in_plugs[0].read_slot].GetQuaternion();
    const CVector3f position = ReadBoxVector(call, 1);
    const CVector3f target = ReadBoxVector(call, 2);

    CMatrix4f transform;
    transform.FromQuaternionPosition(up, position);
    const CVector3f toEye = position - target;
    // Row 1 of the transform is the Y axis of the up input's rotation, not a vector read from a
    // plug.
    const CVector3f upAxis = transform.GetRow(1);
    // Position and target closer than 0.001 (0.000001 squared) give no direction to face. When the
    // test fails, transform keeps the rotation of the up input.
    if (toEye.LengthSquared() > 0.000001f && (toEye - upAxis).LengthSquared() > 0.000001f)
    {
        CMatrix4f look;
        CMatrix4f::SetLookAtWorld(target, look, position, upAxis);
        // Only the three axis rows are replaced. Row 3 keeps the position set by
        // FromQuaternionPosition.
        for (int row = 0; row < 3; ++row)
            transform.SetRow(row, look.GetRow(row), 0.0f);
    }
    // The curves hold radians, converted when the graph was built. A key index of -1 evaluates to
    // 0, which leaves that axis unrotated.
    CMatrix4f rx, ry, rz;
    rx.SetRotationX(call.memory.EvaluateKeys(box.offset_keys[0], call.time));
    ry.SetRotationY(call.memory.EvaluateKeys(box.offset_keys[1], call.time));
    rz.SetRotationZ(call.memory.EvaluateKeys(box.offset_keys[2], call.time));
    // The order matters: the offsets come first, then the aim frame, then the facing transform.
    // The aim frame has a zero translation row, so the translation of the product is still the
    // input position.
    const CMatrix4f final = rx * ry * rz * box.frame * transform;

    CQuaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    rotation.FromMatrix(final);
    call.slots[box.out_plugs[0].own_slot].SetQuaternion(rotation);
    WriteBoxOutput(call, 1, final.GetTranslation());
    // A look-at does not scale, but its third output feeds the sink's Scaling plug and so needs a
    // value.
    WriteBoxOutput(call, 2, CVector3f(1.0f, 1.0f, 1.0f));
}

// The unary plus turns the captureless lambda into a function pointer, which can serve as the
// template argument. Commas in a body must sit inside parentheses, because braces do not shield
// them from the preprocessor: "float x, y;" in a body would split the macro argument.
#define BOX_FN(body) &EvaluateFamily<+[] body>

// Ids -1 to 64: the constant, the factory's 62 types, source, sink, look-at.
const SBoxType kBoxTypes[] = {
    {"Constant", {}, {"Constant"}, {}, &EvaluateConstant},
    {"AND", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return Truth(a != 0.0f && b != 0.0f); })},
    {"NAND", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         // "Not both" is the same as "at least one is zero": a = 1, b = 0 gives 1, and a = b = 1
         // gives 0.
         return Truth(a == 0.0f || b == 0.0f);
     })},
    {"NOR", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return Truth(a == 0.0f && b == 0.0f); })},
    {"NOT", {"a"}, {"Result"}, {}, BOX_FN((float a) { return Truth(a == 0.0f); })},
    {"OR", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return Truth(a != 0.0f || b != 0.0f); })},
    {"XNOR", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         // Compares truth values, not the numbers: 2 and 5 are both true and give 1.
         return Truth((a != 0.0f) == (b != 0.0f));
     })},
    {"XOR", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         // 2 and 5 are both true, so they give 0 even though the numbers differ.
         return Truth((a != 0.0f) != (b != 0.0f));
     })},
    {"Vector to Number", {"V"}, {"X", "Y", "Z"}, {}, &EvaluateVectorToNumber},
    {"Number to Vector", {"X", "Y", "Z"}, {"Result"}, {}, BOX_FN((float x, float y, float z) {
         return CVector3f(x, y, z);
     })},
    {"Local To Global", {"Base", "Local Rot"}, {"Global Rot"}, {}, BOX_FN((CVector3f base, CVector3f local) {
         return ComposeDegrees(base, local);
     })},
    {"Add (V1 + V2)", {"V1", "V2"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) { return a + b; })},
    {"Angle", {"V1", "V2"}, {"result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         return AngleBetweenVectors(a, b);
     })},
    {"Distance ", {"V1", "V2"}, {"result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         return (a - b).Length();
     })},
    {"Dot product (V1 . V2)", {"V1", "V2"}, {"result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         return CVector3f::Dot(a, b);
     })},
    {"VECTOR If cond then A else B",
     {"a", "b", "Cond"},
     {"Result"},
     {},
     BOX_FN((CVector3f a, CVector3f b, float condition) { return condition != 0.0f ? a : b; })},
    {"VECTOR Is different (V1 != V2)", {"a", "b"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         // The exact opposite of the "identical" row below: one differing component is enough,
         // there is no tolerance, and a NaN component counts as different.
         return Truth(!(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z));
     })},
    {"VECTOR Is identical (V1 == V2)", {"a", "b"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         return Truth(a.x == b.x && a.y == b.y && a.z == b.z);
     })},
    {"Length", {"a"}, {"result"}, {}, BOX_FN((CVector3f a) { return a.Length(); })},
    {"Middle Point",
     {"v1", "v2", "ratio"},
     {"Result"},
     {0.0f, 0.0f, 0.5f},
     BOX_FN((CVector3f a, CVector3f b, float ratio) { return a * ratio + b * (1.0f - ratio); })},
    {"Normalize", {"a"}, {"result"}, {}, BOX_FN((CVector3f a) { return a * (1.0f / a.Length()); })},
    {"Precision vectors", {"V", "Precision"}, {"Result"}, {}, BOX_FN((CVector3f v, float p) {
         // Moves each component down to a multiple of p. With p = 0.5, 7.3 becomes floor(14.6) *
         // 0.5 = 7.0 and -7.3 becomes floor(-14.6) * 0.5 = -7.5.
         return CVector3f(std::floor(v.x / p) * p, std::floor(v.y / p) * p, std::floor(v.z / p) * p);
     })},
    {"Pull vector", {"V"}, {"Result"}, {}, BOX_FN((CVector3f v) { return v; })},
    {"Scale (a x V)", {"V", "Precision"}, {"Result"}, {}, BOX_FN((CVector3f v, float p) { return v * p; })},
    {"Subtract (V1 - V2)", {"V1", "V2"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         return a - b;
     })},
    {"Vector product (V1 x V2)", {"V1", "V2"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         // Swapping the operands reverses the result's direction, so the plug order counts.
         return CVector3f::Cross(a, b);
     })},
    {"Absolute (|a|)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::fabs(a); })},
    {"Add (a + b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return a + b; })},
    {"arccos (a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::acos(a) * kBoxRadiansToDegrees; })},
    {"arcsin (a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::asin(a) * kBoxRadiansToDegrees; })},
    {"arctan (a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::atan(a) * kBoxRadiansToDegrees; })},
    {"arctan2 (b/a)", {"a", "b"}, {"result"}, {}, BOX_FN((float a, float b) {
         // The second plug is the y argument and the first the x. a = 0, b = 1 gives 90 degrees,
         // and a = -1, b = 0 gives 180, which a plain arctan of b / a could not tell from 0.
         return std::atan2(b, a) * kBoxRadiansToDegrees;
     })},
    {"cos (a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::cos(a); })},
    {"Distance Numbers", {"a", "b"}, {"result"}, {}, BOX_FN((float a, float b) { return std::fabs(a - b); })},
    {"Divide (a/b)", {"a", "b"}, {"result"}, {}, BOX_FN((float a, float b) { return a / b; })},
    {"Exp (a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::pow(kEuler, a); })},
    {"Exponent (a^b)", {"a", "b"}, {"result"}, {}, BOX_FN((float a, float b) { return std::pow(a, b); })},
    {"IF Cond Then A Else B", {"a", "b", "Cond"}, {"Result"}, {}, BOX_FN((float a, float b, float condition) {
         // Both branches are read before the choice is made, so the boxes that feed a and b run
         // either way.
         return condition != 0.0f ? a : b;
     })},
    {"Integer", {"a"}, {"result"}, {}, BOX_FN((float a) { return std::trunc(a); })},
    {"Invert (1/a)", {"a"}, {"result"}, {}, BOX_FN((float a) { return 1.0f / a; })},
    {"Is Between A and B", {"a", "b", "Value"}, {"Result"}, {}, BOX_FN((float a, float b, float value) {
         // Both ends are included, and a must be the lower one: a = 5, b = 1 gives 0 for a value
         // of 3.
         return Truth(a <= value && value <= b);
     })},
    {"Is Different (a != b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         return Truth(a != b);
     })},
    {"Is Greater (a > b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return Truth(a > b); })},
    {"Is Greater or Equal (a >= b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         return Truth(a >= b);
     })},
    {"Is Identical (a == b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         // Exact comparison with no tolerance, so nearly equal numbers give 0.
         return Truth(a == b);
     })},
    {"Is Less (a < b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return Truth(a < b); })},
    {"Is Less or Equal (a <= b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) {
         return Truth(a <= b);
     })},
    {"ln(a)", {"a"}, {"Result"}, {}, BOX_FN((float a) { return std::log(a); })},
    {"log(a)", {"a"}, {"Result"}, {}, BOX_FN((float a) { return std::log10(a); })},
    {"Modulo mod(a, b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return std::fmod(a, b); })},
    {"Multiply (a x b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return a * b; })},
    {"Precision Numbers", {"a", "Precision"}, {"Result"}, {}, BOX_FN((float a, float p) {
         // Rounds towards minus infinity: -1.2 with p = 0.5 gives floor(-2.4) * 0.5 = -1.5. The
         // "Integer" row instead cuts towards zero and turns -1.2 into -1.
         return std::floor(a / p) * p;
     })},
    {"Pull Number", {"a"}, {"Result"}, {}, BOX_FN((float a) { return a; })},
    {"Sine sin(a)", {"a"}, {"Result"}, {}, BOX_FN((float a) { return std::sin(a * kBoxDegreesToRadians); })},
    {"sqrt(a)", {"a"}, {"Result"}, {}, BOX_FN((float a) { return std::sqrt(a); })},
    {"Subtract (a - b)", {"a", "b"}, {"Result"}, {}, BOX_FN((float a, float b) { return a - b; })},
    {"Tangeant tan(a)", {"a"}, {"Result"}, {}, BOX_FN((float a) {
         // The input is in degrees, so 45 gives about 1.
         return std::tan(a * kBoxDegreesToRadians);
     })},
    {"Add (R1 + R2)", {"Ra", "Rb"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         // Adding rotations means multiplying their matrices, not adding the angles, so swapping
         // the inputs can change the result.
         return AnglesOf(RotationOf(a) * RotationOf(b));
     })},
    {"Angle difference (Points)",
     {"P1", "P2", "Radius"},
     {"Result"},
     {},
     BOX_FN((CVector3f a, CVector3f b, float) { return AngleBetweenVectors(a, b); })},
    {"Global to local", {"Base", "Global Rot"}, {"Local Rot"}, {}, BOX_FN((CVector3f base, CVector3f global) {
         return ComposeDegrees(base, global);
     })},
    {"Interpolate",
     {"Ra", "Rb", "c"},
     {"Result"},
     {0.0f, 0.0f, 0.5f},
     BOX_FN((CVector3f a, CVector3f b, float c) {
         // blended enters Slerp as the first rotation and comes back as the result, so it must be
         // set before the call.
         CQuaternion blended = QuaternionOf(a);
         CQuaternion::Slerp(QuaternionOf(b), blended, c);
         return AnglesOfQuaternion(blended);
     })},
    {"Rotation scaling", {"Ra", "b"}, {"Result"}, {}, BOX_FN((CVector3f a, float b) {
         // Starts from the identity, so the result is a blend between no rotation and the input
         // rotation.
         CQuaternion blended(0.0f, 0.0f, 0.0f, 1.0f);
         CQuaternion::Slerp(QuaternionOf(a), blended, b);
         return AnglesOfQuaternion(blended);
     })},
    {"Subtract(R1 - R2)", {"Ra", "Rb"}, {"Result"}, {}, BOX_FN((CVector3f a, CVector3f b) {
         // The inverse of a pure rotation is its transpose, so no general inversion is needed.
         // Equal inputs cancel to the identity.
         CMatrix4f inverse = RotationOf(b);
         inverse.Transpose();
         return AnglesOf(RotationOf(a) * inverse);
     })},
    {"Source", {}, {"Rotation", "Translation", "Scaling"}, {}, &EvaluateNothing},
    {"Sink", {"Rotation", "Translation", "Scaling"}, {}, {}, &EvaluateNothing},
    {"LookAt", {"Up", "Pos", "Target"}, {"Rotation", "Translation", "Scaling"}, {}, &EvaluateLookAt},
};
#undef BOX_FN

// Ids run from -1 to 64, which makes 66 rows. GetBoxType indexes by id alone, so the order of the
// rows matters as much as their number, and this check catches only a wrong number.
static_assert(std::size(kBoxTypes) == 66);
} // namespace

// Changes only the tag and the first word; the other words keep what an earlier value left there.
void SPlugValue::SetNumber(float value)
{
    tag = kPlugNumber;
    payload[0] = value;
}

void SPlugValue::SetVector(const CVector3f& value)
{
    tag = kPlugVector3;
    payload[0] = value.x;
    payload[1] = value.y;
    payload[2] = value.z;
}

// Stored as x, y, z, w, the order in which GetQuaternion hands the words back.
void SPlugValue::SetQuaternion(const CQuaternion& value)
{
    tag = kPlugQuaternion;
    payload[0] = value.x;
    payload[1] = value.y;
    payload[2] = value.z;
    payload[3] = value.w;
}

CQuaternion SPlugValue::GetQuaternion() const { return {payload[0], payload[1], payload[2], payload[3]}; }

// A box with an unknown type id leaves its output slots as they were. The slots array must reach
// the highest slot number its plugs use.
void CBoxBase::Evaluate(const CBoxMemory& memory, SPlugValue* slots, float lookAtTime) const
{
    const SBoxType* type = GetBoxType(type_id);
    if (!type)
        return;
    type->evaluate(SBoxCall{*this, memory, slots, lookAtTime, type->defaults});
}

int FindPlug(const CPlug* plugs, int count, const char* name)
{
    // Unused plugs are unnamed, so without this test an empty request would match the first of
    // them.
    if (!name || !*name)
        return -1;
    for (int index = 0; index < count; ++index)
        if (std::strcmp(plugs[index].name, name) == 0)
            return index;
    return -1;
}

const SBoxType* GetBoxType(int32_t typeId)
{
    if (typeId < kBoxConstant || typeId > kBoxLookAt)
        return nullptr;
    // Row 0 belongs to the constant with id -1, so every id is shifted by one: 0 ("AND") is row 1
    // and 64 (look-at) is row 65.
    return &kBoxTypes[typeId + 1];
}

int32_t FindFactoryBoxType(const char* name)
{
    // Searches ids 0 to 61 only, so a class name cannot produce a constant, source, sink or
    // look-at. The match is exact: odd spellings and the trailing blank of "Distance " are part of
    // the key.
    for (int32_t id = 0; id < kFactoryBoxTypes; ++id)
        if (std::strcmp(kBoxTypes[id + 1].name, name) == 0)
            return id;
    return -1;
}

// Expects a freshly constructed box, since it sets only the type id and plug names. An unknown id
// is still stored, but the plugs stay unnamed.
void InitialiseBox(CBoxBase& box, int32_t typeId)
{
    box.type_id = typeId;
    const SBoxType* type = GetBoxType(typeId);
    if (!type)
        return;
    // The names point at the table's string literals, so a box owns no memory and can be copied
    // byte by byte. Plugs the row does not list are null there and become unnamed here.
    for (int plug = 0; plug < CBoxBase::kInPlugs; ++plug)
        box.in_plugs[plug].name = type->inputs[plug] ? type->inputs[plug] : "";
    for (int plug = 0; plug < CBoxBase::kOutPlugs; ++plug)
        box.out_plugs[plug].name = type->outputs[plug] ? type->outputs[plug] : "";
}
} // namespace NAnimationSystem
