/*
 * Reads a skeleton from an animation file stream and derives the per-bone data that others look
 * up: name hashes, track hashes and inverse reference matrices. These arrays are all indexed by
 * bone, so an index from FindBoneIndex fits each of them. Load has to succeed before the reference
 * pose is used, because the pose is only created there.
 */
#include "Game/Animation/Skeleton.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationStreamReader.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

#include <string>

namespace NAnimationSystem
{
ISkeleton::ISkeleton() = default;
// Defined here because deleting the pose through its unique_ptr needs the full CAnimPose, which
// the header only declares.
ISkeleton::~ISkeleton() = default;

bool ISkeleton::Load(NLibrary::CStream& stream)
{
    NPlatform::SAnimContainer container;
    size_t consumed = 0;
    if (!ReadAnimationFile(stream, "ISkeleton", container, consumed))
        return false;
    if (container.skeletons.empty())
    {
        DebugPrintf("ISkeleton: %s holds no skeleton\n", stream.GetName().c_str());
        return false;
    }
    m_skeleton = container.skeletons.front();
    m_boneNameHashes.clear();
    m_boneTrackHashes.clear();
    for (const std::string& bone : m_skeleton->boneNames)
    {
        m_boneNameHashes.push_back(HashLittle(bone.data(), bone.size(), 0));
        const std::string track = bone + "_AnimationTrack";
        m_boneTrackHashes.push_back(HashLittle(track.data(), track.size(), 0));
    }
    m_referencePose = std::make_unique<NPlatform::CAnimPose>(m_skeleton);
    m_inverseBindMatrices.resize(m_skeleton->GetBoneCount());
    for (size_t bone = 0; bone < m_skeleton->GetBoneCount(); ++bone)
        NPlatform::GetInverseMatrix(m_referencePose->GetBoneModel(bone), m_inverseBindMatrices[bone].m);
    return true;
}

int ISkeleton::FindBoneIndex(std::string_view name) const
{
    // Has to use the same hash and seed as Load; the names themselves are never compared.
    const uint32_t hash = HashLittle(name.data(), name.size(), 0);
    for (size_t bone = 0; bone < m_boneNameHashes.size(); ++bone)
        if (m_boneNameHashes[bone] == hash)
            return static_cast<int>(bone);
    return -1;
}
} // namespace NAnimationSystem
