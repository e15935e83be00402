#pragma once
// Hand-made antler data: settings files as containers, skeletons and merge
// models in memory, and instances the test can count.
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/SkinnedMergeModel.h"
#include "platform/Animation/Skeleton.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NAntlerTest
{
inline uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// A chain of bones along -x, 0.1 apart, named as given.
inline std::shared_ptr<const NPlatform::SAnimSkeleton> Chain(const std::vector<std::string>& names,
                                                            std::vector<int16_t> parents = {})
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    for (size_t i = 0; i < names.size(); ++i)
    {
        skeleton->boneNames.push_back(names[i]);
        // Without a parent list each bone follows the one before it, and bone 0 gets -1, the mark
        // of a root. A list that is given needs an entry for each name, as it is indexed without a
        // check.
        skeleton->parents.push_back(parents.empty() ? int16_t(int(i) - 1) : parents[i]);
        NPlatform::SQsTransform t;
        // The offset is relative to the parent, so bones that share a parent also share a
        // position.
        t.translation = {i ? -0.1f : 0.0f, 0.0f, 0.0f};
        skeleton->referencePose.push_back(t);
    }
    return skeleton;
}

// "bind_pose" entries for a skeleton's bones; parents from the skeleton.
inline void AddBindPose(CPropertyContainer& root, const NPlatform::SAnimSkeleton& skeleton)
{
    CPropertyContainer& bind = root.CreateChild(Key("bind_pose"));
    for (size_t i = 0; i < skeleton.GetBoneCount(); ++i)
    {
        // Keys run from 1 while bone indices run from 0, so child 3 holds bone 2. Tests that alter
        // a single entry rely on this.
        CPropertyContainer& entry = bind.CreateChild(uint32_t(i + 1));
        entry.SetInt(Key("bone_index"), int32_t(i));
        entry.SetInt(Key("parent_index"), skeleton.parents[i]);
        entry.SetString(Key("name"), skeleton.boneNames[i].c_str());
        const NPlatform::SAnimVec3& t = skeleton.referencePose[i].translation;
        entry.SetVec3(Key("translation"), CVector3f(t.x, t.y, t.z));
        // Zero rotation and unit scale leave the translations as the whole bind pose, which keeps
        // expected matrices easy to work out by hand.
        entry.SetVec3(Key("rotation"), CVector3f());
        entry.SetVec3(Key("scaling"), CVector3f(1.0f, 1.0f, 1.0f));
    }
}

// A merge model of `vertices` vertices, each fully on bone 0, in triangles.
inline std::unique_ptr<NGraphicsEngine::CSkinnedMergeModelResource> Model(uint32_t vertices,
                                                                         std::vector<uint32_t> attach = {})
{
    auto model = std::make_unique<NGraphicsEngine::CSkinnedMergeModelResource>();
    NGraphicsEngine::SSkinnedMergePiece& piece = model->pieces.emplace_back();
    piece.vertexCount = vertices;
    // Ten floats a vertex here and eight words a vertex in the second stream. The zeros also serve
    // as the bone indices, which puts each vertex on bone 0.
    piece.streamA.assign(size_t(vertices) * 10, 0.0f);
    piece.streamB.assign(size_t(vertices) * 8, 0u);
    const float one = 1.0f;
    for (uint32_t v = 0; v < vertices; ++v)
    {
        // Spreads the vertices along -x, 0.01 apart, so vertex 20 lies at -0.2.
        piece.streamA[size_t(v) * 10] = -0.01f * float(v);
        // The stream holds integers, so the weight of 1.0 is stored by its bits; a plain
        // assignment would convert it to the integer 1.
        std::memcpy(&piece.streamB[size_t(v) * 8], &one, sizeof(one));
    }
    // Stops after ten triangles, whose highest index is 29, so the indices fit in 16 bits even for
    // a model with too many vertices. Fewer than three vertices give no triangle.
    for (uint32_t v = 0; v + 2 < vertices && v < 30; v += 3)
        piece.indices.insert(piece.indices.end(), {uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
    piece.indexCount = uint32_t(piece.indices.size());
    for (uint32_t vertex : attach)
        model->listA.push_back({"attach", vertex});
    // Fixed bounds and radius, not worked out from the vertices, so a test can expect exact grown
    // values at any vertex count.
    std::fill(model->boundsMin, model->boundsMin + 3, -1.0f);
    std::fill(model->boundsMax, model->boundsMax + 3, 1.0f);
    model->value = 1.5f;
    return model;
}

// Serves whatever the test has put in the maps, and reports a missing name by false or null. Keep
// it alive longer than the code that uses it, since it owns the models and instances it hands out.
class CFakeAntlerResources final : public IAntlerResources
{
public:
    bool LoadSettings(const std::string& relative, CPropertyContainer& root, std::string& fullPath) override
    {
        // Filled in before the lookup, so the caller can name the path in its error even when the
        // file is missing.
        fullPath = "/data/" + relative;
        const auto found = settings.find(relative);
        if (found == settings.end())
            return false;
        root.Assign(found->second);
        return true;
    }
    std::shared_ptr<const NPlatform::SAnimSkeleton> GetSkeleton(const std::string& path) override
    {
        const auto found = skeletons.find(path);
        return found == skeletons.end() ? nullptr : found->second;
    }
    const NGraphicsEngine::CSkinnedMergeModelResource* FindModel(const std::string& name) override
    {
        const auto found = models.find(name);
        return found == models.end() ? nullptr : found->second.get();
    }
    SGameModelInstance* CreateInstance(const SAntlerMesh& mesh, std::shared_ptr<NModelSystem::CMeshModel>&) override
    {
        // Keeps a copy of the mesh, so it can be inspected after the caller's own is gone. The
        // mesh model argument is left untouched.
        built.push_back(mesh);
        instances.push_back(std::make_unique<SGameModelInstance>());
        return instances.back().get();
    }
    // Notes the release without destroying the instance, which lives as long as this object.
    void ReleaseInstance(SGameModelInstance* instance) override { released.push_back(instance); }

    std::map<std::string, CPropertyContainer> settings;
    std::map<std::string, std::shared_ptr<const NPlatform::SAnimSkeleton>> skeletons;
    std::map<std::string, std::unique_ptr<NGraphicsEngine::CSkinnedMergeModelResource>> models;
    std::vector<SAntlerMesh> built;
    std::vector<std::unique_ptr<SGameModelInstance>> instances;
    std::vector<SGameModelInstance*> released;
};
} // namespace NAntlerTest
