#pragma once
#include "Base/Matrix.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxMoppCode.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPfxInstance;
namespace NPlatform
{
class CPhysicsShape;
}

// A list shape that tolerates a tree built for another list: a key at or
// past the child count stands for the first child, with filter word 0.
class hkExtendedListShape
{
public:
    explicit hkExtendedListShape(std::shared_ptr<NPlatform::CPhysicsShape> list) : m_list(std::move(list)) {}

    const NPlatform::CPhysicsShape* GetChildShape(uint32_t key) const;
    uint32_t GetCollisionFilterInfo(uint32_t key) const;
    int GetChildCount() const;
    const std::shared_ptr<NPlatform::CPhysicsShape>& GetShape() const { return m_list; }

private:
    std::shared_ptr<NPlatform::CPhysicsShape> m_list;
};

// Collects the collision of a vegetation cell's models, flattened into
// placed leaves, into one list, and makes the cell's fixed body on it.
class CPfxListComposer final : public CPfxBuilder
{
public:
    CPfxListComposer();
    ~CPfxListComposer() override;

    void Begin(const CMatrix4f& placement);
    // Out values, when both are given: the model's first child and its leaf count.
    void AddInstance(const CPfxInstance& wrapper, int* outIndex, int* outCount);
    void FinishList();
    std::shared_ptr<IPfxInstance> CreateWithMoppCode(const CPfxMoppCode& code);
    std::shared_ptr<IPfxInstance> CreateWithoutMoppCode();

    const std::shared_ptr<hkExtendedListShape>& GetListShape() const { return m_list; }
    const std::shared_ptr<hkExtendedListShape>& GetKeptListShape() const { return m_kept; }
    size_t GetPendingChildCount() const { return m_children.size(); }
    int GetInstanceCount() const { return m_instanceCount; }

    // Builder slots.
    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

private:
    void Flatten(const std::shared_ptr<NPlatform::CPhysicsShape>& shape,
                 const NPlatform::SPhysicsTransform& transform,
                 std::vector<std::shared_ptr<NPlatform::CPhysicsShape>>& leaves) const;

    CMatrix4f m_placement;
    CMatrix4f m_inversePlacement;
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>> m_children;
    std::shared_ptr<hkExtendedListShape> m_list;
    std::shared_ptr<hkExtendedListShape> m_kept;
    std::shared_ptr<const CPfxTreeCode> m_moppCode;
    int m_instanceCount = 0;
};
