/*
 * Describes cover as nodes that answer whether a threat is blocked, whether it can be fired at,
 * and where to stand, aim and shoot from. Two node kinds implement one interface, one for wall
 * corners and one for low obstacles, and a cover object owns a mixed list of them. The object
 * holds the world matrix but the nodes do not, so a caller passes it into the queries that need
 * it. Results of queries without a matrix are in the object's frame and must be transformed by the
 * caller.
 */
#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <memory>
#include <vector>

// Declared outside NVumAI on purpose: inside the namespace this would name a different type. The
// debug drawer below does belong to it.
class IAITerrain;

namespace NVumAI
{
class IDebugDrawer;

// A place an agent shelters at and fires from. Geometry is in the cover
// object's frame; the queries that take the world matrix transform it.
class CCoverNodeBase : public CRtti
{
    RTTI_CLASS_IDENTITY("NVumAI::CCoverNodeBase", CRtti)

public:
    virtual const char* GetClassName() const = 0;
    // The threat is given in world coordinates, unlike the node's own points.
    virtual bool IsCoveredFrom(const CVector3f& threat, const CMatrix4f& world) const = 0;
    virtual bool CanFireAt(const CVector3f& threat, const CMatrix4f& world) const = 0;
    virtual CVector3f GetPosition() const = 0;
    virtual CVector3f GetEdgePoint() const = 0;
    // Gives a local point; transform it with the object's matrix before comparing it with a
    // threat.
    virtual void GetFirePosition(CVector3f& out) const = 0;
    virtual float GetCoverHeight(const CMatrix4f& world) const = 0;
    virtual CVector3f GetAimPosition() const = 0;
    virtual void GetCoverDirection(CVector3f& out, const CMatrix4f& world) const = 0;
    // The opposite of the cover direction in both node kinds.
    virtual void GetExposureDirection(CVector3f& out, const CMatrix4f& world) const = 0;
    virtual int GetIndex() const { return -1; }
    virtual const char* GetAnimationSet() const = 0;
    virtual void Notify(int first, int second) { (void)first, (void)second; }

    // Moves the ground points onto the terrain below their world positions.
    virtual void AdjustToTerrain(const CMatrix4f& world, const IAITerrain& terrain, float offset) = 0;
    // Sets usable from the node's tilt; maxRotation in degrees.
    virtual void CheckOrientation(const CMatrix4f& world, float maxRotation) = 0;
    // The placement checks' probe radius.
    virtual float GetProbeRadius() const = 0;
    virtual void DebugDraw(IDebugDrawer& drawer, const CMatrix4f& world, const float colour[4]) const = 0;

    bool called = false;
    // True until CheckOrientation runs, which then sets it either way, so a node refused once can
    // become usable again.
    bool usable = true;
    float userValue = 0.0f;
};

// Beside a wall's edge; the left and right nodes of one corner share its points.
class CCoverNodeCorner final : public CCoverNodeBase
{
    RTTI_CLASS_IDENTITY("NVumAI::CCoverNodeCorner", CCoverNodeBase)

public:
    // From the four listed points: left wall end, base, right wall end, top.
    static std::unique_ptr<CCoverNodeCorner> MakeLeft(const CVector3f points[4]);
    // Takes the points in the same order as MakeLeft; the node sorts out which wall is its own.
    static std::unique_ptr<CCoverNodeCorner> MakeRight(const CVector3f points[4]);

    const char* GetClassName() const override { return "NVumAI::CCoverNodeCorner"; }
    bool IsCoveredFrom(const CVector3f& threat, const CMatrix4f& world) const override;
    bool CanFireAt(const CVector3f& threat, const CMatrix4f& world) const override;
    CVector3f GetPosition() const override { return stand; }
    CVector3f GetEdgePoint() const override { return base; }
    void GetFirePosition(CVector3f& out) const override;
    float GetCoverHeight(const CMatrix4f& world) const override;
    CVector3f GetAimPosition() const override { return stand; }
    void GetCoverDirection(CVector3f& out, const CMatrix4f& world) const override;
    void GetExposureDirection(CVector3f& out, const CMatrix4f& world) const override;
    const char* GetAnimationSet() const override;
    void AdjustToTerrain(const CMatrix4f& world, const IAITerrain& terrain, float offset) override;
    void CheckOrientation(const CMatrix4f& world, float maxRotation) override;
    float GetProbeRadius() const override { return 0.5f; }
    void DebugDraw(IDebugDrawer& drawer, const CMatrix4f& world, const float colour[4]) const override;

    CVector3f stand;
    // The bottom of the corner edge, shared by both walls, from which the cover height and tilt
    // are measured.
    CVector3f base;
    // The end of the other wall, round the corner from the agent. It is the right end for a left
    // node and the left end for a right node.
    CVector3f side;
    // Keeps the side point as placed, even after AdjustToTerrain has moved side.
    CVector3f sideCopy;
    // The end of the wall the agent shelters behind.
    CVector3f wall;
    CVector3f top;
    // Picks the winding of the side tests, so it must agree with how the points were assigned.
    bool left = false;
};

// Behind a low obstacle whose top edge runs from first to second.
class CCoverNodeFireLine final : public CCoverNodeBase
{
    RTTI_CLASS_IDENTITY("NVumAI::CCoverNodeFireLine", CCoverNodeBase)

public:
    // Null when two of the points coincide.
    static std::unique_ptr<CCoverNodeFireLine> Make(const CVector3f& first, const CVector3f& second,
                                                    const CVector3f& low);

    const char* GetClassName() const override { return "NVumAI::CCoverNodeFireLine"; }
    bool IsCoveredFrom(const CVector3f& threat, const CMatrix4f& world) const override;
    // Firing and cover share one field here, so a threat that can be shot at is also one the
    // obstacle covers.
    bool CanFireAt(const CVector3f& threat, const CMatrix4f& world) const override
    {
        return IsCoveredFrom(threat, world);
    }
    CVector3f GetPosition() const override { return inCover; }
    CVector3f GetEdgePoint() const override { return middle; }
    // Half a unit above the middle of the edge. The member firePosition is a different point: it
    // is the apex of the field that IsCoveredFrom tests.
    void GetFirePosition(CVector3f& out) const override { out = middle + CVector3f(0.0f, 0.5f, 0.0f); }
    float GetCoverHeight(const CMatrix4f& world) const override { return (void)world, coverHeight; }
    CVector3f GetAimPosition() const override { return inCover; }
    void GetCoverDirection(CVector3f& out, const CMatrix4f& world) const override;
    void GetExposureDirection(CVector3f& out, const CMatrix4f& world) const override;
    const char* GetAnimationSet() const override { return "<No Animation>"; }
    void AdjustToTerrain(const CMatrix4f& world, const IAITerrain& terrain, float offset) override;
    void CheckOrientation(const CMatrix4f& world, float maxRotation) override;
    float GetProbeRadius() const override { return 0.6f; }
    void DebugDraw(IDebugDrawer& drawer, const CMatrix4f& world, const float colour[4]) const override;

    CVector3f first;
    CVector3f second;
    CVector3f low;
    CVector3f firePosition;
    CVector3f inCover;
    // A unit direction from the agent's side towards the obstacle, the reverse of the normal found
    // in Make.
    CVector3f facing;
    // Starts as the edge's height over the low point, until AdjustToTerrain replaces it.
    // CheckOrientation accepts 0.5 to 1.5.
    float coverHeight = 0.0f;
    CVector3f middle;
    CVector3f middlePlusNormal;
};

// The nodes of one cover world object with its transform.
class CCoverObject
{
public:
    static constexpr float kLargest = 3.4028235e38f;

    // Takes ownership; a null node, such as one Make refused, is ignored.
    void AddNode(std::unique_ptr<CCoverNodeBase> node);
    void ClearNodes();
    // The local box moved by the matrix's translation only.
    void GetWorldBox(CVector3f& minimum, CVector3f& maximum);
    void SetMatrix(const CMatrix4f& matrix)
    {
        m_matrix = matrix;
        // The world box is worked out again at the next GetWorldBox, so several changes in a row
        // cost one update.
        m_boxDirty = true;
    }
    const CMatrix4f& GetMatrix() const { return m_matrix; }
    const std::vector<std::unique_ptr<CCoverNodeBase>>& GetNodes() const { return m_nodes; }
    void GetLocalBox(CVector3f& minimum, CVector3f& maximum) const
    {
        minimum = m_localMin;
        maximum = m_localMax;
    }

    bool universalCover = false;
    bool spawnEnabled = true;
    bool active = true;
    bool disabled = false;

private:
    // Starts inside out, with the minimum above the maximum, so an object that was given neither
    // nodes nor a matrix overlaps nothing.
    CVector3f m_worldMin{kLargest, kLargest, kLargest};
    CVector3f m_worldMax{-kLargest, -kLargest, -kLargest};
    CVector3f m_localMin;
    CVector3f m_localMax;
    std::vector<std::unique_ptr<CCoverNodeBase>> m_nodes;
    CMatrix4f m_matrix;
    // Whatever changes the local box or the matrix must set this, or GetWorldBox keeps giving the
    // old box.
    bool m_boxDirty = false;
};
} // namespace NVumAI
