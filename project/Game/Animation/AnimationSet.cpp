/*
 * Holds the tables that say which animation a state plays and how one animation passes into
 * another, and answers look-ups in them. Load parses a binary property file and hands its
 * AnimationSet object to CAnimationSetReader, which fills one table per list key. The look-ups
 * then work on the filled tables: a state gives an animation id, a modifier may swap it, and pair
 * tables or the track entries give times and modes. A look-up that finds nothing returns a
 * fallback value or null instead of failing.
 */
#include "Game/Animation/AnimationSet.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationSetManager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace NAnimationSystem
{
namespace
{
using CAnimationSetFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

constexpr size_t kMaxSubFiles = 32;
// Play modes from this value up are replaced by 1 in ReadSetTrack: 6 is kept, 7 becomes 1.
// Negative values pass unchanged.
constexpr int32_t kPlayModeLimit = 7;
constexpr int32_t kNoAdditive = -1;

uint32_t AnimationSetKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// "anim_file %d" and "additive_file %d" for 0..31, made once.
struct SSubFileKeys
{
    std::array<uint32_t, kMaxSubFiles> animFile{};
    std::array<uint32_t, kMaxSubFiles> additiveFile{};
};

const SSubFileKeys& SubFileKeys()
{
    static const SSubFileKeys keys = [] {
        SSubFileKeys made;
        char text[32];
        for (size_t i = 0; i < kMaxSubFiles; ++i)
        {
            std::snprintf(text, sizeof(text), "anim_file %zu", i);
            made.animFile[i] = AnimationSetKey(text);
            std::snprintf(text, sizeof(text), "additive_file %zu", i);
            made.additiveFile[i] = AnimationSetKey(text);
        }
        return made;
    }();
    return keys;
}

std::string SetEntryText(const CPropertyContainer& object, const char* key)
{
    std::string text;
    object.GetString(AnimationSetKey(key), text);
    return text;
}

// The items of a list key in file order; nothing when the key holds no list.
template <class TVisit> void ForEachSetItem(const CPropertyContainer& root, const char* key, TVisit visit)
{
    const uint32_t listKey = AnimationSetKey(key);
    if (!root.HasChild(listKey))
        return;
    const CPropertyContainer& list = root.GetChild(listKey);
    for (auto item = list.FirstChild(); item != list.End(); item = list.NextChild(item))
        visit(list.ChildAt(item));
}

// The order matters: from comes first and to second, because the pair look-ups build their keys as
// {from, to}.
CAnimationSet::AnimationPair SetPairOf(const CPropertyContainer& object)
{
    return {AnimationIdString(SetEntryText(object, "from_anim_id")),
            AnimationIdString(SetEntryText(object, "to_anim_id"))};
}

// A single anim_file wins, and SubFiles is then not looked at.
void ReadSetFiles(const CPropertyContainer& entry, CAnimationTrack& track)
{
    std::string file;
    if (entry.GetString(AnimationSetKey("anim_file"), file))
    {
        track.files.push_back(file);
        return;
    }
    const uint32_t subFilesKey = AnimationSetKey("SubFiles");
    if (!entry.HasChild(subFilesKey))
        return;
    const CPropertyContainer& subFiles = entry.GetChild(subFilesKey);
    // The entry count says how many numbered keys to try, at most 32: three entries try anim_file
    // 0 to 2, forty stop at 31. A number without a text leaves an empty name, so position i in
    // this list stays sub-file i.
    const size_t count = std::min(subFiles.GetEntryCount(), kMaxSubFiles);
    for (size_t i = 0; i < count; ++i)
    {
        std::string name;
        subFiles.GetString(SubFileKeys().animFile[i], name);
        track.files.push_back(name);
    }
}

// A single additive key wins here too, even when it holds -1 and so adds nothing. In the numbered
// form missing keys and -1 are dropped, so positions close up: 4, -1, 7 is stored as 4, 7.
void ReadSetAdditives(const CPropertyContainer& entry, CAnimationTrack& track)
{
    int32_t index = 0;
    if (entry.GetInt(AnimationSetKey("additive"), index))
    {
        if (index != kNoAdditive)
            track.additiveIndices.push_back(index);
        return;
    }
    const uint32_t additiveKey = AnimationSetKey("AdditiveFiles");
    if (!entry.HasChild(additiveKey))
        return;
    const CPropertyContainer& additive = entry.GetChild(additiveKey);
    const size_t count = std::min(additive.GetEntryCount(), kMaxSubFiles);
    for (size_t i = 0; i < count; ++i)
        if (additive.GetInt(SubFileKeys().additiveFile[i], index) && index != kNoAdditive)
            track.additiveIndices.push_back(index);
}

// The getters' results are not checked here, so a field with a missing key counts on the value
// CAnimationTrack starts with.
CAnimationTrack ReadSetTrack(const CPropertyContainer& entry)
{
    CAnimationTrack track;
    track.animationId = AnimationIdString(SetEntryText(entry, "animation_id"));
    ReadSetFiles(entry, track);
    entry.GetString(AnimationSetKey("script_file"), track.scriptFile);
    entry.GetString(AnimationSetKey("track_events_file"), track.trackEventsFile);
    entry.GetInt(AnimationSetKey("play_mode"), track.playMode);
    if (track.playMode >= kPlayModeLimit)
        track.playMode = 1;
    entry.GetFloat(AnimationSetKey("transition_to_time"), track.transitionToTime);
    // This time is read only when the key holds a plain value. GetTransitionTime takes a negative
    // from-time as not given and turns to the target's time.
    if (entry.GetEntryKind(AnimationSetKey("transition_from_time")) == CPropertyContainer::kEntryValue)
        entry.GetFloat(AnimationSetKey("transition_from_time"), track.transitionFromTime);
    entry.GetFloat(AnimationSetKey("early_finish_time"), track.earlyFinishTime);
    entry.GetInt(AnimationSetKey("transition_mode"), track.transitionMode);
    entry.GetFloat(AnimationSetKey("playback_speed"), track.playbackSpeed);
    ReadSetAdditives(entry, track);
    entry.GetFloat(AnimationSetKey("script_blend_speed"), track.scriptBlendSpeed);
    return track;
}
} // namespace

// Fills a set's tables from the "AnimationSet" object of a file.
class CAnimationSetReader
{
public:
    // The lists do not depend on each other, and a missing one leaves its table as it was. Where
    // insert_or_assign is used, a later item with the same key replaces the earlier one.
    static void Read(const CPropertyContainer& root, CAnimationSet& set)
    {
        ForEachSetItem(root, "AnimFiles", [&set](const CPropertyContainer& entry) {
            CAnimationTrack track = ReadSetTrack(entry);
            // The id is copied before the track is moved from; a reference to track.animationId as
            // the key could be emptied by that move.
            const AnimationIdString id = track.animationId;
            set.m_animations.insert_or_assign(id, std::move(track));
        });
        ForEachSetItem(root, "StateToAnimation", [&set](const CPropertyContainer& item) {
            set.m_stateToAnimation.insert_or_assign(StateIdString(SetEntryText(item, "state_id")),
                                                    AnimationIdString(SetEntryText(item, "animation_id")));
        });
        ForEachSetItem(root, "ModifierTable", [&set](const CPropertyContainer& item) {
            // There is one table per modifier, so two items with the same modifier merge, and for
            // an equal from id the later pair wins.
            auto& table = set.m_modifiers[ModifierIdString(SetEntryText(item, "modifier"))];
            for (auto child = item.FirstChild(); child != item.End(); child = item.NextChild(child))
            {
                const CAnimationSet::AnimationPair pair = SetPairOf(item.ChildAt(child));
                table.insert_or_assign(pair.first, pair.second);
            }
        });
        ForEachSetItem(root, "AnimationVariations", [&set](const CPropertyContainer& item) {
            // Targets are appended: repeated items for one animation extend its list. An item
            // without ToAnims still creates an empty list, so GetVariations then returns a pointer
            // and not null.
            auto& variations = set.m_variations[AnimationIdString(SetEntryText(item, "from_anim_id"))];
            ForEachTarget(item, variations);
        });
        ForEachSetItem(root, "TransitionModes", [&set](const CPropertyContainer& item) {
            int32_t mode = 0;
            item.GetInt(AnimationSetKey("mode"), mode);
            set.m_transitionModes.insert_or_assign(SetPairOf(item), mode);
        });
        ForEachSetItem(root, "VariedAnimationStartVariations", [&set](const CPropertyContainer& item) {
            int32_t index = 0;
            item.GetInt(AnimationSetKey("start_variation_index"), index);
            set.m_startVariations.insert_or_assign(AnimationIdString(SetEntryText(item, "base_anim_id")),
                                                   index);
        });
        ForEachSetItem(root, "TransitionTimes", [&set](const CPropertyContainer& item) {
            float time = 0.0f;
            item.GetFloat(AnimationSetKey("time"), time);
            set.m_transitionTimes.insert_or_assign(SetPairOf(item), time);
        });
        ForEachSetItem(root, "CustomPlayTimeSupport", [&set](const CPropertyContainer& item) {
            int32_t enabled = 0;
            item.GetInt(AnimationSetKey("enabled"), enabled);
            set.m_customPlayTime.insert_or_assign(AnimationIdString(SetEntryText(item, "anim_id")),
                                                  enabled != 0);
        });
        ForEachSetItem(root, "CustomReferenceFrameTranslationBlendModes",
                       [&set](const CPropertyContainer& item) {
                           int32_t mode = 0;
                           item.GetInt(AnimationSetKey("mode"), mode);
                           set.m_referenceFrameBlendModes.insert_or_assign(SetPairOf(item), mode);
                       });
    }

private:
    // "ToAnims": a list of texts in file order.
    static void ForEachTarget(const CPropertyContainer& item, std::vector<AnimationIdString>& out)
    {
        const uint32_t key = AnimationSetKey("ToAnims");
        if (!item.HasChild(key))
            return;
        const CPropertyContainer& list = item.GetChild(key);
        // The targets are plain values and not child objects, hence this walk over values instead
        // of children. Duplicates are kept.
        for (auto value = list.FirstValue(); value != list.End(); value = list.NextValue(value))
        {
            std::string text;
            list.ValueAt(value).GetString(text);
            out.emplace_back(text);
        }
    }
};

// The call builds the shared key table with the first set, so later reads find it ready.
CAnimationSet::CAnimationSet() { SubFileKeys(); }
CAnimationSet::~CAnimationSet() = default;

std::shared_ptr<IResource> CAnimationSet::CreateResource(const std::string& name, const void* data,
                                                         uint32_t size)
{
    PROFILE_SCOPE("CAnimationSet::CreateResource", "ANIMATION");
    CAnimationSetManager* manager = CAnimationSetManager::GetInstance();
    if (!manager)
        return {};
    NLibrary::CRamStream stream(data, data ? size : 0, name);
    return manager->LoadAnimationSet(name, stream);
}

bool CAnimationSet::Load(NLibrary::CStream& stream)
{
    CPropertyContainer root;
    CAnimationSetFile file;
    // The tables are filled from whatever was read, even when the file proved damaged; the return
    // value speaks for the file alone. An intact file without an AnimationSet object is logged,
    // adds nothing and still returns true.
    const bool intact = file.LoadBinary(stream, root);
    const uint32_t setKey = AnimationSetKey("AnimationSet");
    if (root.HasChild(setKey))
        CAnimationSetReader::Read(std::as_const(root).GetChild(setKey), *this);
    else
        DebugPrintf("CAnimationSet: %s holds no AnimationSet\n", stream.GetName().c_str());
    return intact;
}

// A file shared by several tracks is listed once, at the place where it first came up. Each file
// is compared with the list so far, so the cost climbs with its length.
std::vector<std::string> CAnimationSet::GetAnimationFiles() const
{
    std::vector<std::string> files;
    for (const auto& [id, track] : m_animations)
        for (const std::string& file : track.files)
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
    return files;
}

const CAnimationTrack* CAnimationSet::FindAnimationEntry(const AnimationIdString& animation) const
{
    const auto found = m_animations.find(animation);
    return found == m_animations.end() ? nullptr : &found->second;
}

// The message is skipped only when the id is 0 and the text is empty; a named animation without an
// entry is logged on each call.
const CAnimationTrack* CAnimationSet::FindReported(const AnimationIdString& animation) const
{
    // No name: a state without an animation, nothing to look up.
    if (animation.GetId() == 0 && animation.c_str()[0] == '\0')
        return nullptr;
    const CAnimationTrack* entry = FindAnimationEntry(animation);
    if (!entry)
        DebugPrintf("Failed to find an animation with id: %d and name %s\n", animation.GetId(),
                    animation.c_str());
    return entry;
}

AnimationIdString CAnimationSet::GetAnimationForState(const StateIdString& state) const
{
    const auto found = m_stateToAnimation.find(state);
    return found == m_stateToAnimation.end() ? AnimationIdString() : found->second;
}

// The swap is made once and not followed further: if the table maps walk to limp and limp to
// crawl, walk gives limp. With an unknown modifier, or an animation its table does not list, the
// animation comes back unchanged.
AnimationIdString CAnimationSet::GetModifiedAnimation(const ModifierIdString& modifier,
                                                      const AnimationIdString& animation) const
{
    const auto table = m_modifiers.find(modifier);
    if (table == m_modifiers.end())
        return animation;
    const auto found = table->second.find(animation);
    return found == table->second.end() ? animation : found->second;
}

const std::vector<AnimationIdString>* CAnimationSet::GetVariations(const AnimationIdString& animation) const
{
    const auto found = m_variations.find(animation);
    return found == m_variations.end() ? nullptr : &found->second;
}

int32_t CAnimationSet::GetStartVariationIndex(const AnimationIdString& animation) const
{
    const auto found = m_startVariations.find(animation);
    return found == m_startVariations.end() ? -1 : found->second;
}

float CAnimationSet::GetTransitionTime(const AnimationIdString& from, const AnimationIdString& to,
                                       bool useFromTime) const
{
    const auto pair = m_transitionTimes.find({from, to});
    if (pair != m_transitionTimes.end())
        return pair->second;
    if (useFromTime)
    {
        const float fromTime = GetTransitionFromTime(from);
        if (fromTime >= 0.0f)
            return fromTime;
    }
    return GetTransitionToTime(to);
}

// A mode recorded for the pair is returned as it stands. Otherwise the modes of the two tracks are
// reduced to 0 or 1: a from mode of 2 gives 1, even when the to mode is 0.
int32_t CAnimationSet::GetTransitionMode(const AnimationIdString& from, const AnimationIdString& to) const
{
    const auto pair = m_transitionModes.find({from, to});
    if (pair != m_transitionModes.end())
        return pair->second;
    if (GetTransitionModeOf(from) != 0)
        return 1;
    return GetTransitionModeOf(to) != 0 ? 1 : 0;
}

// Without an entry for the pair the answer is 2, the same value a new IAnimationInstance starts
// with.
int32_t CAnimationSet::GetReferenceFrameBlendMode(const AnimationIdString& from,
                                                  const AnimationIdString& to) const
{
    const auto pair = m_referenceFrameBlendModes.find({from, to});
    return pair == m_referenceFrameBlendModes.end() ? 2 : pair->second;
}

bool CAnimationSet::HasCustomPlayTime(const AnimationIdString& animation) const
{
    const auto found = m_customPlayTime.find(animation);
    return found != m_customPlayTime.end() && found->second;
}

float CAnimationSet::GetPlaybackSpeed(const AnimationIdString& animation) const
{
    const CAnimationTrack* entry = FindReported(animation);
    return entry ? entry->playbackSpeed : 0.0f;
}

bool CAnimationSet::IsVariationPlayMode(const AnimationIdString& animation) const
{
    const CAnimationTrack* entry = FindReported(animation);
    return entry && (entry->playMode == 3 || entry->playMode == 6);
}

// The fallback has to be negative: 0 would pass the test in GetTransitionTime and hide the
// to-time.
float CAnimationSet::GetTransitionFromTime(const AnimationIdString& animation) const
{
    const CAnimationTrack* entry = FindReported(animation);
    return entry ? entry->transitionFromTime : -1.0f;
}

float CAnimationSet::GetTransitionToTime(const AnimationIdString& animation) const
{
    const CAnimationTrack* entry = FindReported(animation);
    return entry ? entry->transitionToTime : 0.0f;
}

// An animation without an entry counts as 0, which leaves the choice in GetTransitionMode to the
// other animation of the pair.
int32_t CAnimationSet::GetTransitionModeOf(const AnimationIdString& animation) const
{
    const CAnimationTrack* entry = FindReported(animation);
    return entry ? entry->transitionMode : 0;
}
} // namespace NAnimationSystem
