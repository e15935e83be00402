#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <string>

namespace NParticleSystem
{
// The mesh of one mesh particle. Holds the names it was made from until the
// model and rigid-body layers place it; a particle's copy shares the names.
class CParticleModel
{
public:
    static constexpr uint16_t kCollisionLayer = 20;

    CParticleModel(const std::string& mesh, const std::string& physics, const CMatrix4f& transform);
    // A particle's own model, cloned from the data's.
    CParticleModel(const CParticleModel& source);
    CParticleModel& operator=(const CParticleModel&) = delete;
    virtual ~CParticleModel() = default;

    void SetTransform(const CMatrix4f& transform);
    void SetVelocity(const CVector3f& linear, const CVector3f& angular);
    void SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void Update() {}
    void Activate() { m_flags |= 1u; }
    void Deactivate();
    bool IsActive() const { return (m_flags & 1u) != 0; }
    bool HasRigidBody() const { return m_physicsKey != 0; }

    const CMatrix4f& GetTransform() const { return m_transform; }
    const std::string& GetMeshName() const { return m_mesh; }
    uint32_t GetPhysicsKey() const { return m_physicsKey; }
    const uint8_t* GetTint() const { return m_tint; }

private:
    CMatrix4f m_transform;
    std::string m_mesh;
    CVector3f m_linearVelocity;
    CVector3f m_angularVelocity;
    uint8_t m_tint[4] = {};
    uint32_t m_flags = 0;
    uint32_t m_physicsKey = 0;
};
} // namespace NParticleSystem
