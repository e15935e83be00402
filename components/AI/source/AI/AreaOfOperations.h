#pragma once
#include "AI/IntrusivePointer.h"
#include "AI/ReferenceCountedObject.h"
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NVumAI
{
class CAgent;

// A region of the world AI may be bound to; the area game objects create,
// shape and name them.
class IAreaOfOperations : public CRtti
{
    RTTI_CLASS_IDENTITY("IAreaOfOperations", CRtti)

public:
    static constexpr float kDefaultRangeTolerance = 15.0f;

    virtual CVector3f GetCenter() = 0;
    virtual bool Contains(const CVector3f& point) const = 0;
    virtual bool ContainsAgent(const CAgent& agent) const = 0;
    virtual bool IsOutside(const CVector3f& point) const = 0;
    virtual bool IsAgentOutside(const CAgent& agent) const = 0;
    virtual bool IntersectSegment(const CVector3f& from, const CVector3f& to, CVector3f& point,
                                  bool useMargin) const = 0;
    virtual bool GetBorderPoint(const CVector3f& from, CVector3f& point, bool useMargin) = 0;
    virtual float GetInnerRadius() const = 0;
    virtual bool IsBeyondRange(const CVector3f& point) const = 0;

    bool enabled = true;
    std::string name;
    bool flag = false;
    float rangeTolerance = kDefaultRangeTolerance;
    CMatrix4f transform;
    TIntrusivePointer<CReferenceCountedObject> owner;
};

// A box with optional child areas (which widen what it contains) and margins
// (which widen what counts as inside for the outside and range tests).
class CAreaOfOperationsBox : public IAreaOfOperations
{
    RTTI_CLASS_IDENTITY("CAreaOfOperationsBox", IAreaOfOperations)

public:
    using TChildren = std::vector<std::shared_ptr<IAreaOfOperations>>;

    CVector3f GetCenter() override;
    bool Contains(const CVector3f& point) const override;
    bool ContainsAgent(const CAgent& agent) const override;
    bool IsOutside(const CVector3f& point) const override;
    bool IsAgentOutside(const CAgent& agent) const override;
    bool IntersectSegment(const CVector3f& from, const CVector3f& to, CVector3f& point,
                          bool useMargin) const override;
    bool GetBorderPoint(const CVector3f& from, CVector3f& point, bool useMargin) override;
    float GetInnerRadius() const override;
    bool IsBeyondRange(const CVector3f& point) const override;

    // Negative margins count as 0. Returns the margin box.
    const COBB& SetMargins(float x, float y, float z);
    void SetBox(const COBB& box);
    void AddChild(const std::shared_ptr<IAreaOfOperations>& child);

    const COBB& GetBox() const { return m_box; }
    const COBB& GetMarginBox() const { return m_marginBox; }
    bool HasMargins() const { return m_marginsSet; }
    const TChildren& GetChildren() const { return m_children; }

private:
    // The margin box once margins are set, else the box.
    const COBB& OuterBox() const { return m_marginsSet ? m_marginBox : m_box; }
    void UpdateMarginBox();

    bool m_centerDirty = true;
    CVector3f m_center;
    COBB m_box;
    COBB m_marginBox;
    bool m_marginsSet = false;
    float m_marginX = 0.0f;
    float m_marginY = 0.0f;
    float m_marginZ = 0.0f;
    TChildren m_children;
};

// The named areas the area game objects register, by the key of their name.
// Main thread only.
class CNamedAreas
{
public:
    static void RegisterArea(const std::shared_ptr<IAreaOfOperations>& area);
    // An area with an empty name is not touched.
    static void UnregisterArea(const IAreaOfOperations& area);
    static std::shared_ptr<IAreaOfOperations> Find(const std::string& name);

private:
    static std::map<uint32_t, std::shared_ptr<IAreaOfOperations>>& Areas();
};
} // namespace NVumAI
