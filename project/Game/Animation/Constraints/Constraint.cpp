/*
 * Turns the description of an animation constraint into a graph of boxes ready to be evaluated.
 * SetProperties reads the name and weight curve, then builds either the graph listed in the
 * description or a fixed aim graph around a look-at box. Both create boxes in the script's
 * CBoxMemory, connect their plugs by handle and sort them so that each box follows the boxes it
 * reads. AssignValueSlots comes after that and gives the plugs their places in the value array.
 * Parts that cannot be built are reported and left out.
 */
#include "Game/Animation/Constraints/Constraint.h"

#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Skeleton.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace NAnimationSystem
{
namespace
{
constexpr float kConstraintDegreesToRadians = 0.0174532924f;

uint32_t ConstraintKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// GetDeepestSinkLevel compares these hashes with the skeleton's bone name hashes, so the function
// and its seed must stay in step with those.
uint32_t HashOfText(std::string_view text) { return HashLittle(text.data(), text.size(), 0); }

// Drops the result of GetString, so a caller cannot tell a missing entry from an empty text.
// HasEntry answers that question.
std::string StringOf(const CPropertyContainer& container, const char* key)
{
    std::string text;
    container.GetString(ConstraintKey(key), text);
    return text;
}

bool HasEntry(const CPropertyContainer& container, const char* key)
{
    return container.Contains(ConstraintKey(key));
}

float FloatOf(const CPropertyContainer& container, const char* key)
{
    float value = 0.0f;
    container.GetFloat(ConstraintKey(key), value);
    return value;
}

// The list elements of a child, in key order.
template <class F> void ForEachElement(const CPropertyContainer& list, F&& visit)
{
    for (auto position = list.FirstChild(); position != list.End(); position = list.NextChild(position))
        visit(list.ChildAt(position));
}

// EvaluateCurve needs ascending times. The stable sort keeps file order for equal times, which
// preserves steps: with values 1 then 2 at time 5, a lookup at 5 gives 1 and one just after it
// starts from 2.
void SortKeys(std::vector<SCurveKey>& keys)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const SCurveKey& a, const SCurveKey& b) { return a.time < b.time; });
}
} // namespace

// Copies a property into a plug value and sets the matching tag. A type without a case leaves
// value untouched, so a new constant box would stay at kPlugNone with a zero payload.
void ConvertPropertyValue(const CPropertyValue& property, SPlugValue& value)
{
    switch (property.GetType())
    {
    case CPropertyValue::kTypeInt:
    {
        int32_t integer = 0;
        property.GetInt(integer);
        value.tag = kPlugInteger;
        // Keeps the integer's bits rather than converting it to float. ReadBoxNumber in Box.cpp
        // relies on the tag to decode them.
        std::memcpy(&value.payload[0], &integer, sizeof(integer));
        return;
    }
    case CPropertyValue::kTypeFloat:
        value.tag = kPlugNumber;
        property.GetFloat(value.payload[0]);
        return;
    case CPropertyValue::kTypeVec2:
    {
        CVector2f v;
        property.GetVec2(v);
        // Sets two words only; in a new constant the third is zero, so a reader that wants a
        // vector gets z = 0.
        value.tag = kPlugVector2;
        value.payload[0] = v.x;
        value.payload[1] = v.y;
        return;
    }
    case CPropertyValue::kTypeVec3:
    {
        CVector3f v;
        property.GetVec3(v);
        value.SetVector(v);
        return;
    }
    case CPropertyValue::kTypeVec4:
    {
        CVector4f v;
        property.GetVec4(v);
        value.tag = kPlugVector4;
        value.payload[0] = v.x;
        value.payload[1] = v.y;
        value.payload[2] = v.z;
        value.payload[3] = v.w;
        return;
    }
    case CPropertyValue::kTypeMatrix:
    {
        CMatrix4f m;
        property.GetMatrix(m);
        value.tag = kPlugMatrix;
        // Copies all sixteen words, the full size of the payload.
        std::memcpy(value.payload, m.m, sizeof(value.payload));
        return;
    }
    default:
        return;
    }
}

const CBoxBase* CConstraintBase::GetBox(int32_t handle) const { return memory->Get<CBoxBase>(handle); }

// Null for kNoHandle. The pointer holds only until CBoxMemory::Shrink moves the block, so the
// methods here pass handles around and look boxes up when needed.
CBoxBase* CConstraintBase::GetBox(int32_t handle) { return memory->Get<CBoxBase>(handle); }

const std::string& CConstraintBase::GetName() const { return memory->GetText(name); }

// Between 0 and 1, because ReadWeights clamps the keys; 0 when the constraint has none.
float CConstraintBase::GetWeight(float time) const { return memory->EvaluateKeys(weight_keys, time); }

// memory and kind must be set before this is called. Every kind other than kRelation is built as
// an aim constraint.
void CConstraintBase::SetProperties(const CPropertyContainer& description)
{
    std::string text;
    if (!description.GetString(ConstraintKey("name"), text))
    {
        // Returns before any weight or box is read, so a constraint without a name gets no graph
        // from this call.
        memory->Report("Constraint missing name property, needs re-export. CConstraintBase::SetProperties");
        return;
    }
    // Stored ahead of the rest because the reports made while building the graph quote GetName.
    name = memory->AddText(text);
    name_hash = HashOfText(text);
    ReadWeights(description);
    if (kind == kRelation)
        BuildRelationGraph(description);
    else
        BuildAimGraph(description);
}

void CConstraintBase::ReadWeights(const CPropertyContainer& description)
{
    // The array is created even if the description lists no weights; the curve then evaluates to
    // 0.
    weight_keys = memory->AddKeys();
    std::vector<SCurveKey>& keys = *memory->GetKeys(weight_keys);
    ForEachElement(description.GetChild(ConstraintKey("weight")), [&keys](const CPropertyContainer& element) {
        // The file holds percentages: 50 becomes 0.5 and 150 is clamped to 1.
        const float weight = std::clamp(FloatOf(element, "weight") / 100.0f, 0.0f, 1.0f);
        keys.push_back({FloatOf(element, "time"), weight});
    });
    SortKeys(keys);
}

// Creates a box and appends it to boxes, or reports and returns kNoHandle. The what text serves
// only the reports.
int32_t CConstraintBase::CreateBox(int32_t typeId, const char* what)
{
    // Tested before allocating, so a refused box uses no memory.
    if (boxes.IsFull())
    {
        memory->Report("Constraint '%s': more than %d boxes, '%s' skipped", GetName().c_str(), kMaxBoxes,
                       what);
        return CBoxMemory::kNoHandle;
    }
    const int32_t handle = memory->Create<CBoxBase>();
    if (handle == CBoxMemory::kNoHandle)
    {
        memory->Report("Constraint '%s': box memory full, '%s' skipped", GetName().c_str(), what);
        return handle;
    }
    InitialiseBox(*GetBox(handle), typeId);
    boxes.Add(handle);
    return handle;
}

// Keeps the hash next to the text so that matching a box to a bone needs no string comparison.
void CConstraintBase::SetBoxName(CBoxBase& box, std::string_view text)
{
    box.name = memory->AddText(text);
    box.name_hash = HashOfText(text);
}

// A class entry names a factory type. Without one, the plug lists decide: a child with outputs is
// a source and one with only inputs is a sink. A child that fits none of these is reported and
// skipped.
int32_t CConstraintBase::AddRelationBox(const CPropertyContainer& child)
{
    const std::string boxId = StringOf(child, "box_id");
    int32_t typeId = -1;
    std::string className;
    if (child.GetString(ConstraintKey("class"), className))
    {
        typeId = FindFactoryBoxType(className.c_str());
        if (typeId < 0)
        {
            memory->Report("Constraint '%s': box '%s' has the unknown class '%s'", GetName().c_str(),
                           boxId.c_str(), className.c_str());
            return CBoxMemory::kNoHandle;
        }
    }
    else if (HasEntry(child, "out_plugs"))
        typeId = kBoxSource;
    else if (HasEntry(child, "in_plugs"))
        typeId = kBoxSink;
    else
    {
        memory->Report("Constraint '%s': box '%s' has no class, out_plugs or in_plugs", GetName().c_str(),
                       boxId.c_str());
        return CBoxMemory::kNoHandle;
    }
    // Checked before the box is created, so that no source or sink ends up in boxes without also
    // being in its own list.
    if ((typeId == kBoxSource && sources.IsFull()) || (typeId == kBoxSink && sinks.IsFull()))
    {
        memory->Report("Constraint '%s': more than %d %s, '%s' skipped", GetName().c_str(), kMaxSources,
                       typeId == kBoxSource ? "sources" : "sinks", boxId.c_str());
        return CBoxMemory::kNoHandle;
    }
    const int32_t handle = CreateBox(typeId, boxId.c_str());
    if (handle == CBoxMemory::kNoHandle)
        return handle;
    if (typeId == kBoxSource)
        sources.Add(handle);
    else if (typeId == kBoxSink)
        sinks.Add(handle);
    CBoxBase& box = *GetBox(handle);
    SetBoxName(box, StringOf(child, "box_name"));
    // Connections name their peer by this id, which FindBoxHandle searches for.
    box.id = memory->AddText(boxId);
    return handle;
}

// Works in two passes, creating all the boxes before connecting any, because an input may name a
// box that comes later in the file.
void CConstraintBase::BuildRelationGraph(const CPropertyContainer& description)
{
    const uint32_t boxNameKey = ConstraintKey("box_name");
    for (auto position = description.FirstChild(); position != description.End();
         position = description.NextChild(position))
    {
        const CPropertyContainer& child = description.ChildAt(position);
        // Children without a box_name, such as the weight list, are not boxes.
        if (child.Contains(boxNameKey))
            AddRelationBox(child);
    }
    // ConnectInputs appends constant boxes to the list while this loop runs. Fixing the count
    // first keeps the loop to boxes that have a description in the file.
    const int32_t fileBoxes = boxes.count;
    for (int32_t index = 0; index < fileBoxes; ++index)
        ConnectInputs(boxes.handles[index], description);
    BuildExecutionOrder();
}

// Reads the box's input list again from the description and gives each input a literal, a
// connection or nothing. A faulty entry is reported and skipped, and the others are still handled.
void CConstraintBase::ConnectInputs(int32_t boxHandle, const CPropertyContainer& description)
{
    const std::string boxId = memory->GetText(GetBox(boxHandle)->id);
    // The box's id doubles as the key of its child, so the file must store each box under its own
    // box_id.
    const CPropertyContainer& child = description.GetChild(ConstraintKey(boxId.c_str()));
    ForEachElement(child.GetChild(ConstraintKey("in_plugs")), [&](const CPropertyContainer& element) {
        const std::string plugName = StringOf(element, "plug_name");
        const int plug = FindPlug(GetBox(boxHandle)->in_plugs, CBoxBase::kInPlugs, plugName.c_str());
        if (plug < 0)
        {
            memory->Report("Constraint '%s': box '%s' has no input '%s'", GetName().c_str(), boxId.c_str(),
                           plugName.c_str());
            return;
        }
        // A literal wins over a connection if an element has both.
        if (HasEntry(element, "value"))
        {
            AddLiteral(boxHandle, plug, element);
            return;
        }
        // With neither, the plug stays unconnected and evaluation uses the type's default, or a
        // zero vector.
        if (!HasEntry(element, "connection_0"))
            return;
        // Only the first connection is read, as an input takes its value from one output.
        const CPropertyContainer& connection = element.GetChild(ConstraintKey("connection_0"));
        const std::string otherBox = StringOf(connection, "other_box");
        const std::string otherPlug = StringOf(connection, "other_plug");
        const int32_t from = FindBoxHandle(otherBox);
        // An unknown box gives -1 without a plug search, because GetBox would return null here.
        const int outPlug =
            from < 0 ? -1 : FindPlug(GetBox(from)->out_plugs, CBoxBase::kOutPlugs, otherPlug.c_str());
        if (outPlug < 0)
        {
            memory->Report("Constraint '%s': input '%s' of box '%s' names the missing output '%s' of '%s'",
                           GetName().c_str(), plugName.c_str(), boxId.c_str(), otherPlug.c_str(),
                           otherBox.c_str());
            return;
        }
        Connect(from, outPlug, boxHandle, plug);
    });
}

// A literal becomes a constant box wired to the input, so evaluation has one way of reading
// values. For example, a literal 5 on input "b" adds a box whose output 0 feeds that plug.
void CConstraintBase::AddLiteral(int32_t boxHandle, int plug, const CPropertyContainer& element)
{
    const std::string boxId = memory->GetText(GetBox(boxHandle)->id);
    // Checked before CreateBox, so that a constant over the limit does not take a place in boxes.
    if (constants.IsFull())
    {
        memory->Report("Constraint '%s': more than %d constants, literal of '%s' skipped", GetName().c_str(),
                       kMaxConstants, boxId.c_str());
        return;
    }
    const int32_t constant = CreateBox(kBoxConstant, boxId.c_str());
    if (constant == CBoxMemory::kNoHandle)
        return;
    constants.Add(constant);
    ConvertPropertyValue(element.GetValue(ConstraintKey("value")), GetBox(constant)->constant);
    Connect(constant, 0, boxHandle, plug);
}

// Both handles must be valid. An input has one peer, but an output may feed several inputs and
// remembers just the last: after connecting it to A and then B it names B, while A and B both
// still name it. Code that needs every connection must therefore go through the inputs.
void CConstraintBase::Connect(int32_t fromBox, int outPlug, int32_t toBox, int inPlug)
{
    CPlug& input = GetBox(toBox)->in_plugs[inPlug];
    input.peerBox = fromBox;
    input.peerPlug = outPlug;
    CPlug& output = GetBox(fromBox)->out_plugs[outPlug];
    output.peerBox = toBox;
    output.peerPlug = inPlug;
}

// Wires three sources through one look-at box into a sink, then names the boxes after the scene
// objects and fills in the aim frame and offset curves.
void CConstraintBase::BuildAimGraph(const CPropertyContainer& description)
{
    const int32_t up = CreateBox(kBoxSource, "up");
    const int32_t parent = CreateBox(kBoxSource, "parent");
    const int32_t constrained = CreateBox(kBoxSource, "constrained");
    const int32_t sink = CreateBox(kBoxSink, "sink");
    const int32_t lookAt = CreateBox(kBoxLookAt, "look-at");
    // The graph is useful only when complete. As nothing has been added to sources or sinks yet,
    // clearing the box count is enough to leave it empty; the bytes already taken stay used.
    if (lookAt == CBoxMemory::kNoHandle || sink == CBoxMemory::kNoHandle ||
        constrained == CBoxMemory::kNoHandle || parent == CBoxMemory::kNoHandle ||
        up == CBoxMemory::kNoHandle)
    {
        boxes.count = 0;
        return;
    }
    sources.Add(constrained);
    sources.Add(up);
    sources.Add(parent);
    sinks.Add(sink);
    // Output 1 of a source is Translation and output 0 is Rotation. The look-at thus gets the
    // constrained object's position as Pos, the parent's position as Target and the up object's
    // rotation as Up.
    Connect(constrained, 1, lookAt, 1);
    Connect(parent, 1, lookAt, 2);
    Connect(up, 0, lookAt, 0);
    // The look-at's outputs and the sink's inputs list Rotation, Translation and Scaling in the
    // same order.
    for (int plug = 0; plug < 3; ++plug)
        Connect(lookAt, plug, sink, plug);
    BuildExecutionOrder();

    const std::string constrainedName = StringOf(description, "constrained_object");
    SetBoxName(*GetBox(parent), StringOf(description.GetChild(ConstraintKey("parent_1")), "name"));
    SetBoxName(*GetBox(constrained), constrainedName);
    // The sink carries the same name as the constrained source, because the object whose position
    // is read is also the one that receives the result.
    SetBoxName(*GetBox(sink), constrainedName);
    SetBoxName(*GetBox(up), StringOf(description, "up"));

    CBoxBase& look = *GetBox(lookAt);
    CVector3f aim, upVector;
    description.GetVec3(ConstraintKey("aim_vector"), aim);
    description.GetVec3(ConstraintKey("up_vector"), upVector);
    // Builds three perpendicular axes with the third pointing against the aim. For aim (1, 0, 0)
    // and up (0, 1, 0), a is (-1, 0, 0), side is (0, 0, 1) and upAxis is (0, 1, 0). The two
    // vectors must not be parallel, or the cross product has no direction.
    CVector3f a = aim * -1.0f;
    a.Normalize();
    CVector3f side = CVector3f::Cross(upVector, a);
    side.Normalize();
    // Crossing again gives an up axis at right angles to the aim even if the file's up_vector is
    // not.
    CVector3f upAxis = CVector3f::Cross(a, side);
    upAxis.Normalize();
    look.frame.SetRow(0, side, 0.0f);
    look.frame.SetRow(1, upAxis, 0.0f);
    look.frame.SetRow(2, a, 0.0f);
    look.frame.SetRow(3, CVector3f(0.0f, 0.0f, 0.0f), 1.0f);
    // The axes are perpendicular and of unit length, so the transpose is the inverse. It turns the
    // object's own aim direction into -Z and its up direction into Y, the axes EvaluateLookAt then
    // orients. Row 3 is not affected.
    look.frame.Transpose3x3();

    static const char* const kAxes[3] = {"X", "Y", "Z"};
    const uint32_t animatedKey = ConstraintKey("animated_rotation_offset");
    // The offset counts as animated only if the entry is a child container, which holds one key
    // list per axis.
    const bool animated = description.GetEntryKind(animatedKey) == CPropertyContainer::kEntryChild;
    CVector3f offset(0.0f, 0.0f, 0.0f);
    description.GetVec3(ConstraintKey("rotation_offset"), offset);
    for (int axis = 0; axis < 3; ++axis)
    {
        const int32_t keysIndex = memory->AddKeys();
        GetBox(lookAt)->offset_keys[axis] = keysIndex;
        // Fetched after AddKeys in each round, because adding an array can move the earlier ones.
        std::vector<SCurveKey>& keys = *memory->GetKeys(keysIndex);
        if (animated)
            ForEachElement(description.GetChild(animatedKey).GetChild(ConstraintKey(kAxes[axis])),
                           [&keys](const CPropertyContainer& element) {
                               // The file gives degrees and the look-at box expects radians: 90
                               // becomes about 1.5708.
                               keys.push_back({FloatOf(element, "time"),
                                               FloatOf(element, "value") * kConstraintDegreesToRadians});
                           });
        // Covers a fixed offset and an animated one whose list for this axis is empty. A single
        // key gives the same value at every time.
        if (keys.empty())
            keys.push_back({0.0f, offset[axis] * kConstraintDegreesToRadians});
        SortKeys(keys);
    }
}

// Sorts the boxes so that each comes after those it reads. Boxes without connected inputs go
// first, and finishing a box releases those that waited only for it. A constant and a source
// feeding M, which feeds a sink, start with 0, 0, 2 and 1 open inputs and come out as constant,
// source, M, sink.
void CConstraintBase::BuildExecutionOrder()
{
    // Without both a source and a sink, boxes keeps its creation order.
    if (sinks.count == 0 || sources.count == 0)
        return;
    const int32_t count = boxes.count;
    int32_t inDegree[kMaxBoxes] = {};
    int32_t queue[kMaxBoxes];
    int32_t head = 0, tail = 0;
    for (int32_t index = 0; index < count; ++index)
    {
        // Counts connected plugs, not peers: a box that reads the same output on two plugs starts
        // at 2 and is lowered twice below.
        for (const CPlug& input : GetBox(boxes.handles[index])->in_plugs)
            inDegree[index] += input.IsConnected() ? 1 : 0;
        if (inDegree[index] == 0)
            queue[tail++] = index;
    }
    THandles<kMaxBoxes> order;
    while (head < tail)
    {
        const int32_t ready = queue[head++];
        const int32_t handle = boxes.handles[ready];
        order.Add(handle);
        // Searches every input for this output, since the output itself remembers only its last
        // peer. A box is queued when its count reaches 0, which happens once, so the queue cannot
        // exceed kMaxBoxes.
        for (int outPlug = 0; outPlug < CBoxBase::kOutPlugs; ++outPlug)
            for (int32_t index = 0; index < count; ++index)
                for (const CPlug& input : GetBox(boxes.handles[index])->in_plugs)
                    if (input.peerBox == handle && input.peerPlug == outPlug && --inDegree[index] == 0)
                        queue[tail++] = index;
    }
    // Boxes on a cycle, or fed by one, never reach 0 open inputs. They are reported by id and drop
    // out of the order.
    if (order.count != count)
    {
        memory->Report("After generating execution order: %d -> %d nodes", count, order.count);
        int32_t dropped = 0;
        for (int32_t index = 0; index < count; ++index)
            if (std::find(order.begin(), order.end(), boxes.handles[index]) == order.end())
                memory->Report("Diff %3d: %s", dropped++,
                               memory->GetText(GetBox(boxes.handles[index])->id).c_str());
    }
    boxes = order;
}

// Numbers the plugs in box order, seven to a box: inputs first, then outputs. The first box has
// inputs 0 to 3 and outputs 4 to 6, and the second begins at 7. Run it after the graph is built,
// since it follows the final order.
void CConstraintBase::AssignValueSlots()
{
    int32_t slot = 0;
    for (int32_t handle : boxes)
    {
        CBoxBase& box = *GetBox(handle);
        for (CPlug& plug : box.in_plugs)
            plug.own_slot = slot++;
        for (CPlug& plug : box.out_plugs)
            plug.own_slot = slot++;
    }
    // A second pass, because a peer's own_slot must be known before it can be copied.
    for (int32_t handle : boxes)
    {
        CBoxBase& box = *GetBox(handle);
        // An input reads straight from the slot of the output that feeds it. If the second box's
        // input 0 is fed by the first box's output 1, its read_slot is 5.
        for (CPlug& plug : box.in_plugs)
            if (plug.IsConnected())
                plug.read_slot = GetBox(plug.peerBox)->out_plugs[plug.peerPlug].own_slot;
        for (CPlug& plug : box.out_plugs)
            if (plug.IsConnected())
                plug.read_slot = GetBox(plug.peerBox)->in_plugs[plug.peerPlug].own_slot;
    }
    // The highest slot in use, or -1 without boxes; the value array needs one entry more.
    last_slot = slot - 1;
}

// Returns the first match in list order, so of two boxes with the same id only the earlier can be
// connected to.
int32_t CConstraintBase::FindBoxHandle(std::string_view id) const
{
    for (int32_t handle : boxes)
        if (memory->GetText(GetBox(handle)->id) == id)
            return handle;
    return CBoxMemory::kNoHandle;
}

const CBoxBase* CConstraintBase::FindBox(std::string_view id) const
{
    const int32_t handle = FindBoxHandle(id);
    return handle == CBoxMemory::kNoHandle ? nullptr : GetBox(handle);
}

// Counts the steps from each sink's bone up to the root and returns the largest. A root bone has
// level 0 and its grandchild level 2. The result is also 0 without a skeleton or when no sink
// matches a bone.
int CConstraintBase::GetDeepestSinkLevel(const ISkeleton& skeleton) const
{
    const std::vector<uint32_t>& hashes = skeleton.GetBoneNameHashes();
    const auto& animSkeleton = skeleton.GetSkeleton();
    if (!animSkeleton)
        return 0;
    int deepest = 0;
    for (int32_t handle : sinks)
    {
        const auto found = std::find(hashes.begin(), hashes.end(), GetBox(handle)->name_hash);
        // A sink may name an object that is not a bone of this skeleton; it then has no say in the
        // depth.
        if (found == hashes.end())
            continue;
        int level = 0;
        // parents is indexed by the position found in the hash list, so both must number the bones
        // alike. A negative parent marks a root and ends the walk.
        for (int bone = animSkeleton->parents[static_cast<size_t>(found - hashes.begin())]; bone >= 0;
             bone = animSkeleton->parents[static_cast<size_t>(bone)])
            ++level;
        deepest = std::max(deepest, level);
    }
    return deepest;
}
} // namespace NAnimationSystem
