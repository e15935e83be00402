#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/IntrusivePointer.h"
#include "AI/MemoryPool.h"
#include "AI/ReferenceCountedObject.h"
#include "AI/TileLoader.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <cfloat>
#include <cstdint>
#include <vector>

namespace NVumAI
{
class CAIPathfindingSystem;
class CPathfindAgentWrapper;

// A body that other agents' paths must consider.
class CAIPathfindingAgent : public CRtti, public CReferenceCountedObject, public ITileLoadListener
{
    RTTI_CLASS_IDENTITY("NVumAI::CAIPathfindingAgent", CRtti)

public:
    CAIPathfindingAgent() = default;
    ~CAIPathfindingAgent() override = default;

    virtual void SetPosition(const CVector3f& position) { m_position = position; }
    bool OnTileLoaded(int) override { return false; }

    const CVector3f& GetPosition() const { return m_position; }
    CAIPathfindingSystem* GetSystem() const { return m_system; }
    void SetSystem(CAIPathfindingSystem* system) { m_system = system; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    void SetAttachment(const TIntrusivePointer<CReferenceCountedObject>& attachment)
    {
        m_attachment = attachment;
    }
    const TIntrusivePointer<CReferenceCountedObject>& GetAttachment() const { return m_attachment; }
    // The body the agent stands for, and whether that body is in play now.
    const CRtti* GetOwner() const { return m_owner; }
    void SetOwner(const CRtti* owner) { m_owner = owner; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // The body's wrapper that keeps the agent where the body is; not owned.
    CPathfindAgentWrapper* GetWrapper() const { return m_wrapper; }
    void SetWrapper(CPathfindAgentWrapper* wrapper) { m_wrapper = wrapper; }

    // For the agent's users (character code).
    bool m_userFlagA = false;
    bool m_userFlagB = true;

protected:
    CVector3f m_position;

private:
    CAIPathfindingSystem* m_system = nullptr;
    [[maybe_unused]] int m_value = 0;
    bool m_enabled = true;
    uint32_t m_flags = 0;
    [[maybe_unused]] bool m_flag = false;
    TIntrusivePointer<CReferenceCountedObject> m_attachment;
    float m_radius = -1.0f; // not set
    const CRtti* m_owner = nullptr;
    bool m_active = false;
    CPathfindAgentWrapper* m_wrapper = nullptr;
};

// A character's obstacle box, or a world object's: the position is offset by
// the box's own vector.
class CAIPathfindingAgentBox final : public CAIPathfindingAgent, public TPoolAllocated<CAIPathfindingAgentBox>
{
    RTTI_CLASS_IDENTITY("NVumAI::CAIPathfindingAgentBox", CAIPathfindingAgent)

public:
    explicit CAIPathfindingAgentBox(const CVector3f& offset = CVector3f()) : m_offset(offset) {}
    void SetPosition(const CVector3f& position) override { m_position = position + m_offset; }
    const CVector3f& GetOffset() const { return m_offset; }
    void SetOffset(const CVector3f& offset) { m_offset = offset; }
    // A world object's box in its own frame, placed at the object's position;
    // a blocking box closes the ground it covers.
    void SetLocalBox(const CVector3f& min, const CVector3f& max)
    {
        m_localMin = min;
        m_localMax = max;
    }
    const CVector3f& GetLocalMin() const { return m_localMin; }
    const CVector3f& GetLocalMax() const { return m_localMax; }
    void SetBlocking(bool blocking) { m_blocking = blocking; }
    bool IsBlocking() const { return m_blocking; }

    using TPoolAllocated<CAIPathfindingAgentBox>::operator new;
    using TPoolAllocated<CAIPathfindingAgentBox>::operator delete;

private:
    CVector3f m_offset;
    CVector3f m_localMin;
    CVector3f m_localMax;
    bool m_blocking = false;
};

// A character's own agent.
class CAIPredefinedPathfindingAgent final : public CAIPathfindingAgent,
                                            public TPoolAllocated<CAIPredefinedPathfindingAgent>
{
    RTTI_CLASS_IDENTITY("NVumAI::CAIPredefinedPathfindingAgent", CAIPathfindingAgent)

public:
    using TPoolAllocated<CAIPredefinedPathfindingAgent>::operator new;
    using TPoolAllocated<CAIPredefinedPathfindingAgent>::operator delete;
};

// The agents one agent must consider, each for a while or for good.
class CAIPathfindingAgentList final : public CRtti, public CReferenceCountedObject
{
    RTTI_CLASS_IDENTITY("NVumAI::CAIPathfindingAgentList", CRtti)

public:
    static constexpr float kPermanent = FLT_MAX;
    struct SEntry
    {
        TIntrusivePointer<CAIPathfindingAgent> agent;
        float lifetime = kPermanent; // seconds left
    };
    using TEntries = std::vector<SEntry, TAIContainerAllocator<SEntry>>;

    // Ages the entries and drops those whose time ran out.
    void Update(float dt);

    TEntries& GetEntries() { return m_entries; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

private:
    TEntries m_entries;
    bool m_changed = false;
};
} // namespace NVumAI
