// One projectile's placement on the sample deer's skin, as a bullet or an
// arrow makes it once per animal hit: the frame into the struck bone's
// space, the nearest of the body's vertices, and the skinning back to the
// world.
#include "AnimalSkinTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_DeerSkinPlacement(benchmark::State& state)
{
    const NAnimalSkinTest::SSkinMeshCopy mesh;
    std::vector<NGraphicsEngine::SBoneMatrix> palette(NAnimalSkinTest::kPaletteBones,
                                                      NAnimalSkinTest::ToPaletteEntry(CMatrix4f()));
    palette[NAnimalSkinTest::kTrunkBone] =
        NAnimalSkinTest::ToPaletteEntry(NAnimalSkinTest::TurnAboutY(0.3f, CVector3f(0.1f, 0.2f, 0.0f)));
    NAnimalSkin::SStruckSkin skin;
    skin.pose.palette = palette.data();
    skin.pose.boneCount = int32_t(palette.size());
    skin.pose.world.SetTranslation(CVector3f(10.0f, 200.0f, -5.0f));
    skin.bone = NAnimalSkinTest::kTrunkBone;
    skin.meshes.push_back(mesh.View());
    CMatrix4f frame;
    frame.SetTranslation(CVector3f(10.25f, 201.2f, -5.1f));
    for (auto _ : state)
    {
        NAnimalSkin::SSkinPlacement placement;
        CMatrix4f skinned;
        NAnimalSkin::PlaceOnSkin(skin, frame, placement);
        NAnimalSkin::SkinToWorld(skin.pose, placement.vertex.bones, placement.vertex.weights, skinned);
        benchmark::DoNotOptimize(skinned);
    }
    state.counters["vertices"] = double(mesh.count);
}
BENCHMARK(BM_DeerSkinPlacement)->Unit(benchmark::kMicrosecond);
} // namespace
