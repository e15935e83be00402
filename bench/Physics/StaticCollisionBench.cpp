// Composing 500 placed objects into one tree body against a Bullet compound
// built straight from the same boxes; rebuilding from a stored tree; a
// morph impact's refit against building the mesh anew. Ratios at the end.
#include "Base/Stream.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxInstanceComposer.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr int kInstances = 500;

// The benchmarks that need a system share this one, built on the first call and kept until exit.
// Each call also makes it the current instance again.
CPhysicsSystem& BenchSystem()
{
    static CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    return system;
}

// A grid of 25 columns, 4 apart, with the translation in the fourth matrix row: object 27 lands at
// (8, 0, 4). Boxes with half extents of 1 therefore stand 2 apart and do not touch.
CMatrix4f PlacedAt(int i)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(float(i % 25) * 4.0f, 0.0f, float(i / 25) * 4.0f));
    return m;
}

// The prototype stays live while the returned wrapper does.
CPfxInstance RegisterRock(CPhysicsSystem& system)
{
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({1, 1, 1}), 0.0f, {},
                                                NPlatform::EMotionType::Fixed);
    auto instance = MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
    // The name and the size 64 are the same as in every record RockBlock writes; keep the two
    // functions in step.
    instance->SetDataSize(64);
    return system.GetFactory().RegisterPfx("rock.pfx", instance);
}

std::vector<uint8_t> RockBlock()
{
    std::vector<SPfxInstanceRecord> records;
    for (int i = 0; i < kInstances; ++i)
        records.push_back({"rock.pfx", PlacedAt(i), 64});
    return WritePfxInstanceBlock(1, CMatrix4f(), records);
}

void BM_BuildMoppRuntime(benchmark::State& state)
{
    CPhysicsSystem& system = BenchSystem();
    // Nothing reads this variable, but it has to stay in scope: it keeps the prototype alive while
    // the records naming it are composed.
    CPfxInstance live = RegisterRock(system);
    const std::vector<uint8_t> block = RockBlock();
    std::vector<std::shared_ptr<IPfxInstance>> list;
    for (auto _ : state)
    {
        // Reading the block is part of the timed work here and in BM_BuildFromMopp. The two loops
        // differ in their last call alone, so their difference is the cost of building the tree
        // against reusing one.
        NLibrary::CRamStream stream(block.data(), block.size());
        CPfxInstanceComposer composer;
        CPfxInstanceComposer::BuildupFromFormat(list, composer, stream);
        benchmark::DoNotOptimize(CPfxInstanceComposer::BuildMoppRuntime(composer));
    }
}
BENCHMARK(BM_BuildMoppRuntime);

void BM_BuildFromMopp(benchmark::State& state)
{
    CPhysicsSystem& system = BenchSystem();
    CPfxInstance live = RegisterRock(system);
    const std::vector<uint8_t> block = RockBlock();
    std::vector<std::shared_ptr<IPfxInstance>> list;
    std::shared_ptr<const CPfxTreeCode> code;
    {
        NLibrary::CRamStream stream(block.data(), block.size());
        CPfxInstanceComposer composer;
        CPfxInstanceComposer::BuildupFromFormat(list, composer, stream);
        // The tree is built once outside the timed loop. The composer ends with this block, while
        // the shared pointer in code carries the built tree on to the loop below.
        CPfxMoppComposer* mopp = composer.GetMoppComposer();
        CPfxInstanceComposer::BuildMoppRuntime(composer);
        code = mopp->GetBuiltCode();
    }
    const CPfxMoppCode stored(code, nullptr);
    for (auto _ : state)
    {
        NLibrary::CRamStream stream(block.data(), block.size());
        CPfxInstanceComposer composer;
        CPfxInstanceComposer::BuildupFromFormat(list, composer, stream);
        benchmark::DoNotOptimize(CPfxInstanceComposer::BuildFromMopp(composer, stored));
    }
}
BENCHMARK(BM_BuildFromMopp);

// The reference: the same 500 boxes straight into a Bullet compound with its tree and a fixed body.
void BM_BulletCompoundDirect(benchmark::State& state)
{
    btBoxShape box(btVector3(1, 1, 1));
    for (auto _ : state)
    {
        // The first argument turns on the compound's dynamic bounding box tree, the second
        // reserves room for the children. The compound does not own its child shapes, so one box
        // can serve all 500.
        btCompoundShape compound(true, kInstances);
        for (int i = 0; i < kInstances; ++i)
        {
            const CMatrix4f m = PlacedAt(i);
            compound.addChildShape(
                btTransform(btQuaternion::getIdentity(), btVector3(m.m[3][0], m.m[3][1], m.m[3][2])), &box);
        }
        // Mass 0 makes the body static. It is declared after the compound it points to, so it is
        // destroyed first; both destructions fall inside the timed iteration.
        btRigidBody body(0.0f, nullptr, &compound);
        benchmark::DoNotOptimize(body.getCollisionShape());
    }
}
BENCHMARK(BM_BulletCompoundDirect);

// Makes a flat square grid whose morph targets lie 1 below the vertices, with all morph values at
// 0. Side 32 gives 33 * 33 = 1089 vertices and 32 * 32 * 2 = 2048 triangles. Vertices, targets and
// morph values are parallel arrays and must grow together.
SPfxShapeRecord GridMorph(int side)
{
    SPfxShapeRecord record;
    record.kind = EPfxShapeKind::MorphMesh;
    for (int z = 0; z <= side; ++z)
        for (int x = 0; x <= side; ++x)
        {
            record.vertices.push_back({float(x), 0.0f, float(z)});
            record.targets.push_back({float(x), -1.0f, float(z)});
            record.morphValues.push_back(0.0f);
        }
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
        {
            // A row holds side + 1 vertices, so c lies directly across from a in the next row. For
            // side 32 the first cell has a = 0, b = 1, c = 33, d = 34 and yields triangles (0, 1,
            // 33) and (1, 34, 33), with one material entry for each.
            const uint32_t a = uint32_t(z * (side + 1) + x), b = a + 1, c = a + uint32_t(side + 1), d = c + 1;
            record.indices.insert(record.indices.end(), {a, b, c, b, d, c});
            record.materials.insert(record.materials.end(), {0u, 0u});
        }
    return record;
}

void BM_MorphImpactRefit(benchmark::State& state)
{
    std::shared_ptr<NPlatform::CPhysicsShape> shape =
        hkStorageMorphMeshShape::CreateFromRecord(GridMorph(32));
    hkStorageMorphMeshShape& mesh = *hkStorageMorphMeshShape::FromShape(shape.get());
    // Triangle 1000 is the first one of cell 500, at column 20 of row 15. The iterations keep
    // working on the same mesh, so each impact starts from the values left by the one before.
    for (auto _ : state)
        ApplyMorphImpact({16.0f, 0.0f, 16.0f}, mesh, mesh.MakeKey(0, 1000), 0.01f, 2.0f);
}
BENCHMARK(BM_MorphImpactRefit);

void BM_MorphImpactRebuild(benchmark::State& state)
{
    const SPfxShapeRecord record = GridMorph(32);
    std::shared_ptr<NPlatform::CPhysicsShape> shape = hkStorageMorphMeshShape::CreateFromRecord(record);
    hkStorageMorphMeshShape& mesh = *hkStorageMorphMeshShape::FromShape(shape.get());
    for (auto _ : state)
    {
        // The values change the same way; the mesh and its tree are made anew.
        int subpart = 0;
        uint32_t indices[3];
        mesh.GetTriangleIndices(mesh.MakeKey(0, 1000), subpart, indices);
        // Starting from 0 a value goes 0.01, 0.015, 0.0175 and approaches 0.02, so it stays
        // bounded over any number of iterations.
        for (uint32_t v : indices)
            mesh.SetMorphValue(0, v, mesh.GetMorphValue(0, v) * 0.5f + 0.01f);
        // Three values changed at most, yet all 1089 vertices are gathered, since a new mesh needs
        // the full array. Indices and materials come unchanged from the record because morphing
        // moves vertices without altering the triangles.
        std::vector<NPlatform::SPhysicsVector> vertices;
        for (int v = 0; v < mesh.GetSubpart(0).numVertices; ++v)
            vertices.push_back(mesh.GetMorphedVertex(0, uint32_t(v), true));
        benchmark::DoNotOptimize(
            NPlatform::CPhysicsShape::CreateTriangleMesh(vertices, record.indices, record.materials));
    }
}
BENCHMARK(BM_MorphImpactRebuild);

} // namespace

int main(int argc, char** argv)
{
    // Each pair names a benchmark and the reference it is set against. The strings must equal the
    // registered names, so renaming a benchmark function means changing them here too.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_BuildMoppRuntime", "BM_BulletCompoundDirect"},
                                  {"BM_BuildFromMopp", "BM_BulletCompoundDirect"},
                                  {"BM_MorphImpactRefit", "BM_MorphImpactRebuild"}});
}
