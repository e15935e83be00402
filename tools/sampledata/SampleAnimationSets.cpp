#include "SampleAnimationSets.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
using CSetFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t SetFileKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// List items sit under their positions so that readers see file order.
CPropertyContainer& AppendItem(CPropertyContainer& owner, const char* list)
{
    const uint32_t key = SetFileKey(list);
    CPropertyContainer& items = owner.GetEntryKind(key) == CPropertyContainer::kEntryChild
                                    ? owner.GetChild(key)
                                    : owner.CreateChild(key);
    return items.CreateChild(static_cast<uint32_t>(items.GetEntryCount()));
}

struct SSampleEntry
{
    const char* state; // null: reached through a modifier or a variation only
    const char* animation;
    const char* file;
    int playMode;
};

void FillPlayerSet(CPropertyContainer& set)
{
    set.SetInt(SetFileKey("Version"), 1);
    const SSampleEntry entries[] = {
        {"S_STAND_IDLE", "idle", "Animations\\Player\\idle.ban", 0},
        {"S_STAND_NAVIGATION", "walk", "Animations\\Player\\walk.ban", 0},
        {nullptr, "run", "Animations\\Player\\run.ban", 0},
        {"S_CROUCH_IDLE", "crouch_idle", "Animations\\Player\\crouch_idle.ban", 0},
        {"S_PRONE_IDLE", "prone_idle", "Animations\\Player\\prone_idle.ban", 0},
        {"S_STAND_TO_CROUCH", "stand_to_crouch", "Animations\\Player\\stand_to_crouch.ban", 1},
        {"S_CROUCH_TO_STAND", "crouch_to_stand", "Animations\\Player\\crouch_to_stand.ban", 1},
        {"S_CROUCH_TO_PRONE", "crouch_to_prone", "Animations\\Player\\crouch_to_prone.ban", 1},
        {"S_PRONE_TO_CROUCH", "prone_to_crouch", "Animations\\Player\\prone_to_crouch.ban", 1},
        {"UB_S_STAND_WIELD", "ub_wield_rifle", "Animations\\Player\\ub_wield_rifle.ban", 0},
    };
    for (const SSampleEntry& entry : entries)
    {
        CPropertyContainer& item = AppendItem(set, "AnimFiles");
        item.SetString(SetFileKey("animation_id"), entry.animation);
        item.SetString(SetFileKey("anim_file"), entry.file);
        item.SetInt(SetFileKey("play_mode"), entry.playMode);
        if (std::string(entry.animation) == "walk")
            item.SetString(SetFileKey("track_events_file"), "Animations\\Player\\walk.event_track");
        if (!entry.state)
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
    fidget.CreateChild(SetFileKey("AdditiveFiles")).SetInt(SetFileKey("additive_file 0"), 1);
    fidget.SetInt(SetFileKey("play_mode"), 3);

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
}
} // namespace

namespace NSampleData
{
bool WriteSampleAnimationSets(const std::string& folder, std::string& error)
{
    CPropertyContainer root;
    FillPlayerSet(root.CreateChild(SetFileKey("AnimationSet")));
    const std::filesystem::path path = std::filesystem::path(folder) / kPlayerAnimationSet;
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
} // namespace NSampleData
