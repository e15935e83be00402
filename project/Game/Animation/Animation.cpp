/*
 * Turns an animation file into a shared clip object. CreateResource hands the bytes to the
 * animation manager, while Load parses a stream and keeps the first clip and binding with hashes
 * of the track names; the duration and track count are 0 until a clip is there.
 */
#include "Game/Animation/Animation.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationStreamReader.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationFile.h"

namespace NAnimationSystem
{
// Members are written only once the file has parsed and both lists hold something, so a failed
// load changes none of them.
bool IAnimation::Load(NLibrary::CStream& stream)
{
    NPlatform::SAnimContainer container;
    size_t consumed = 0;
    if (!ReadAnimationFile(stream, "IAnimation", container, consumed))
        return false;
    if (container.animations.empty() || container.bindings.empty())
    {
        DebugPrintf("IAnimation: %s holds no animation or no binding\n", stream.GetName().c_str());
        return false;
    }
    m_byteSize = static_cast<uint32_t>(consumed);
    m_animation = container.animations.front();
    m_binding = container.bindings.front();
    m_trackNameHashes.clear();
    // An empty name still gets an entry, 0, so that the hashes stay in step with the names: a
    // second of three left empty still gives three entries.
    for (const std::string& annotation : m_animation->annotationNames)
        m_trackNameHashes.push_back(annotation.empty() ? 0u
                                                       : HashLittle(annotation.data(), annotation.size(), 0));
    return true;
}

std::shared_ptr<IResource> IAnimation::CreateResource(const std::string& name, const void* data,
                                                      uint32_t size)
{
    PROFILE_SCOPE("IAnimation::CreateResource", "ANIMATION");
    IAnimationManager* manager = IAnimationManager::GetInstance();
    if (!manager)
    {
        DebugPrintf("IAnimation::CreateResource: no animation manager for %s\n", name.c_str());
        return {};
    }
    return manager->GetAnimationFromStream(name, data, size);
}

float IAnimation::GetDuration() const { return m_animation ? m_animation->duration : 0.0f; }

uint32_t IAnimation::GetTrackCount() const { return m_animation ? m_animation->trackCount : 0; }
} // namespace NAnimationSystem
