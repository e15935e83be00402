#pragma once
#include "Base/Matrix.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NPlatform
{
struct SAnimSkeleton;
class CAnimPose;
} // namespace NPlatform

namespace NAnimationSystem
{
// One skeleton: the first of a file, with its reference pose and the keys
// that tracks and callers find bones by.
class ISkeleton : public IResource
{
public:
    ISkeleton();
    ~ISkeleton() override;

    // False, with a diagnostic, for a file without a skeleton or a damaged
    // one; the object is then left empty.
    bool Load(NLibrary::CStream& stream);

    // The first bone whose name hash is the name's; -1 when none.
    int FindBoneIndex(std::string_view name) const;
    size_t GetBoneCount() const { return m_boneNameHashes.size(); }

    const std::shared_ptr<const NPlatform::SAnimSkeleton>& GetSkeleton() const { return m_skeleton; }
    NPlatform::CAnimPose& GetReferencePose() { return *m_referencePose; }
    const std::vector<uint32_t>& GetBoneNameHashes() const { return m_boneNameHashes; }
    // HashLittle of each bone's name followed by "_AnimationTrack".
    const std::vector<uint32_t>& GetBoneTrackHashes() const { return m_boneTrackHashes; }
    // The inverse of each bone's model-space reference transform.
    const std::vector<CMatrix4f>& GetInverseBindMatrices() const { return m_inverseBindMatrices; }

private:
    std::shared_ptr<const NPlatform::SAnimSkeleton> m_skeleton;
    std::unique_ptr<NPlatform::CAnimPose> m_referencePose;
    std::vector<uint32_t> m_boneNameHashes;
    std::vector<uint32_t> m_boneTrackHashes;
    std::vector<CMatrix4f> m_inverseBindMatrices;
};
} // namespace NAnimationSystem
