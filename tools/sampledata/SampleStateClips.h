#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Which clips the sample machines' blending states play: the state's class
// (written into its machine) and its animation list (written into its set).
// The game's state classes need lists of exact lengths; the writers refuse a
// list its class cannot play.
namespace NSampleData
{
inline constexpr const char* kPlayerUpperAnimationSet = "Animations/Player/player_upper.asb";
inline constexpr const char* kRifleAnimationSet = "Animations/Rifle/rifle.asb";
inline constexpr const char* kBirdAnimationSet = "Animations/Bird/bird.asb";
inline constexpr const char* kRifleStateMachine = "Animations/Rifle/rifle.afsm";
inline constexpr const char* kBirdStateMachine = "Animations/Bird/bird.afsm";
inline constexpr const char* kRifleSkeleton = "Characters/Rifle/rifle.skel";
// The coyote's set and machine, on its own skeleton.
inline constexpr const char* kCoyoteAnimationSet = "Animations/Coyote/coyote.asb";
inline constexpr const char* kCoyoteStateMachine = "Animations/Coyote/coyote.afsm";
inline constexpr const char* kCoyoteSkeleton = "Characters/Coyote/coyote.skel";
inline constexpr const char* kCallerAnimationSet = "Animations/Caller/caller.asb";
inline constexpr const char* kCallerStateMachine = "Animations/Caller/caller.afsm";

struct SStateClips
{
    const char* set;       // the set file, relative to the data folder
    const char* state;
    const char* className; // null: the plain animation state
    const char* animation; // the set's animation id; states may share one
    std::vector<std::string> files;
    int playMode;          // 1 loops, 2 plays once and holds
    const char* scriptFile = nullptr;
};
const std::vector<SStateClips>& GetSampleStateClips();

// Whether a state of the class plays a list of count animations; classes
// that need no particular length take any.
bool ClipCountFits(const std::string& className, size_t count);
// False, with the reason, when an entry's list does not fit its class.
bool CheckStateClips(const std::vector<SStateClips>& clips, std::string& error);
// The class the table gives the state of a set; null when it gives none.
const char* SampleStateClass(const char* set, const std::string& state);
} // namespace NSampleData
