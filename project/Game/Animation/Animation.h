#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NPlatform
{
struct SAnimClip;
struct SAnimBinding;
} // namespace NPlatform

namespace NAnimationSystem
{
// One clip: the first animation of a file and the first binding.
class IAnimation : public IResource
{
public:
    // False, with a diagnostic, for a file without an animation or a binding,
    // or a damaged one; the object is then left empty.
    bool Load(NLibrary::CStream& stream);

    // The resource factory's entry for streamed animations.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    uint32_t GetByteSize() const { return m_byteSize; }
    const NPlatform::SAnimClip& GetClip() const { return *m_animation; }
    const std::shared_ptr<const NPlatform::SAnimBinding>& GetBinding() const { return m_binding; }
    // HashLittle of each track's annotation name; 0 for a track without one.
    const std::vector<uint32_t>& GetTrackNameHashes() const { return m_trackNameHashes; }
    float GetDuration() const;
    uint32_t GetTrackCount() const;

private:
    uint32_t m_byteSize = 0;
    std::shared_ptr<const NPlatform::SAnimClip> m_animation;
    std::shared_ptr<const NPlatform::SAnimBinding> m_binding;
    std::vector<uint32_t> m_trackNameHashes;
};
} // namespace NAnimationSystem
