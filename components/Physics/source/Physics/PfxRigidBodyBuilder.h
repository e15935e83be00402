#pragma once
#include "Physics/PfxBuilder.h"

#include <memory>
#include <vector>

class hkBoyancy;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsShape;
} // namespace NPlatform

// Builds the shape of object index from the contents; null for a damaged
// reference. Shapes met twice are built once through the memo.
std::shared_ptr<NPlatform::CPhysicsShape>
BuildPfxShape(const SPfxContents& contents, uint32_t index,
              std::vector<std::shared_ptr<NPlatform::CPhysicsShape>>& memo);
// A body from its record; null without a shape.
std::shared_ptr<NPlatform::CPhysicsBody>
BuildPfxRigidBody(const SPfxContents& contents, const SPfxRigidBodyRecord& record,
                  std::vector<std::shared_ptr<NPlatform::CPhysicsShape>>& memo);

// Rigid bodies: the physics data's bodies become instances, the last first.
class CPfxRigidBodyBuilder : public CPfxBuilder
{
public:
    using CPfxBuilder::CPfxBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

    // Writing: the physics data that SaveToHkStream stores under "PhysicsData".
    void SetPhysicsDataObject(uint32_t index) { m_physicsData = index; }
    // Appends an object to the contents; returns its index.
    uint32_t AddObject(SPfxRecord record);
    size_t GetBodyCount() const { return m_bodies.size(); }

protected:
    // The last extracted body (null when there is none or it had no shape)
    // and its marker flag.
    std::shared_ptr<NPlatform::CPhysicsBody> TakeLastBody(bool& marker);
    bool HasBodies() const { return !m_bodies.empty(); }
    // The shapes built so far, by object index: shapes built through it are
    // the very ones the bodies hold.
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>>& GetShapeMemo() { return m_memo; }
    // The buoyancy model stored for the body of that object, or null.
    std::shared_ptr<hkBoyancy> FindBoyancy(uint32_t bodyObject) const;
    // That of the body TakeLastBody handed out last: a vehicle's floating chassis.
    std::shared_ptr<hkBoyancy> FindLastBodyBoyancy() const { return FindBoyancy(m_lastBodyObject); }

private:
    uint32_t m_physicsData = kPfxNoObject;
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>> m_memo;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> m_bodies;
    std::vector<bool> m_markers;
    std::vector<uint32_t> m_bodyObjects;
    uint32_t m_lastBodyObject = kPfxNoObject;
};
