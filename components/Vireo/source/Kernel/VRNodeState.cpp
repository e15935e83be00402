/*
 * Works out what an element inherits from its ancestors: effective activity, opacity in percent,
 * and a node's local and global matrices. A query first looks for a cached attribute on the
 * element itself. Failing that, it reads the raw inputs with their defaults, asks the parent
 * through the same query where the parent matters, and stores the answer on the element. Writes of
 * inputs arrive through OnNodeAttributeChanged, which drops the caches they feed. Activity and
 * opacity are invalidated by removing the cached attribute, matrices by raising a dirty flag
 * beside the stored value.
 */
#include "Kernel/VRNodeState.h"

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRQuaternion.h"

namespace Vireo
{
using namespace NNodeIndex;

namespace
{
bool ReadOwnBool(const CElement& element, int32_t index, bool fallback)
{
    // Any nonzero byte counts as true. The fallback applies when the element holds no value, so a
    // stored false is kept apart from a missing one.
    uint8_t value = 0;
    return element.GetByte(index, &value, -1, nullptr) ? value != 0 : fallback;
}

void WriteOwnBool(CElement& element, int32_t index, bool value)
{
    const BOOLEAN stored = value ? 1 : 0;
    element.SetBool(index, &stored);
}

CVector3 ReadOwnVector(const CElement& element, int32_t index, const CVector3& fallback)
{
    float stored[4] = {};
    return element.GetVector4(index, stored, -1, nullptr) ? CVector3::FromStored(stored) : fallback;
}

bool HasOwnValue(const CElement& element, int32_t index) { return element.HasAttribute(index, -1, nullptr); }

// The attribute storage holds the sixteen floats of the matrix as they
// stand; CMatrix is exactly that layout.
const CMatrix* StoredMatrix(const CElement& element, int32_t index)
{
    const float* stored = element.GetMatrixPtr(index, nullptr, -1);
    return stored ? reinterpret_cast<const CMatrix*>(stored) : &CMatrix::GetIdentityMatrix();
}

// A matrix is current while it is present and not flagged dirty.
const CMatrix* CurrentMatrix(const CElement& element, int32_t matrix, int32_t dirty)
{
    // A missing matrix counts as stale too, so a node that was never queried needs no dirty flag
    // to be computed on first use.
    if (!HasOwnValue(element, matrix) || ReadOwnBool(element, dirty, false))
        return nullptr;
    return StoredMatrix(element, matrix);
}

const CMatrix* StoreMatrix(CElement& element, int32_t matrix, int32_t dirty, const CMatrix& value)
{
    // The returned pointer is read back from the element, so callers get the stored copy and not a
    // local one. Neither index written here is an input in OnNodeAttributeChanged, so storing a
    // result does not invalidate it.
    element.SetMatrix(matrix, value.m[0]);
    WriteOwnBool(element, dirty, false);
    return StoredMatrix(element, matrix);
}
} // namespace

bool IsGlobalActive(CElement* element)
{
    if (!element->IsA(NClassBit::element))
        return false;
    uint8_t cached = 0;
    if (element->GetByte(kGlobalActive, &cached, -1, nullptr))
        return cached != 0;
    // An element without a value of its own counts as active. An inactive one settles the answer
    // here, and its parent is not asked.
    bool active = ReadOwnBool(*element, kActive, true);
    // Index 5 is "timeactive" only for classes derived from "asset".
    if (active && element->IsA(NClassBit::asset))
        active = ReadOwnBool(*element, kTimeActive, true);
    // A parent outside the "element" classes answers false, which makes an element directly below
    // it inactive.
    if (active && element->GetParent())
        active = IsGlobalActive(element->GetParent());
    WriteOwnBool(*element, kGlobalActive, active);
    return active;
}

float GetGlobalOpacity(CElement* element)
{
    CElement* parent = element->GetParent();
    // A class without opacity passes its parent's value through and caches nothing. With no parent
    // it counts as fully opaque.
    if (!element->IsA(NClassBit::transparent))
        return parent ? float(double(GetGlobalOpacity(parent) * 100.0f) / 100.0) : 100.0f;
    float opacity = 0.0f;
    if (element->GetFloat(kGlobalOpacity, &opacity, -1, nullptr))
        return opacity;
    if (!element->GetFloat(kOpacity, &opacity, -1, nullptr))
        opacity = 100.0f;
    // A product of two percentages has to be divided by 100: 40 under a parent of 50 gives 2000 /
    // 100 = 20. An own opacity of 0 stays 0 whatever the parent has, so the climb is skipped.
    if (opacity != 0.0f && parent)
        opacity = float(double(GetGlobalOpacity(parent) * opacity) / 100.0);
    element->SetFloat(kGlobalOpacity, &opacity);
    return opacity;
}

float GetGlobalOpacityFactor(CElement* element) { return GetGlobalOpacity(element) * 0.01f; }

const CMatrix* GetLocalTransform(CElement* element)
{
    if (!element->IsA(NClassBit::node))
        return &CMatrix::GetIdentityMatrix();
    if (const CMatrix* current = CurrentMatrix(*element, kLocalTransform, kLocalTransformDirty))
        return current;

    // Attributes the node does not hold take neutral values. For the scale that is 1, since 0
    // would collapse the content to a point.
    const CVector3 position = ReadOwnVector(*element, kPosition, CVector3());
    const CVector3 angles = ReadOwnVector(*element, kRotation, CVector3());
    const CVector3 scale = ReadOwnVector(*element, kScale, CVector3(1.0f, 1.0f, 1.0f));
    const CVector3 pivot = ReadOwnVector(*element, kPivot, CVector3());
    SEulerAngles rotation;
    rotation.angles.Set(angles);
    rotation.order = kEulerOrderKernel;
    uint32_t orientation = 0;
    if (element->GetLong(kOrientation, &orientation, -1, nullptr) && orientation == 1)
        ConvertRotationOrder(element, rotation);

    CMatrix local;
    local.Compose(position, rotation, scale, pivot);
    return StoreMatrix(*element, kLocalTransform, kLocalTransformDirty, local);
}

const CMatrix* GetGlobalTransform(CElement* element)
{
    if (!element->IsA(NClassBit::node))
        return &CMatrix::GetIdentityMatrix();
    if (const CMatrix* current = CurrentMatrix(*element, kGlobalTransform, kGlobalTransformDirty))
        return current;

    // This is a copy because the pointer leads to the node's cached local matrix, which must stay
    // free of the parent's part.
    CMatrix global = *GetLocalTransform(element);
    if (CElement* parent = element->GetParent())
    {
        // A parent that is not a node gives the identity: the chain ends there.
        const CMatrix parentGlobal = *GetGlobalTransform(parent);
        global.MultiplyAffine(parentGlobal);
    }
    return StoreMatrix(*element, kGlobalTransform, kGlobalTransformDirty, global);
}

void OnNodeAttributeChanged(CElement* element, int32_t index)
{
    switch (index)
    {
    case kActive:
        // Index 1 is "active" only for classes derived from "element".
        if (element->IsA(NClassBit::element))
            element->ResetAttribute(kGlobalActive, 0);
        break;
    case kOpacity:
        // There is no class test here: a class that uses this index for something else just loses
        // cached opacities, which the next query rebuilds.
        InvalidateGlobalOpacity(element);
        break;
    case kPivot:
    case kRotation:
    case kScale:
    case kPosition:
        InvalidateTransforms(element);
        break;
    default:
        break;
    }
}

void OnNodeAttributeChangedTrigger(CElement* element, const uint32_t* index, void* /*userData*/)
{
    OnNodeAttributeChanged(element, int32_t(*index));
}

void InvalidateGlobalActive(CElement* element)
{
    if (element->IsA(NClassBit::element))
        element->ResetAttribute(kGlobalActive, -1);
    // Next hands back the current child and steps on, which is why the loop header has no step of
    // its own.
    for (CElement::CChildIterator children(element); children.Current();)
        InvalidateGlobalActive(children.Next());
}

void InvalidateGlobalOpacity(CElement* element)
{
    if (element->IsA(NClassBit::transparent))
        element->ResetAttribute(kGlobalOpacity, -1);
    // The walk continues below elements without opacity, since GetGlobalOpacity passes an
    // ancestor's value straight through them.
    for (CElement::CChildIterator children(element); children.Current();)
        InvalidateGlobalOpacity(children.Next());
}

void InvalidateTransforms(CElement* element)
{
    // Stopping here matches GetGlobalTransform, where a parent that is not a node cuts its
    // children off from the matrices above.
    if (!element->IsA(NClassBit::node))
        return;
    // Both flags set: this subtree was invalidated and not queried since.
    if (ReadOwnBool(*element, kLocalTransformDirty, false) &&
        ReadOwnBool(*element, kGlobalTransformDirty, false))
        return;
    // GetGlobalTransform refreshes a node's ancestors along with it, so a node whose global flag
    // is still set has no current global matrix among the nodes below. This is what allows the
    // early return above.
    WriteOwnBool(*element, kLocalTransformDirty, true);
    WriteOwnBool(*element, kGlobalTransformDirty, true);
    for (CElement::CChildIterator children(element); children.Current();)
        InvalidateTransforms(children.Next());
}

void InvalidateInheritedState(CElement* element)
{
    // These are separate walks because they end in different places: activity and opacity go
    // through the whole subtree, transforms stop at elements that are not nodes.
    InvalidateGlobalActive(element);
    InvalidateGlobalOpacity(element);
    InvalidateTransforms(element);
}

void ConvertRotationOrder(CElement* element, SEulerAngles& rotation)
{
    uint32_t order = 0;
    element->GetLong(kRotationOrder, &order, -1, nullptr);
    const float angles[3] = {rotation.angles.x, rotation.angles.y, rotation.angles.z};
    // The axes of the first, second and third turn for each code.
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};

    CMatrix turns[3];
    // Code 1, for example, turns about axes 1, 2 and 0, each by the angle stored for that axis.
    // Codes from 6 on have no row in the table, so the angles are not used and the matrices stay
    // as constructed.
    if (order < 6)
    {
        for (int turn = 0; turn < 3; ++turn)
        {
            const int axis = kAxes[order][turn];
            SAxisAngle axisAngle;
            axisAngle.axis[axis] = 1.0f;
            axisAngle.angle = angles[axis];
            CQuaternion().FromAxisAngle(axisAngle).ToMatrix(turns[turn]);
        }
    }
    // Third turn first, then the second, then the first.
    turns[0].Multiply(turns[1]);
    turns[0].Multiply(turns[2]);

    CQuaternion combined;
    combined.FromMatrix(turns[0]);
    const SEulerAngles kernel = combined.ToEuler(kEulerOrderKernel);
    // The second and third angles change places on the way back: a result of (10, 20, 30) is
    // handed over as (10, 30, 20).
    rotation.angles.Set(kernel.angles.x, kernel.angles.z, kernel.angles.y);
    rotation.order = kernel.order;
}

void EnsureActiveDefault(CElement* element)
{
    // A stored false is left alone. IsGlobalActive already treats a missing value as active, so
    // writing true does not change its answer.
    if (!element->IsA(NClassBit::element) || HasOwnValue(*element, kActive))
        return;
    WriteOwnBool(*element, kActive, true);
}

int32_t GetAttributeLong(CElement* element, const SAttributeMapId& id)
{
    uint32_t value = 0;
    if (!element->GetLong(id.AsKey(), &value, -1, nullptr))
        return 0;
    // The same four bytes are read as signed: 0xFFFFFFFF comes out as -1.
    return int32_t(value);
}
} // namespace Vireo
