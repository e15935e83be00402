#include "Game/ParticleSystem/ParticleModel.h"

#include "Base/Hash.h"
#include "Base/Path.h"

namespace NParticleSystem
{
CParticleModel::CParticleModel(const std::string& mesh, const std::string& physics,
                               const CMatrix4f& transform)
    : m_transform(transform), m_mesh(mesh)
{
    if (!physics.empty())
    {
        const std::string name = GetFileName(physics, true, false);
        m_physicsKey = HashLittle(name.data(), name.size(), 0);
    }
}

CParticleModel::CParticleModel(const CParticleModel& source)
    : m_mesh(source.m_mesh), m_physicsKey(source.m_physicsKey)
{
}

void CParticleModel::SetTransform(const CMatrix4f& transform)
{
    m_transform = transform;
    m_transform.Orthonormalize();
}

void CParticleModel::SetVelocity(const CVector3f& linear, const CVector3f& angular)
{
    m_linearVelocity = linear;
    m_angularVelocity = angular;
}

void CParticleModel::SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    m_tint[0] = r;
    m_tint[1] = g;
    m_tint[2] = b;
    m_tint[3] = a;
}

void CParticleModel::Deactivate()
{
    m_flags &= ~1u;
    m_linearVelocity = CVector3f();
    m_angularVelocity = CVector3f();
}
} // namespace NParticleSystem
