// A location's block of placed static objects: read against a live box
// prototype (key "rock.pfx"), composed, and built both at run time and from
// the tree just built. Whatever the block, the bodies that come out are
// whole and the composer answers within its counts.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceComposer.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

namespace
{
struct SFuzzWorld
{
    SFuzzWorld()
    {
        CPhysicsSystem::SetInstance(&system);
        auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({1, 1, 1}), 0.0f, {},
                                                    NPlatform::EMotionType::Fixed);
        auto instance = MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
        instance->SetDataSize(64);
        live = system.GetFactory().RegisterPfx("rock.pfx", instance);
    }
    CPhysicsSystem system;
    CPfxInstance live;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static SFuzzWorld world;
    NLibrary::CRamStream stream(data, size);
    std::vector<std::shared_ptr<IPfxInstance>> list;
    CPfxInstanceComposer composer;
    CPfxInstanceComposer::BuildupFromFormat(list, composer, stream);
    CPfxMoppComposer* mopp = composer.GetMoppComposer();
    if (!mopp)
        return 0;
    FUZZ_CHECK(mopp->GetSubPartCount() >= 0);
    std::shared_ptr<IPfxInstance> main = CPfxInstanceComposer::BuildMoppRuntime(composer);
    FUZZ_CHECK(!main || main->IsOfType(E_PFX_RIGID_BODY));
    composer.TakeExtraInstance();
    if (!main || !mopp->GetBuiltCode())
        return 0;
    // The same block again under the tree just built: every leaf key is in range.
    const CPfxMoppCode code(mopp->GetBuiltCode(), nullptr);
    NLibrary::CRamStream again(data, size);
    CPfxInstanceComposer second;
    CPfxInstanceComposer::BuildupFromFormat(list, second, again);
    std::shared_ptr<IPfxInstance> rebuilt = CPfxInstanceComposer::BuildFromMopp(second, code);
    FUZZ_CHECK(rebuilt != nullptr);
    return 0;
}
