// A trigger's poll with 50 bodies inside against Bullet's contactPairTest
// on the same 50 pairs. The ratio is printed at the end.
#include "Physics/PfxPhantom.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Puts 50 fixed boxes inside one trigger and asks two ways which of them touch it. SPollScene owns
// the system, the trigger, the boxes and the observer, and both benchmarks share a single instance
// of it, so they see the same ghost and the same bodies. One times the observer's poll; the other
// calls Bullet's pair test once for each box.
constexpr int kInside = 50;

// A fixed body that carries a pointer back to its instance, by which code holding just the body
// can reach the instance and its owner. Property and owner are set before the body enters the
// world.
class CFixedBox final : public IPfxInstance
{
public:
    CFixedBox(CPhysicsSystem& system, float x, float z, IPfxGameObject* owner)
    {
        NPlatform::SPhysicsTransform at;
        at.SetPosition({x, 0.0f, z});
        m_body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.4f, 0.4f, 0.4f}),
                                                 0.0f, at, NPlatform::EMotionType::Fixed);
        // The cast stores the pointer as the base type, so whoever reads the property back should
        // take it as IPfxInstance.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        SetOwner(owner);
        system.GetWorld().Add(m_body);
    }
    // The body is shared and may outlive this object, so the raw pointer is taken off it first.
    ~CFixedBox() override { m_body->ClearProperty(kPfxPropertyInstance); }
    bool IsOfType(int32_t) const override { return false; }
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }

private:
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

class CQuietObserver final : public CPfxPhantomObserver
{
public:
    using CPfxPhantomObserver::CPfxPhantomObserver;
    // Ignores no owner, so no box is filtered out here.
    bool IsIgnored(IPfxGameObject*) override { return false; }
};

struct SPollScene
{
    CPhysicsSystem system;
    std::shared_ptr<CPfxPhantomInstance> trigger;
    // The ints serve as 50 distinct addresses to pass as owners. They are not game objects, so
    // nothing may call through those pointers, and the vector must not be resized after the boxes
    // are made.
    std::vector<int> owners = std::vector<int>(kInside);
    std::vector<std::shared_ptr<CFixedBox>> boxes;
    // Declared last and so destroyed first, while the trigger it was given still exists.
    std::unique_ptr<CQuietObserver> observer;

    SPollScene()
    {
        trigger = MakePfxInstance<CPfxPhantomInstance>(system);
        // The box centres run from -8 to 8.2 in x and -8 to -0.8 in z. With half extents of 0.4
        // they reach 8.6 at most, within the trigger's 10.
        trigger->SetBoxHalfExtents(10.0f, 2.0f, 10.0f);
        trigger->AddToWorld();
        for (int i = 0; i < kInside; ++i)
            boxes.push_back(MakePfxInstance<CFixedBox>(system, static_cast<float>(i % 10) * 1.8f - 8.0f,
                                                       static_cast<float>(i / 10) * 1.8f - 8.0f,
                                                       reinterpret_cast<IPfxGameObject*>(&owners[i])));
        observer = std::make_unique<CQuietObserver>(trigger.get());
        // A first poll before any timing, so the measured polls are repeats over an unchanged set
        // of boxes.
        observer->PollEnvironment();
    }
};

SPollScene& Scene()
{
    // Built on first use and kept, since the library may call a benchmark function several times
    // while it settles on an iteration count.
    static SPollScene scene;
    return scene;
}

void BM_PollEnvironment(benchmark::State& state)
{
    SPollScene& scene = Scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.observer->PollEnvironment());
    state.SetItemsProcessed(state.iterations() * kInside);
}
BENCHMARK(BM_PollEnvironment);

// Counts contact points over all the pairs of one pass. Bullet does not use the returned value.
struct CAnyPoint : btCollisionWorld::ContactResultCallback
{
    int points = 0;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        ++points;
        return 0;
    }
};

void BM_BulletContactPairTest(benchmark::State& state)
{
    SPollScene& scene = Scene();
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    btCollisionObject* ghost = scene.trigger->GetGhost()->GetNative();
    for (auto _ : state)
    {
        CAnyPoint callback;
        for (const auto& box : scene.boxes)
            world->contactPairTest(ghost, box->GetBody()->GetNative(), callback);
        benchmark::DoNotOptimize(callback.points);
    }
    // One item is one trigger and box pair, as in the poll, so the two item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kInside);
}
BENCHMARK(BM_BulletContactPairTest);

} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_PollEnvironment", "BM_BulletContactPairTest"}});
}
