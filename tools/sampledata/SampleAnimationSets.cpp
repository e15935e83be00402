/*
 * Builds the animation set files, each of which lists clips and maps state names to clip ids.
 * WriteSampleAnimationSets first has the shared state-clip table checked, then WriteSetFile runs a
 * fill function on a fresh tree and saves it. The player and deer fill functions add hand-written
 * clips, skip states that the table covers, and finish with AddTableStates; the other five sets
 * take their clips and states from the table alone. AppendItem gives list entries their order, and
 * a set's path doubles as its name in the table.
 */
#include "SampleAnimationSets.h"
#include "SampleAnimationScripts.h"
#include "SampleStateClips.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
using CSetFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t SetFileKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// List items sit under their positions so that readers see file order.
CPropertyContainer& AppendItem(CPropertyContainer& owner, const char* list)
{
    // The list is made on first use and found again afterwards, so callers can append to several
    // lists in turn without setting them up.
    const uint32_t key = SetFileKey(list);
    CPropertyContainer& items = owner.GetEntryKind(key) == CPropertyContainer::kEntryChild
                                    ? owner.GetChild(key)
                                    : owner.CreateChild(key);
    // The count before the insertion is the new key: items get 0, 1, 2 and so on. This holds as
    // long as nothing is removed from the list.
    return items.CreateChild(static_cast<uint32_t>(items.GetEntryCount()));
}

// Tells the hand-written fill functions that the table already maps this state, so that they leave
// it out and it is not mapped twice.
bool IsTableState(const char* set, const std::string& state)
{
    for (const NSampleData::SStateClips& entry : NSampleData::GetSampleStateClips())
        if (std::string(entry.set) == set && entry.state == state)
            return true;
    return false;
}

// The footsteps of the clips the blends play first.
const char* TrackEventsOf(const std::string& animation)
{
    // The set files name tracks with backslashes and the ending .event_track, while
    // WriteSampleAnimationScripts writes them as .event_trackb. Keep the rest of the path in step
    // with the constants used there.
    if (animation == "stand_nav")
        return "Animations\\Player\\walk.event_track";
    if (animation == "ub_reload")
        return "Animations\\Player\\reload_wieldpose.event_track";
    if (animation == "ub_aim_reload")
        return "Animations\\Player\\reload_aimpose.event_track";
    if (animation == "ub_use")
        return "Animations\\Player\\use_item.event_track";
    if (animation == "deer_walk_blend" || animation == "deer_turn" || animation == "deer_walk")
        return "Animations\\Deer\\deer_walk.event_track";
    if (animation == "deer_trot_blend" || animation == "deer_run_blend" || animation == "deer_start_run" ||
        animation == "deer_charge")
        return "Animations\\Deer\\deer_run.event_track";
    if (animation == "bird_take_off" || animation == "bird_flush")
        return "Animations\\Bird\\bird_take_off.event_track";
    return nullptr;
}

std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The table's states of the set: each animation id once (its clip list as
// sub-files when it has more than one), then each state's mapping.
void AddTableStates(CPropertyContainer& set, const char* setFile)
{
    // Remembers just the ids added in this call. Ids that a fill function wrote by hand are not
    // known here, so a table row for the same set must not reuse one, or the clip would be listed
    // twice.
    std::vector<std::string> written;
    for (const NSampleData::SStateClips& entry : NSampleData::GetSampleStateClips())
    {
        if (std::string(entry.set) != setFile)
            continue;
        // The first row with an animation decides its files, play mode and script. Later rows with
        // the same id add just their state mapping, so differing clip data in them has no effect.
        if (std::find(written.begin(), written.end(), entry.animation) == written.end())
        {
            written.emplace_back(entry.animation);
            CPropertyContainer& item = AppendItem(set, "AnimFiles");
            item.SetString(SetFileKey("animation_id"), entry.animation);
            if (entry.files.size() == 1)
                item.SetString(SetFileKey("anim_file"), entry.files.front().c_str());
            else
            {
                // Two files become the keys "anim_file 0" and "anim_file 1" under SubFiles. An
                // empty list also comes this way and leaves SubFiles without entries.
                CPropertyContainer& parts = item.CreateChild(SetFileKey("SubFiles"));
                for (size_t i = 0; i < entry.files.size(); ++i)
                    parts.SetString(SetFileKey(("anim_file " + std::to_string(i)).c_str()),
                                    entry.files[i].c_str());
            }
            item.SetInt(SetFileKey("play_mode"), entry.playMode);
            if (entry.playMode == 2)
                item.SetInt(SetFileKey("transition_mode"), 1);
            if (entry.scriptFile)
                item.SetString(SetFileKey("script_file"), Backslashed(entry.scriptFile).c_str());
            if (const char* events = TrackEventsOf(entry.animation))
                item.SetString(SetFileKey("track_events_file"), events);
        }
        // Outside the check above: each matching row gets its mapping, even when its clip was
        // listed before.
        CPropertyContainer& state = AppendItem(set, "StateToAnimation");
        state.SetString(SetFileKey("state_id"), entry.state);
        state.SetString(SetFileKey("animation_id"), entry.animation);
    }
}

struct SSampleEntry
{
    const char* state; // null: reached through a modifier or a variation only
    const char* animation;
    const char* file;
    int playMode;
};

// Writes the hand-made clips and their states, then the fidget, the tired modifier, the idle
// variation and the walk-to-idle time, and last the table's states. Modifier, variation and time
// refer to clips by animation_id, so renaming a clip means changing them too.
void FillPlayerSet(CPropertyContainer& set)
{
    set.SetInt(SetFileKey("Version"), 1);
    // Play mode 0 stands still, 1 loops: the stances and the walk loop, so
    // that they advance and the walk's root motion comes through. Getting
    // down and up plays once (2), so that its state waits for the clip's end.
    const SSampleEntry entries[] = {
        {"S_STAND_IDLE", "idle", "Animations\\Player\\idle.ban", 1},
        {"S_STAND_NAVIGATION", "walk", "Animations\\Player\\walk.ban", 1},
        {nullptr, "run", "Animations\\Player\\run.ban", 1},
        {"S_CROUCH_IDLE", "crouch_idle", "Animations\\Player\\crouch_idle.ban", 1},
        {"S_PRONE_IDLE", "prone_idle", "Animations\\Player\\prone_idle.ban", 1},
        {"S_STAND_TO_CROUCH", "stand_to_crouch", "Animations\\Player\\stand_to_crouch.ban", 2},
        {"S_CROUCH_TO_STAND", "crouch_to_stand", "Animations\\Player\\crouch_to_stand.ban", 2},
        {"S_CROUCH_TO_PRONE", "crouch_to_prone", "Animations\\Player\\crouch_to_prone.ban", 1},
        {"S_PRONE_TO_CROUCH", "prone_to_crouch", "Animations\\Player\\prone_to_crouch.ban", 1},
        {"UB_S_STAND_WIELD", "ub_wield_rifle", "Animations\\Player\\ub_wield_rifle.ban", 1},
    };
    for (const SSampleEntry& entry : entries)
    {
        // The clip is listed before its state is considered, so a skipped state still leaves the
        // clip available by id; run, which has no state, is such a clip.
        CPropertyContainer& item = AppendItem(set, "AnimFiles");
        item.SetString(SetFileKey("animation_id"), entry.animation);
        item.SetString(SetFileKey("anim_file"), entry.file);
        item.SetInt(SetFileKey("play_mode"), entry.playMode);
        if (std::string(entry.animation) == "walk")
            item.SetString(SetFileKey("track_events_file"), "Animations\\Player\\walk.event_track");
        // A breath half-way through getting down or up.
        if (std::string(entry.animation) == "stand_to_crouch" || std::string(entry.animation) == "crouch_to_stand")
            item.SetString(SetFileKey("track_events_file"), "Animations\\Player\\stance.event_track");
        // The null test must come first, since IsTableState makes a std::string from the pointer
        // and that is undefined for null. States with a SampleStateClass or a table row get no
        // mapping from this loop.
        if (!entry.state || NSampleData::SampleStateClass(NSampleData::kPlayerAnimationSet, entry.state) ||
            IsTableState(NSampleData::kPlayerAnimationSet, entry.state))
            continue;
        CPropertyContainer& state = AppendItem(set, "StateToAnimation");
        state.SetString(SetFileKey("state_id"), entry.state);
        state.SetString(SetFileKey("animation_id"), entry.animation);
    }
    // The idle's fidget: one clip in two parts, the second additive.
    CPropertyContainer& fidget = AppendItem(set, "AnimFiles");
    fidget.SetString(SetFileKey("animation_id"), "idle_fidget");
    CPropertyContainer& parts = fidget.CreateChild(SetFileKey("SubFiles"));
    parts.SetString(SetFileKey("anim_file 0"), "Animations\\Player\\idle.ban");
    parts.SetString(SetFileKey("anim_file 1"), "Animations\\Player\\use_item.ban");
    // The value is the position of the additive part in SubFiles: 1 stands for "anim_file 1",
    // which is use_item.ban.
    fidget.CreateChild(SetFileKey("AdditiveFiles")).SetInt(SetFileKey("additive_file 0"), 1);
    fidget.SetInt(SetFileKey("play_mode"), 3);
    // The idle's start variation: the forearm's relation runs over it as
    // over the idle itself.
    fidget.SetString(SetFileKey("script_file"), Backslashed(NSampleData::kPlayerRelationScript).c_str());

    CPropertyContainer& tired = AppendItem(set, "ModifierTable");
    tired.SetString(SetFileKey("modifier"), "M_TIRED");
    CPropertyContainer& slower = tired.CreateChild(SetFileKey("walk_instead_of_run"));
    slower.SetString(SetFileKey("from_anim_id"), "run");
    slower.SetString(SetFileKey("to_anim_id"), "walk");

    CPropertyContainer& variation = AppendItem(set, "AnimationVariations");
    variation.SetString(SetFileKey("from_anim_id"), "idle");
    variation.CreateChild(SetFileKey("ToAnims")).SetString(0u, "idle_fidget");

    CPropertyContainer& time = AppendItem(set, "TransitionTimes");
    time.SetString(SetFileKey("from_anim_id"), "walk");
    time.SetString(SetFileKey("to_anim_id"), "idle");
    time.SetFloat(SetFileKey("time"), 0.3f);
    AddTableStates(set, NSampleData::kPlayerAnimationSet);
}

// The sets that hold only what the table gives.
void FillTableSet(CPropertyContainer& set, const char* setFile)
{
    set.SetInt(SetFileKey("Version"), 1);
    AddTableStates(set, setFile);
}

// The deer's states of the sample deer machine: idle, walk, run, call and
// death clips; the poses that end play once.
void FillDeerSet(CPropertyContainer& set)
{
    set.SetInt(SetFileKey("Version"), 1);
    struct SClip
    {
        const char* animation;
        const char* file;
        int playMode;
    };
    // Play mode 1 loops, 2 plays once and holds the last pose.
    const SClip clips[] = {
        {"deer_idle", "Animations\\Deer\\deer_idle.ban", 1},
        {"deer_walk", "Animations\\Deer\\deer_walk.ban", 1},
        {"deer_run", "Animations\\Deer\\deer_run.ban", 1},
        {"deer_die", "Animations\\Deer\\deer_die.ban", 2},
        {"deer_call", "Animations\\Deer\\deer_call.ban", 2},
        {"deer_once", "Animations\\Deer\\deer_idle.ban", 2},
    };
    // deer_once is the idle file under a second id, with play mode 2 in place of 1, so S_GET_UP
    // comes to an end while the idle itself loops.
    for (const SClip& clip : clips)
    {
        CPropertyContainer& item = AppendItem(set, "AnimFiles");
        item.SetString(SetFileKey("animation_id"), clip.animation);
        item.SetString(SetFileKey("anim_file"), clip.file);
        item.SetInt(SetFileKey("play_mode"), clip.playMode);
        // A clip played once starts at its beginning, not in step with the last.
        if (clip.playMode == 2)
            item.SetInt(SetFileKey("transition_mode"), 1);
        // The hooves' steps, heard through the character sound module, and
        // the call's voice.
        if (std::string(clip.animation) == "deer_walk" || std::string(clip.animation) == "deer_run" ||
            std::string(clip.animation) == "deer_call")
            item.SetString(SetFileKey("track_events_file"),
                           ("Animations\\Deer\\" + std::string(clip.animation) + ".event_track").c_str());
    }
    // Each id on the right has to be one of the clips above. Several states may share a clip:
    // S_STD_IDLE, S_IDLE_EAT and S_LOOK_AT lead to deer_idle.
    const std::pair<const char*, const char*> states[] = {
        {"S_STD_IDLE", "deer_idle"},
        {"S_IDLE_EAT", "deer_idle"},
        {"S_LOOK_AT", "deer_idle"},
        {"S_CALL", "deer_call"},
        {"S_NAVIGATE", "deer_walk"},
        {"S_NAVIGATE_TROT", "deer_run"},
        {"S_NAVIGATE_RUN", "deer_run"},
        {"S_CHARGE", "deer_run"},
        {"S_LAY_DOWN", "deer_die"},
        {"S_LYING_DOWN_AWAKE", "deer_die"},
        {"S_LYING_DOWN_SLEEPING", "deer_die"},
        {"S_GET_UP", "deer_once"},
        {"S_DIE_LEFT", "deer_die"},
        {"S_DIE_RIGHT", "deer_die"},
        {"S_DIE_RUNNING", "deer_die"},
        {"S_DIE_LYING_DOWN", "deer_die"},
        {"S_DEAD", "deer_die"},
    };
    for (const auto& [state, animation] : states)
    {
        // A table row takes the place of the pair here; the clip stays listed even if no state
        // uses it any more.
        if (IsTableState(NSampleData::kDeerAnimationSet, state))
            continue;
        CPropertyContainer& entry = AppendItem(set, "StateToAnimation");
        entry.SetString(SetFileKey("state_id"), state);
        entry.SetString(SetFileKey("animation_id"), animation);
    }
    AddTableStates(set, NSampleData::kDeerAnimationSet);
}

// Has fill build the set under an AnimationSet node, then saves the whole tree to folder/relative.
// On failure error gets the full path; on success it is not touched.
bool WriteSetFile(const std::string& folder, const char* relative,
                  const std::function<void(CPropertyContainer&)>& fill, std::string& error)
{
    CPropertyContainer root;
    fill(root.CreateChild(SetFileKey("AnimationSet")));
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CSetFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace

namespace NSampleData
{
bool WriteSampleAnimationSets(const std::string& folder, std::string& error)
{
    // The check runs before the first write, so a rejected table leaves the set files on disk as
    // they were.
    if (!CheckStateClips(GetSampleStateClips(), error))
        return false;
    // The fill parameter of WriteSetFile takes just the container, so a lambda binds the set name
    // in. It captures the pointer and not the text, so the name must outlive the call.
    const auto table = [](const char* setFile) {
        return [setFile](CPropertyContainer& set) { FillTableSet(set, setFile); };
    };
    // The table sets give their path twice, once as the file to write and once as the name to look
    // up in the table, and the two must match. The chain stops at the first failure; sets written
    // before it remain.
    return WriteSetFile(folder, kPlayerAnimationSet, &FillPlayerSet, error) &&
           WriteSetFile(folder, kDeerAnimationSet, &FillDeerSet, error) &&
           WriteSetFile(folder, kPlayerUpperAnimationSet, table(kPlayerUpperAnimationSet), error) &&
           WriteSetFile(folder, kRifleAnimationSet, table(kRifleAnimationSet), error) &&
           WriteSetFile(folder, kBirdAnimationSet, table(kBirdAnimationSet), error) &&
           WriteSetFile(folder, kCoyoteAnimationSet, table(kCoyoteAnimationSet), error) &&
           WriteSetFile(folder, kCallerAnimationSet, table(kCallerAnimationSet), error);
}
} // namespace NSampleData
