#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Physics/PfxInstanceResource.h"

#include <cstdint>
#include <memory>
#include <string>

class CPfxRigidBody;
namespace NModelSystem
{
class CModelInstance;
}
namespace NGraphicsEngine
{
class CCamera;
class IRenderPass;
} // namespace NGraphicsEngine

namespace NParticleSystem
{
// The mesh of one mesh particle: a model instance of the model manager and,
// when the data names a physics file, a rigid body on the particles'
// collision layer. Without a model manager or a physics system (tools,
// tests) the parts that are missing stay empty and their operations do
// nothing. Main thread only.
class CParticleModel
{
public:
    static constexpr uint16_t kCollisionLayer = 20;
    // Bodies join the physics world within 3000 units of the camera.
    static constexpr float kAddDistanceSquared = 9.0e6f;

    CParticleModel(const std::string& mesh, const std::string& physics, const CMatrix4f& transform);
    // A particle's own model, cloned from the data's.
    CParticleModel(const CParticleModel& source);
    CParticleModel& operator=(const CParticleModel&) = delete;
    virtual ~CParticleModel();

    // Orthonormalised; the body is moved out of the world and back, the
    // instance teleported.
    void SetTransform(const CMatrix4f& transform);
    void SetVelocity(const CVector3f& linear, const CVector3f& angular);
    void SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Adds the body near the camera; follows it while it moves.
    void Update(const CVector3f& camera);
    // The transform into the instance, the world box, and the instance to
    // the two passes when the camera sees it.
    void Submit(const NGraphicsEngine::CCamera* camera, NGraphicsEngine::IRenderPass* opaque,
                NGraphicsEngine::IRenderPass* transparent);
    void Activate();
    void Deactivate();
    bool IsActive() const { return (m_flags & 1u) != 0; }
    bool HasRigidBody() const { return GetRigidBody() != nullptr; }
    // The body's place and speed, when there is a body in the world.
    bool GetBodyMotion(CVector3f& position, CVector3f& velocity) const;

    const CMatrix4f& GetTransform() const { return m_transform; }
    const std::string& GetMeshName() const { return m_mesh; }
    uint32_t GetPhysicsKey() const { return m_physicsKey; }
    const uint8_t* GetTint() const { return m_tint; }
    NModelSystem::CModelInstance* GetModelInstance() const { return m_instance.get(); }
    CPfxRigidBody* GetRigidBody() const;
    const float* GetBoxMin() const { return m_boxMin; }
    const float* GetBoxMax() const { return m_boxMax; }

private:
    void CreateBody(const CMatrix4f& at, const std::string* physicsName);
    void SetCollisionLayer();

    CMatrix4f m_transform;
    std::unique_ptr<NModelSystem::CModelInstance> m_instance;
    CPfxInstance m_body;
    float m_boxMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float m_boxMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    uint32_t m_flags = 0;
    uint32_t m_physicsKey = 0;
    std::string m_mesh;
    uint8_t m_tint[4] = {};
};
} // namespace NParticleSystem
