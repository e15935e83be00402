#pragma once
// The sample deer's skinned body as its buffer copies hold it, and a deer
// that offers it on a palette the test poses, for the tests of what
// projectiles do on an animal's skin.
#include "Base/Matrix.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalSkin.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlockInstance.h"
#include "SkinnedWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace NAnimalSkinTest
{
// The deer skeleton's trunk bone, which the standing capsule stands for.
constexpr int32_t kTrunkBone = 2;
constexpr int32_t kPaletteBones = 12;

// Both streams of a skinned body in their 20-byte layouts, and its batches.
struct SSkinMeshCopy
{
    std::vector<uint8_t> skin;
    std::vector<uint8_t> normals;
    std::vector<NGraphicsEngine::CSkinBatch> batches;
    uint32_t count = 0;

    explicit SSkinMeshCopy(const NModelTool::SSkinnedBody& body = NModelTool::MakeDeerBody())
    {
        count = uint32_t(body.vertices.size());
        for (const NModelTool::SSkinnedVertex& vertex : body.vertices)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(vertex.position);
            skin.insert(skin.end(), p, p + 12);
            skin.insert(skin.end(), vertex.weights, vertex.weights + 4);
            skin.insert(skin.end(), vertex.bones, vertex.bones + 4);
            normals.insert(normals.end(), vertex.normal, vertex.normal + 4);
            normals.insert(normals.end(), 16, 0);
        }
        for (const NModelTool::SSkinBatchDesc& batch : body.batches)
            batches.emplace_back(batch.indexCount, batch.firstVertex, batch.bones);
    }
    NAnimalSkin::SSkinMesh View() const
    {
        NAnimalSkin::SSkinMesh mesh;
        mesh.vertices = skin.data();
        mesh.vertexStride = 20;
        mesh.normals = normals.data();
        mesh.normalStride = 20;
        mesh.vertexCount = count;
        mesh.batches = batches;
        return mesh;
    }
};

inline NGraphicsEngine::SBoneMatrix ToPaletteEntry(const CMatrix4f& m)
{
    NGraphicsEngine::SBoneMatrix entry;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            entry.m[column][row] = m.m[row][column];
    return entry;
}

inline CMatrix4f TurnAboutY(float angle, const CVector3f& translation)
{
    CMatrix4f m;
    m.SetRow(0, CVector3f(std::cos(angle), 0.0f, -std::sin(angle)), 0.0f);
    m.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
    m.SetRow(2, CVector3f(std::sin(angle), 0.0f, std::cos(angle)), 0.0f);
    m.SetTranslation(translation);
    return m;
}

// The population's view of a living body that does nothing.
class CIdleSkinCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return false; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
};

// A deer whose skin is the sample body on a posed palette: every bone at
// rest until the test moves one.
class CSkinnedDeer : public CAnimalCharacter
{
public:
    CSkinnedDeer() : palette(kPaletteBones, ToPaletteEntry(CMatrix4f())) {}

    bool GetSkinPose(NAnimalSkin::SSkinPose& out) const override
    {
        out.palette = palette.data();
        out.boneCount = int32_t(palette.size());
        out.world = world;
        return true;
    }
    bool GetStruckSkin(const SPfxRayResult&, NAnimalSkin::SStruckSkin& out) const override
    {
        out = NAnimalSkin::SStruckSkin();
        GetSkinPose(out.pose);
        out.bone = kTrunkBone;
        out.boneName = "Spine1";
        if (hasMesh)
            out.meshes.push_back(mesh.View());
        return true;
    }
    void PoseBone(int32_t bone, const CMatrix4f& m) { palette[size_t(bone)] = ToPaletteEntry(m); }
    // Where the sample body's vertex is drawn, and its normal there: each
    // sits wholly on the bone its first slot names.
    CVector3f DrawnVertex(uint32_t index, CVector3f& normal) const
    {
        float p[3];
        std::memcpy(p, mesh.skin.data() + size_t(index) * 20, 12);
        const uint8_t slot = mesh.skin[size_t(index) * 20 + 16];
        const int32_t bone = mesh.batches.front().bones[slot];
        const CMatrix4f skinned = NAnimalSkin::PaletteMatrix(palette[size_t(bone)]) * world;
        const uint8_t* n = mesh.normals.data() + size_t(index) * 20;
        normal = CVector3f::TransformNormal(
                     CVector3f(n[0] / 127.5f - 1.0f, n[1] / 127.5f - 1.0f, n[2] / 127.5f - 1.0f), skinned)
                     .Normalized();
        return CVector3f::TransformCoord(CVector3f(p[0], p[1], p[2]), skinned);
    }
    // The first vertex drawn within the distance of the point; -1 for none.
    int32_t FirstDrawnVertexAt(const CVector3f& point, float within, CVector3f& normal) const
    {
        for (uint32_t i = 0; i < mesh.count; ++i)
            if ((DrawnVertex(i, normal) - point).Length() <= within)
                return int32_t(i);
        return -1;
    }

    SSkinMeshCopy mesh;
    std::vector<NGraphicsEngine::SBoneMatrix> palette;
    CMatrix4f world;
    bool hasMesh = true;
};
} // namespace NAnimalSkinTest
