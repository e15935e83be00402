/*
 * Tests how elements cache global activity, opacity and transforms, and how a write or a move
 * makes those caches stale. The fixture registers two triggers on its own hub: one runs the
 * invalidation code under test, the other counts each store or removal of a cached value. A test
 * builds a small tree, queries it to fill the caches, clears the counter, makes one change and
 * then checks both the new results and the counts. The counts show which elements were recomputed
 * and which were left alone, so a query added before a count can change the expected number.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRQuaternion.h"

#include <cmath>
#include <map>
#include <utility>

using namespace Vireo;
using namespace Vireo::NNodeIndex;
using VireoTest::Key;

namespace NodeStateTesting
{
// Counts the hub's reports per attribute index: stores (the value is there
// after the report) apart from removals.
struct SReportCounter
{
    std::map<int32_t, int> m_Stored;
    std::map<int32_t, int> m_Removed;

    // The trigger's user pointer is the counter itself. A report carries no old or new value, so
    // the element is asked whether it still holds the attribute, which tells a store from a
    // removal.
    static void Count(CElement* element, const uint32_t* index, void* user)
    {
        auto* counter = static_cast<SReportCounter*>(user);
        const int32_t attribute = int32_t(*index);
        if (element->HasAttribute(attribute, -1, nullptr))
            ++counter->m_Stored[attribute];
        else
            ++counter->m_Removed[attribute];
    }
    // The lookup is guarded by count() because at() throws for an index that was never reported;
    // such an index reads as 0.
    int Stored(int32_t index) const { return m_Stored.count(index) ? m_Stored.at(index) : 0; }
    int Removed(int32_t index) const { return m_Removed.count(index) ? m_Removed.at(index) : 0; }
    void Clear()
    {
        m_Stored.clear();
        m_Removed.clear();
    }
};

// A hub with the invalidation listeners the scene graph installs, and a
// counter of the writes of the cached values and dirty flags.
class NodeStateTest : public VireoTest::CPoolChecked
{
protected:
    NodeStateTest()
    {
        RegisterAttributeTypes(&m_Hub.GetVariantHeap());
        for (const auto& [className, index] : kInvalidating)
            Listen(className, index, &m_Invalidate);
        for (const auto& [className, index] : kCounted)
            Listen(className, index, &m_CountReports);
    }
    // The hub is declared before the triggers and the counter, so it is destroyed after them.
    // Unregistering here, while all of them are alive, keeps reports made during the hub's
    // teardown from reaching objects that are gone.
    ~NodeStateTest() override
    {
        for (const auto& [className, index] : kInvalidating)
            Unlisten(className, index, &m_Invalidate);
        for (const auto& [className, index] : kCounted)
            Unlisten(className, index, &m_CountReports);
    }

    // A parent is attached through Place, so building a tree takes the same path as moving an
    // element and fires the same invalidation.
    CElement* Make(const char* className, CElement* parent = nullptr)
    {
        CElement* element = m_Hub.CreateElement(className, 1);
        if (parent)
            Place(parent, element);
        return element;
    }
    // Moves an element the way the scene graph does.
    static void Place(CElement* parent, CElement* child)
    {
        // The old parent's list is left first and SetParent comes last, so both child lists are
        // already in their final state when the child learns of its new parent.
        if (CElement* old = child->GetParent())
            old->RemoveChild(child);
        parent->AppendChild(child);
        child->SetParent(parent);
    }

    static void SetVector(CElement* element, int32_t index, float x, float y, float z)
    {
        // The attribute is written as four floats, so the three components are padded with a zero.
        const float stored[4] = {x, y, z, 0.0f};
        element->SetVector4(index, stored);
    }
    static void SetFlag(CElement* element, int32_t index, bool value)
    {
        const BOOLEAN stored = value ? 1 : 0;
        element->SetBool(index, &stored);
    }
    static void SetOpacity(CElement* element, float value) { element->SetFloat(kOpacity, &value); }
    static bool Has(const CElement* element, int32_t index)
    {
        return element->HasAttribute(index, -1, nullptr);
    }
    // A failed read and a stored 0 both give false. Where the difference matters, the tests pair
    // this with Has: a computed transform leaves its dirty flag present but 0.
    static bool Flag(const CElement* element, int32_t index)
    {
        uint8_t value = 0;
        return element->GetByte(index, &value, -1, nullptr) && value != 0;
    }

    // Class and attribute pairs that start an invalidation. The cached global activity and opacity
    // are listed beside the values they derive from, so a change of the cache itself is reported
    // to the handler too.
    static constexpr std::pair<const char*, int32_t> kInvalidating[] = {
        {"asset", kGlobalActive},  {"asset", kActive},  {"transparent", kGlobalOpacity},
        {"transparent", kOpacity}, {"node", kPosition}, {"node", kRotation},
        {"node", kScale},          {"node", kPivot}};
    // Activity is counted from "element" down, because a behavior caches it as well; opacity is
    // counted only from "transparent" and the matrices and flags only from "node".
    static constexpr std::pair<const char*, int32_t> kCounted[] = {
        {"element", kGlobalActive}, {"transparent", kGlobalOpacity}, {"node", kLocalTransform},
        {"node", kGlobalTransform}, {"node", kLocalTransformDirty},  {"node", kGlobalTransformDirty}};

    CElementHub m_Hub;
    SReportCounter m_Reports;

private:
    void Listen(const char* className, int32_t index, CElementAttributeTrigger* trigger)
    {
        const uint32_t classKey = HashAttributeName(className);
        const uint32_t attribute = uint32_t(index);
        m_Hub.RegisterTrigger(&classKey, &attribute, trigger);
    }
    // Takes the same class key, attribute index and trigger address as Listen, so each
    // registration made in the constructor has its exact counterpart in the destructor.
    void Unlisten(const char* className, int32_t index, CElementAttributeTrigger* trigger)
    {
        const uint32_t classKey = HashAttributeName(className);
        const uint32_t attribute = uint32_t(index);
        m_Hub.RemoveAttributeListener(&classKey, &attribute, trigger);
    }

    // The hub is given the addresses of these two members. The second also carries the address of
    // m_Reports, which is declared before it and so already exists.
    CElementAttributeTrigger m_Invalidate{&OnNodeAttributeChangedTrigger, nullptr};
    CElementAttributeTrigger m_CountReports{&SReportCounter::Count, &m_Reports};
};

// The offset sits in the last row, so points are row vectors and a child's matrix is multiplied by
// its parent's, in that order.
CMatrix Translation(float x, float y, float z)
{
    return CMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}
} // namespace NodeStateTesting

using NodeStateTesting::NodeStateTest;
using NodeStateTesting::Translation;

// The fixed indices must name the same attributes as the class tables.
TEST(NodeStateIndices, MatchTheClassTables)
{
    const std::pair<int32_t, const char*> declared[] = {{kGlobalActive, "globalactive"},
                                                        {kActive, "active"},
                                                        {kTimeOffset, "timeoffset"},
                                                        {kTimeActive, "timeactive"},
                                                        {kDuration, "duration"},
                                                        {kGlobalOpacity, "globalopacity"},
                                                        {kOpacity, "opacity"},
                                                        {kPivot, "pivot"},
                                                        {kLocalTransformDirty, "localtransformdirty"},
                                                        {kRotation, "rotation"},
                                                        {kScale, "scale"},
                                                        {kRotationOrder, "rotationorder"},
                                                        {kGlobalTransformDirty, "globaltransformdirty"},
                                                        {kPosition, "position"},
                                                        {kGlobalTransform, "globaltransform"},
                                                        {kLocalTransform, "localtransform"},
                                                        {kOrientation, "orientation"}};
    const STypeInfo2& text = GetClassRecord(EC_text); // the deepest node class
    // One table serves all the constants, since the text class also carries the names it shares
    // with the element, asset, transparent and node classes. The streamed index tells which
    // constant has drifted.
    for (const auto& [index, name] : declared)
        EXPECT_STREQ(text.names[index], name) << index;
}

TEST_F(NodeStateTest, ActivityCombinesOwnFlagsAndAncestors)
{
    CElement* root = Make("scene");
    CElement* group = Make("group", root);
    CElement* leaf = Make("model", group);
    EXPECT_TRUE(IsGlobalActive(leaf)) << "absent active and timeactive count as true";
    // The query on the leaf climbs to the root and leaves a cached value on each element it
    // passes.
    EXPECT_TRUE(Has(root, kGlobalActive) && Has(group, kGlobalActive) && Has(leaf, kGlobalActive));

    // Inactive: cached false without asking the parent.
    CElement* lone = Make("node", Make("group"));
    SetFlag(lone, kActive, false);
    EXPECT_FALSE(IsGlobalActive(lone));
    EXPECT_TRUE(Has(lone, kGlobalActive));
    // A parent that had been asked would now hold a cached value, as root and group do above, so
    // its absence proves the early exit.
    EXPECT_FALSE(Has(lone->GetParent(), kGlobalActive));

    CElement* outside = Make("image", root);
    // A false time flag is enough by itself: "active" is absent here and the root is active.
    SetFlag(outside, kTimeActive, false);
    EXPECT_FALSE(IsGlobalActive(outside));

    // Classes outside "element" are never active and get nothing written.
    for (const char* className : {"memory", "customevent", "customfunction", "performance"})
    {
        CElement* element = Make(className);
        EXPECT_FALSE(IsGlobalActive(element)) << className;
        // An empty mask means that not a single attribute was stored, not merely that the activity
        // is missing.
        EXPECT_EQ(element->GetAttributeMap()->GetHasValueMask(), 0u) << className;
    }

    // An animation track is an element but no asset: its index 5 is a key
    // count, not a time flag.
    CElement* track = Make("animationtrack", group);
    // Zero is the telling value: taken for a time flag it would make the track inactive.
    const INT32 noKeys = 0;
    track->SetLong(Key("atkeycount"), &noKeys);
    EXPECT_TRUE(IsGlobalActive(track));
}

TEST_F(NodeStateTest, ActivityIsCachedUntilActiveIsWritten)
{
    CElement* root = Make("scene");
    CElement* group = Make("group", root);
    CElement* leaf = Make("model", group);
    CElement* sibling = Make("model", root);
    // Both branches are queried so that all four elements hold a cached value; otherwise the
    // removals counted below could not show which ones were spared.
    IsGlobalActive(leaf);
    IsGlobalActive(sibling);
    m_Reports.Clear();
    EXPECT_TRUE(IsGlobalActive(leaf));
    EXPECT_EQ(m_Reports.Stored(kGlobalActive), 0) << "a cached value is returned as it stands";

    SetFlag(group, kActive, false);
    EXPECT_EQ(m_Reports.Removed(kGlobalActive), 2) << "the group and the leaf below it";
    EXPECT_TRUE(Has(root, kGlobalActive));
    EXPECT_TRUE(Has(sibling, kGlobalActive));
    EXPECT_FALSE(IsGlobalActive(leaf));
    // The leaf has no flag of its own and asks the group, which is false by its own flag, so both
    // store false and the root is not involved.
    EXPECT_EQ(m_Reports.Stored(kGlobalActive), 2);

    m_Reports.Clear();
    SetFlag(group, kActive, true);
    EXPECT_TRUE(IsGlobalActive(leaf));
    // A cached false is dropped just like a cached true. Both elements are then stored again, with
    // the root answering from its cache.
    EXPECT_EQ(m_Reports.Removed(kGlobalActive), 2);
    EXPECT_EQ(m_Reports.Stored(kGlobalActive), 2);
}

TEST_F(NodeStateTest, OpacityMultipliesDownTheTree)
{
    CElement* root = Make("scene");
    CElement* group = Make("group", root);
    CElement* behavior = Make("behavior", group);
    CElement* below = Make("model", behavior);
    CElement* zero = Make("model", group);
    SetOpacity(root, 50.0f);
    SetOpacity(group, 50.0f);

    // Opacity is a percentage, so levels multiply and are divided by 100: 50 * 50 / 100 = 25. The
    // factor is the same value on a scale of 0 to 1.
    EXPECT_FLOAT_EQ(GetGlobalOpacity(group), 25.0f);
    EXPECT_FLOAT_EQ(GetGlobalOpacityFactor(group), 0.25f);
    EXPECT_FLOAT_EQ(GetGlobalOpacity(behavior), 25.0f) << "not transparent: its parent's value";
    // A behavior passes its parent's value through without storing it, so it has no cache that
    // could go stale.
    EXPECT_FALSE(Has(behavior, kGlobalOpacity));
    EXPECT_FLOAT_EQ(GetGlobalOpacity(below), 25.0f);
    // With no parent to ask, a class without opacity counts as fully opaque.
    EXPECT_FLOAT_EQ(GetGlobalOpacity(Make("behavior")), 100.0f);

    CElement* alone = Make("model", Make("group"));
    SetOpacity(alone, 0.0f);
    EXPECT_EQ(GetGlobalOpacity(alone), 0.0f);
    EXPECT_FALSE(Has(alone->GetParent(), kGlobalOpacity)) << "0 does not ask the parent";

    // Fills the cache of this second child, so that the write to the group has a value to remove
    // here too.
    GetGlobalOpacity(zero);
    m_Reports.Clear();
    GetGlobalOpacity(below);
    EXPECT_EQ(m_Reports.Stored(kGlobalOpacity), 0);

    // Writing the group's opacity clears every transparent element below it,
    // also below the behavior, and nothing above.
    SetOpacity(group, 20.0f);
    // The three are the group itself, "below" and "zero"; the behavior between them has nothing to
    // remove.
    EXPECT_EQ(m_Reports.Removed(kGlobalOpacity), 3);
    EXPECT_TRUE(Has(root, kGlobalOpacity));
    // The root still holds 50, so the result is 50 * 20 / 100 = 10. Only "below" and the group are
    // stored again, because "zero" is not queried after the write.
    EXPECT_FLOAT_EQ(GetGlobalOpacity(below), 10.0f);
    EXPECT_EQ(m_Reports.Stored(kGlobalOpacity), 2);
}

TEST_F(NodeStateTest, LocalTransformComposesAndCaches)
{
    CElement* plain = Make("node");
    const CMatrix* identity = GetLocalTransform(plain);
    EXPECT_TRUE(identity->IsIdentity());
    EXPECT_TRUE(Has(plain, kLocalTransform));
    EXPECT_TRUE(Has(plain, kLocalTransformDirty));
    // Present but 0: the computation writes the flag back as cleared rather than removing it.
    EXPECT_FALSE(Flag(plain, kLocalTransformDirty));
    // Addresses are compared here: an element that is no node gets the shared identity matrix, not
    // a matrix of its own.
    EXPECT_EQ(GetLocalTransform(Make("behavior")), &CMatrix::GetIdentityMatrix());
    EXPECT_EQ(GetGlobalTransform(Make("image")), &CMatrix::GetIdentityMatrix());

    CElement* node = Make("model");
    // Every component given to scale and position differs, so an attribute passed in the wrong
    // place or a swapped axis would change the matrix.
    SetVector(node, kPosition, 1, 2, 3);
    SetVector(node, kRotation, 0.3f, -0.7f, 1.1f);
    SetVector(node, kScale, 2, 3, 4);
    SetVector(node, kPivot, 0.5f, 0, -1);
    CMatrix expected;
    expected.Compose(CVector3(1, 2, 3), SEulerAngles{CRotation(0.3f, -0.7f, 1.1f), kEulerOrderKernel},
                     CVector3(2, 3, 4), CVector3(0.5f, 0, -1));
    m_Reports.Clear();
    const CMatrix* local = GetLocalTransform(node);
    EXPECT_TRUE(*local == expected);
    // The same address and a single store show that the second call hands out the cached matrix.
    EXPECT_EQ(GetLocalTransform(node), local);
    EXPECT_EQ(m_Reports.Stored(kLocalTransform), 1);

    // A dirty flag forces the computation whether or not a matrix is stored.
    SetFlag(node, kLocalTransformDirty, true);
    GetLocalTransform(node);
    CElement* flaggedOnly = Make("node");
    SetFlag(flaggedOnly, kLocalTransformDirty, true);
    EXPECT_TRUE(GetLocalTransform(flaggedOnly)->IsIdentity());
    // Three stores since the counter was cleared: the first computation, the one forced on the
    // same node, and the one for the node that had a flag but no matrix.
    EXPECT_EQ(m_Reports.Stored(kLocalTransform), 3);
    EXPECT_FALSE(Flag(flaggedOnly, kLocalTransformDirty));
}

TEST_F(NodeStateTest, GlobalTransformFollowsNodeParentsOnly)
{
    CElement* root = Make("scene");
    CElement* child = Make("group", root);
    CElement* behavior = Make("behavior", child);
    CElement* below = Make("model", behavior);
    SetVector(root, kPosition, 10, 0, 0);
    SetVector(root, kScale, 2, 2, 2);
    SetVector(child, kPosition, 1, 2, 3);
    SetVector(below, kPosition, 0, 0, 7);

    CMatrix expected = Translation(1, 2, 3);
    // Local times parent, in that order. With scale 2 and offset 10 in the root, the child's
    // position (1, 2, 3) becomes (2 * 1 + 10, 2 * 2, 2 * 3) = (12, 4, 6), which the next check
    // spells out.
    expected.MultiplyAffine(*GetGlobalTransform(root));
    EXPECT_TRUE(*GetGlobalTransform(child) == expected);
    EXPECT_TRUE(*GetGlobalTransform(child) == CMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 12, 4, 6, 1));
    // Unlike opacity, which passes through a behavior, a transform stops there: the offsets of the
    // root and the group do not reach this model.
    EXPECT_TRUE(*GetGlobalTransform(below) == Translation(0, 0, 7)) << "a behavior parent ends the chain";
}

TEST_F(NodeStateTest, TransformsRecomputedExactlyWhenInvalidated)
{
    CElement* root = Make("scene");
    CElement* middle = Make("group", root);
    CElement* leaf = Make("model", middle);
    CElement* behavior = Make("behavior", middle);
    CElement* hidden = Make("model", behavior);
    GetGlobalTransform(leaf);
    // A second query is needed because the chain of "hidden" ends at the behavior, so the query on
    // the leaf never touches it.
    GetGlobalTransform(hidden);

    m_Reports.Clear();
    GetGlobalTransform(leaf);
    EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 0);

    // One write marks the node subtree; more writes before a query stop at
    // the first node whose flags are both set already.
    SetVector(middle, kPosition, 0, 5, 0);
    EXPECT_EQ(m_Reports.Stored(kLocalTransformDirty), 2) << "middle and leaf, not below the behavior";
    EXPECT_EQ(m_Reports.Stored(kGlobalTransformDirty), 2);
    // Stopping early works because a query on the leaf also refreshes the middle node. While the
    // middle is still marked, the leaf below it cannot have been brought up to date, so there is
    // nothing new to mark.
    SetVector(middle, kPosition, 0, 6, 0);
    SetVector(middle, kScale, 1, 1, 2);
    EXPECT_EQ(m_Reports.Stored(kLocalTransformDirty), 2);
    EXPECT_FALSE(Flag(hidden, kGlobalTransformDirty));

    m_Reports.Clear();
    CMatrix expected = Translation(0, 6, 0);
    // The last position written wins, and the scale of 2 along z lands on the diagonal. Root and
    // leaf add nothing, as both are identity.
    expected[2][2] = 2;
    EXPECT_TRUE(*GetGlobalTransform(leaf) == expected);
    EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 2) << "middle and leaf; the root is current";
    // Marking sets both flags on the whole node subtree, so the leaf's local matrix is composed
    // again although only the middle's attributes changed.
    EXPECT_EQ(m_Reports.Stored(kLocalTransform), 2);
    GetGlobalTransform(leaf);
    EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 2);

    // Rotation and pivot invalidate too; other node attributes do not.
    for (const int32_t index : {kRotation, kPivot})
    {
        m_Reports.Clear();
        SetVector(leaf, index, 0.1f, 0, 0);
        GetGlobalTransform(leaf);
        // One store, since the write was on the leaf itself and its ancestors stay current.
        EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 1) << index;
    }
    m_Reports.Clear();
    // The setters accept a name key as well as a fixed index. No invalidating listener is
    // registered for this attribute, so the cached matrix must survive the write.
    SetVector(leaf, Key("positionvelocity"), 1, 1, 1);
    GetGlobalTransform(leaf);
    EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 0);
}

// Moving an element under another parent throws away what its subtree
// cached from the old ancestors.
TEST_F(NodeStateTest, MovedSubtreeIsRecomputed)
{
    CElement* first = Make("scene");
    CElement* second = Make("scene");
    CElement* moved = Make("group", first);
    CElement* behavior = Make("behavior", moved);
    CElement* leaf = Make("model", behavior);
    SetVector(second, kPosition, 100, 0, 0);
    SetOpacity(second, 50.0f);
    SetFlag(second, kActive, false);
    SetVector(moved, kPosition, 1, 0, 0);

    EXPECT_TRUE(IsGlobalActive(leaf));
    EXPECT_FLOAT_EQ(GetGlobalOpacity(leaf), 100.0f);
    EXPECT_TRUE(*GetGlobalTransform(moved) == Translation(1, 0, 0));
    // The new parent's caches are filled before the move, so the stores counted afterwards belong
    // to the moved subtree alone.
    IsGlobalActive(second);
    GetGlobalOpacity(second);
    GetGlobalTransform(second);

    m_Reports.Clear();
    Place(second, moved);
    // Each cached value is removed once, although Place goes through several steps.
    EXPECT_EQ(m_Reports.Removed(kGlobalActive), 3) << "moved, behavior, leaf";
    EXPECT_EQ(m_Reports.Removed(kGlobalOpacity), 2) << "moved and leaf (the behavior holds none)";
    EXPECT_FALSE(IsGlobalActive(leaf));
    EXPECT_FLOAT_EQ(GetGlobalOpacity(leaf), 50.0f);
    // The offset adds up with the new parent's: 1 + 100 = 101. It is the only transform stored, as
    // the leaf sits below a behavior and is not queried.
    EXPECT_TRUE(*GetGlobalTransform(moved) == Translation(101, 0, 0));
    EXPECT_EQ(m_Reports.Stored(kGlobalActive), 3);
    EXPECT_EQ(m_Reports.Stored(kGlobalOpacity), 2);
    EXPECT_EQ(m_Reports.Stored(kGlobalTransform), 1);

    // The same parent again, or a move within the list, changes nothing.
    m_Reports.Clear();
    // The caches were just refilled, so a needless clearing would show up as a removal. Transforms
    // are marked instead of removed, hence the separate check on the dirty flag.
    moved->SetParent(second);
    EXPECT_TRUE(m_Reports.m_Removed.empty());
    EXPECT_EQ(m_Reports.Stored(kLocalTransformDirty), 0);

    // Detaching (also what deleting the parent does) makes it a root.
    m_Hub.DeleteElement(second->GetId());
    // The child outlives its deleted parent. From here its subtree answers from its own values:
    // active, 100 percent and an offset of 1.
    EXPECT_EQ(moved->GetParent(), nullptr);
    EXPECT_TRUE(IsGlobalActive(leaf));
    EXPECT_FLOAT_EQ(GetGlobalOpacity(leaf), 100.0f);
    EXPECT_TRUE(*GetGlobalTransform(moved) == Translation(1, 0, 0));
}

TEST_F(NodeStateTest, OrientationConvertsTheRotationOrder)
{
    constexpr float kAngle = 0.6f;
    const INT32 one = 1;
    CElement* node = Make("node");
    // The conversion is switched on by this value. The order attribute stays absent, which counts
    // as order 0.
    node->SetLong(kOrientation, &one);
    SetVector(node, kRotation, 0, kAngle, 0);
    // Order 0 with only a y angle: the axis-angle turn about y, read back as
    // kernel angles, whose y and z angles then trade places.
    SAxisAngle turn;
    turn.axis = CVector3(0, 1, 0);
    turn.angle = kAngle;
    const float converted = CQuaternion().FromAxisAngle(turn).ToEuler(kEulerOrderKernel).angles.y;
    // Only the size of the angle is fixed here; the sign depends on the conversion, so the
    // measured value is reused below instead of kAngle.
    EXPECT_NEAR(std::fabs(converted), kAngle, 1e-5f);
    CMatrix aboutZ;
    CQuaternion(SEulerAngles{CRotation(0, 0, converted), kEulerOrderKernel}).ToMatrix(aboutZ);
    EXPECT_TRUE(*GetLocalTransform(node) == aboutZ);

    // An unknown order keeps no rotation at all.
    SEulerAngles angles{CRotation(0.4f, 0.5f, 0.6f), kEulerOrderKernel};
    const UINT32 unknown = 7;
    node->SetULong(kRotationOrder, &unknown);
    // The angles are replaced in place and the node supplies only the order, so the rotation
    // stored on it plays no part in this check.
    ConvertRotationOrder(node, angles);
    EXPECT_NEAR(angles.angles.x, 0.0f, 1e-6f);
    EXPECT_NEAR(angles.angles.y, 0.0f, 1e-6f);
    EXPECT_NEAR(angles.angles.z, 0.0f, 1e-6f);
    EXPECT_EQ(angles.order, kEulerOrderKernel);

    // Without "orientation" 1 the order is not consulted.
    CElement* plain = Make("node");
    // The unknown order would wipe out the rotation if it were read, so the turn about y surviving
    // proves that it is not.
    plain->SetULong(kRotationOrder, &unknown);
    SetVector(plain, kRotation, 0, kAngle, 0);
    CMatrix aboutY;
    CQuaternion(SEulerAngles{CRotation(0, kAngle, 0), kEulerOrderKernel}).ToMatrix(aboutY);
    EXPECT_TRUE(*GetLocalTransform(plain) == aboutY);
}

TEST_F(NodeStateTest, DefaultsAndLongReads)
{
    CElement* node = Make("node");
    EnsureActiveDefault(node);
    EXPECT_TRUE(Flag(node, kActive));
    SetFlag(node, kActive, false);
    // The default is written only where no value exists: the first call stores true, while this
    // one must not overwrite the false.
    EnsureActiveDefault(node);
    EXPECT_FALSE(Flag(node, kActive)) << "an own value is kept";
    CElement* memory = Make("memory");
    // A class outside "element" has no activity to default, so nothing may be stored.
    EnsureActiveDefault(memory);
    EXPECT_EQ(memory->GetAttributeMap()->GetHasValueMask(), 0u);

    const INT32 looped = -250;
    CElement* scene = Make("scene");
    scene->SetLong(Key("looptime"), &looped);
    // Written through the name key and read through the constant, so both must lead to the same
    // attribute, and a negative value must keep its sign.
    EXPECT_EQ(GetAttributeLong(scene, NAttributeName::timecontext::k_looptime), -250);
    // The attribute was never written on this scene, and the read falls back to 0.
    EXPECT_EQ(GetAttributeLong(scene, NAttributeName::timecontext::k_playmode), 0);
}
