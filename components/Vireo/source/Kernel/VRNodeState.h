#pragma once

#include <cstdint>

namespace Vireo
{
class CElement;
class CMatrix;
struct SAttributeMapId;
struct SEulerAngles;

// Fixed attribute indices: a derived class keeps its bases' attributes first,
// so an index means the same attribute in every class that has it.
namespace NNodeIndex
{
inline constexpr int32_t kGlobalActive = 0;  // "element", cache
inline constexpr int32_t kActive = 1;        // "element"
inline constexpr int32_t kTimeOffset = 4;    // "asset"
inline constexpr int32_t kTimeActive = 5;    // "asset"
inline constexpr int32_t kDuration = 6;      // "asset"
inline constexpr int32_t kGlobalOpacity = 7; // "transparent", cache
inline constexpr int32_t kOpacity = 8;       // "transparent"
inline constexpr int32_t kPivot = 9;         // "node" from here on
inline constexpr int32_t kLocalTransformDirty = 10;
inline constexpr int32_t kRotation = 11;
inline constexpr int32_t kScale = 13;
inline constexpr int32_t kRotationOrder = 14;
inline constexpr int32_t kGlobalTransformDirty = 15;
inline constexpr int32_t kPosition = 17;
inline constexpr int32_t kGlobalTransform = 18;
inline constexpr int32_t kLocalTransform = 19;
inline constexpr int32_t kOrientation = 20;
} // namespace NNodeIndex

// Derived state of an element that depends on its ancestors: effective
// activity, effective opacity (percent) and, for nodes, the local and global
// matrices. Each query caches its result as an ordinary attribute of the
// element; writes of the inputs throw the caches away through the hub's
// attribute listeners. The queries write, so they are not const reads.

bool IsGlobalActive(CElement* element);
float GetGlobalOpacity(CElement* element);
// The opacity as the renderer's 0..1 alpha.
float GetGlobalOpacityFactor(CElement* element);

// Both point into the element's attribute storage (valid until the next
// recomputation: copy to keep) or, for an element that is not a node, at the
// shared identity.
const CMatrix* GetLocalTransform(CElement* element);
const CMatrix* GetGlobalTransform(CElement* element);

// Runs the invalidation that a write of the attribute at this index calls for.
void OnNodeAttributeChanged(CElement* element, int32_t index);
// The same as a hub attribute trigger; the user value is not used.
void OnNodeAttributeChangedTrigger(CElement* element, const uint32_t* index, void* userData);

// Removes the cached activity of the element and its whole subtree, also
// below elements that hold none.
void InvalidateGlobalActive(CElement* element);
void InvalidateGlobalOpacity(CElement* element);
void InvalidateTransforms(CElement* element);
// Drops every cached value of the element and its subtree that came from its
// ancestors; runs when the element changes parent.
void InvalidateInheritedState(CElement* element);

// Rewrites the angles of a node whose "orientation" is 1 from its
// "rotationorder" into the kernel's order.
void ConvertRotationOrder(CElement* element, SEulerAngles& rotation);
void EnsureActiveDefault(CElement* element);
// The stored 4-byte value, 0 when the element holds none.
int32_t GetAttributeLong(CElement* element, const SAttributeMapId& id);
} // namespace Vireo
