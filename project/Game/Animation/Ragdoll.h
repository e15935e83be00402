#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <memory>

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
struct SRagdollSetup;

// The bodies and constraints of one ragdoll.
class IRagdoll : public IResource
{
public:
    IRagdoll();
    ~IRagdoll() override;

    // A ragdoll file, set up in the physics system's world; false for a
    // damaged file or one without a ragdoll.
    bool Load(NLibrary::CStream& stream);
    // Null until a file loaded.
    const SRagdollSetup* GetSetup() const { return m_setup.get(); }

private:
    std::unique_ptr<SRagdollSetup> m_setup;
};
} // namespace NAnimationSystem
