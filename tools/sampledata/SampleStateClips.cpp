/*
 * Holds the table that ties the states of the sample's animation sets to the clips they play, and
 * checks clip lists against the lengths the state classes need. GetSampleStateClips builds the
 * table on first use and hands out the same one afterwards, and SampleStateClass searches it for a
 * state's class. CheckStateClips takes a list of such rows and passes those with a class through
 * ClipCountFits, which knows the lengths. Building the table does not check it, so a caller that
 * wants the check has to pass the table to CheckStateClips itself.
 */
#include "SampleStateClips.h"

#include "SampleAnimationScripts.h"
#include "SampleAnimationSets.h"

#include <map>

namespace NSampleData
{
namespace
{
// Fills a blend's list when the sample has a single clip for several of its places. The class
// still needs its full number of entries, so the same path is listed again: Repeat(walk, 10)
// satisfies the ten of CAimNavigationState.
std::vector<std::string> Repeat(const std::string& file, size_t count)
{
    return std::vector<std::string>(count, file);
}

// Builds the path from the bare clip name, so "idle" becomes Animations\Player\idle.ban. The
// separators are backslashes, as in the paths written out in the table; the two helpers below do
// the same for their own folders.
std::string PlayerClip(const char* name) { return std::string("Animations\\Player\\") + name + ".ban"; }
std::string DeerClip(const char* name) { return std::string("Animations\\Deer\\") + name + ".ban"; }
std::string CoyoteClip(const char* name) { return std::string("Animations\\Coyote\\") + name + ".ban"; }

// Lengths the classes need: one value, or at least the value (negative).
const std::map<std::string, int>& RequiredCounts()
{
    // Built once, at the first call. CFallState with 4 takes exactly four clips, while
    // CReloadState with -1 takes one or more. CQuadrupedNavigationState is absent because it
    // accepts two different lengths, which a single number cannot express; ClipCountFits handles
    // it before looking here.
    static const std::map<std::string, int> counts = {
        {"CBasicNavigationState", 6},     {"CFPSNavigationState", 5},
        {"CAIBasicNavigationState", 2},   {"CAimNavigationState", 10},
        {"CStrafeRotationState", 2},      {"CLandBirdNavigationState", 3},
        {"CLandBirdFlyingNavigationState", 3}, {"CStartBlendState", 6},
        {"CStopBlendState", 2},           {"CTurnBlendState", -1},
        {"CRotateBlendState", 2},         {"CLoopState", 1},
        {"CSetStartTimeState", -1},       {"CContinueVelocityState", -1},
        {"CFallState", 4},                {"CJumpToFallTransitionState", 4},
        {"CQuadrupedWoundedState", 5},    {"CReloadState", -1},
        {"CWeaponReloadState", 1},
    };
    return counts;
}
} // namespace

// Tells whether a state class can play a list of count clips. Only the length is judged: clips in
// the wrong order, or paths to files that do not exist, pass.
bool ClipCountFits(const std::string& className, size_t count)
{
    // The quadruped blend takes its three turning clips, or those and five
    // wound clips.
    if (className == "CQuadrupedNavigationState")
        return count == 3 || count == 8;
    // A class without an entry accepts any length, even an empty list. CRuleState and
    // CPoseMatchingState, for example, pass this way, so a new class with a fixed length is
    // checked only once it has its row in RequiredCounts.
    const auto found = RequiredCounts().find(className);
    if (found == RequiredCounts().end())
        return true;
    // A negative entry is turned into a minimum: -1 becomes count >= 1. A positive entry must
    // match exactly, so a list of 5 fails for CBasicNavigationState, which needs 6.
    return found->second < 0 ? count >= size_t(-found->second) : count == size_t(found->second);
}

// Checks the rows in order and stops at the first that does not fit, so error describes one row
// even when several are wrong. It returns true for an empty list, and error is then left
// untouched.
bool CheckStateClips(const std::vector<SStateClips>& clips, std::string& error)
{
    // Rows with a null class are skipped: no class means no required length, and the null must not
    // reach the std::string parameter of ClipCountFits.
    for (const SStateClips& entry : clips)
        if (entry.className && !ClipCountFits(entry.className, entry.files.size()))
        {
            // The message names the set, the state, the class and the length found, which is
            // enough to locate the row. The expected length is not part of it and has to be looked
            // up in RequiredCounts or ClipCountFits.
            error = std::string(entry.set) + ": state " + entry.state + " of class " + entry.className +
                    " cannot play a list of " + std::to_string(entry.files.size()) + " animations";
            return false;
        }
    return true;
}

// Returns the shared table. The reference stays valid until the program ends, and since the table
// is const, callers that want to change rows have to copy it first.
const std::vector<SStateClips>& GetSampleStateClips()
{
    // The lambda runs once, at the first call, and C++ makes other threads wait until it is done.
    // Its locals exist only to shorten the rows; the clip paths are copied into the table, so
    // nothing refers to the local strings afterwards.
    static const std::vector<SStateClips> clips = [] {
        const std::string idle = PlayerClip("idle");
        const std::string walk = PlayerClip("walk");
        const std::string crouchWalk = PlayerClip("crouch_walk");
        const std::string crawl = PlayerClip("prone_crawl");
        // Four clips, the number that both CFallState and CJumpToFallTransitionState require. Both
        // states use this one list, so a change here alters the fall and the transition into it
        // together.
        const std::vector<std::string> fall = {PlayerClip("jump"), PlayerClip("fall_loop"),
                                               PlayerClip("lean_left"), PlayerClip("lean_right")};
        const std::string wield = PlayerClip("ub_wield_rifle");
        const std::string aim = PlayerClip("ub_aim_rifle");
        const std::string deerWalk = DeerClip("deer_walk");
        const std::string deerRun = DeerClip("deer_run");
        const std::string deerIdle = DeerClip("deer_idle");
        const std::string deerWounded = DeerClip("deer_wounded");
        // Three turning clips followed by five wound clips make 8, the longer of the two lengths
        // that CQuadrupedNavigationState accepts. The wound clips come last; leaving out even one
        // would give 7, which ClipCountFits refuses.
        std::vector<std::string> runWithWounds = Repeat(deerRun, 3);
        for (size_t i = 0; i < 5; ++i)
            runWithWounds.push_back(deerWounded);
        const char* player = kPlayerAnimationSet;
        const char* upper = kPlayerUpperAnimationSet;
        const char* deer = kDeerAnimationSet;
        const char* coyote = kCoyoteAnimationSet;
        const std::string coyoteIdle = CoyoteClip("coyote_idle");
        const std::string coyoteWalk = CoyoteClip("coyote_walk");
        const std::string coyoteRun = CoyoteClip("coyote_run");
        // One clip serves the coyote's three ways of dying and its dead state, so those four rows
        // change together.
        const std::string coyoteDie = CoyoteClip("coyote_die");
        // Each row gives the set, the state, its class or null, a name, the clip list, a number
        // and, in some rows, a script. A set and state should appear together only once, because
        // SampleStateClass returns the first match and a second row would stay hidden from it.
        // Rows that share a name, such as the two with "crouch_nav", also share their clip list
        // and number; keep them alike when editing one. The order of the clips differs by class:
        // the idle comes first for CFPSNavigationState but second for CBasicNavigationState.
        return std::vector<SStateClips>{
            // The player on foot: the idle (with the forearm's relation), the
            // walk blended over the movement input, turning on the spot,
            // walking while aiming, the crouched and prone blends.
            {player, "S_STAND_IDLE", "CRuleState", "idle", {idle}, 1, kPlayerRelationScript},
            {player, "S_STAND_NAVIGATION", "CFPSNavigationState", "stand_nav", {idle, walk, walk, walk, walk}, 1},
            {player, "S_STAND_TURN", "CStrafeRotationState", "stand_turn", {walk, idle}, 1},
            {player, "S_STAND_AIM_NAVIGATION", "CAimNavigationState", "stand_aim_nav", Repeat(walk, 10), 1},
            {player, "S_STAND_SPRINT", nullptr, "run", {PlayerClip("run")}, 1},
            {player, "S_STAND_LOOK_DOWN", nullptr, "idle", {idle}, 1},
            {player, "S_CROUCH_START_NAVIGATION", "CStartBlendState", "crouch_nav",
             {crouchWalk, PlayerClip("crouch_idle"), crouchWalk, crouchWalk, crouchWalk, crouchWalk}, 1},
            {player, "S_CROUCH_NAVIGATION", "CBasicNavigationState", "crouch_nav",
             {crouchWalk, PlayerClip("crouch_idle"), crouchWalk, crouchWalk, crouchWalk, crouchWalk}, 1},
            {player, "S_CROUCH_STOP_NAVIGATION", "CStopBlendState", "crouch_stop",
             {crouchWalk, PlayerClip("crouch_idle")}, 1},
            {player, "S_PRONE_NAVIGATION", "CBasicNavigationState", "prone_nav",
             {crawl, PlayerClip("prone_idle"), crawl, crawl, crawl, crawl}, 1},
            // Between stances the pose nearest the body's wins.
            {player, "S_PRONE_TO_CROUCH", "CPoseMatchingState", "prone_to_crouch_match",
             {PlayerClip("prone_to_crouch"), PlayerClip("crouch_idle")}, 2},
            // The jump, the fall and the landings.
            {player, "S_JUMP", "CJumpControllerState", "jump", {PlayerClip("jump")}, 2},
            {player, "S_JUMP_TO_FALL", "CJumpToFallTransitionState", "fall", fall, 1},
            {player, "S_FALL", "CFallState", "fall", fall, 1},
            {player, "S_LAND", "CVelocityControlledState", "land", {PlayerClip("land")}, 2},
            {player, "S_LAND_HARD", nullptr, "land", {PlayerClip("land")}, 2},
            {player, "S_STUMBLE", nullptr, "land", {PlayerClip("land")}, 2},
            // The arms with the rifle: wielded (in step with the legs while
            // walking), raised to aim (with the head's aim), reloading.
            {upper, "UB_S_WIELDPOSE_STAND_IDLE", nullptr, "ub_wield", {wield}, 1},
            {upper, "UB_S_WIELDPOSE_STAND_NAVIGATION", "CBasicNavigationWieldState", "ub_wield_nav",
             Repeat(wield, 5), 1},
            {upper, "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", nullptr, "ub_aim", {aim}, 1, kPlayerAimScript},
            {upper, "UB_S_AIMPOSE_STAND_IDLE", nullptr, "ub_aim", {aim}, 1, kPlayerAimScript},
            {upper, "UB_S_AIMPOSE_STAND_SHOOT", nullptr, "ub_aim", {aim}, 1, kPlayerAimScript},
            {upper, "UB_S_AIMPOSE_STAND_CALL", nullptr, "ub_aim", {aim}, 1, kPlayerAimScript},
            {upper, "UB_S_AIMPOSE_STAND_COCKING", nullptr, "ub_aim", {aim}, 1, kPlayerAimScript},
            {upper, "UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", nullptr, "ub_wield", {wield}, 1},
            {upper, "UB_S_WIELDPOSE_STAND_RELOAD", "CReloadState", "ub_reload", {PlayerClip("reload")}, 2},
            {upper, "UB_S_WIELDPOSE_STAND_USE", nullptr, "ub_use", {PlayerClip("use_item")}, 2},
            {upper, "UB_S_AIMPOSE_STAND_RELOAD", "CReloadState", "ub_aim_reload", {PlayerClip("reload")}, 2},
            // The deer: walk, trot and run blend their turning clips (the run
            // also its wound clips); into and out of the run; turning and
            // looking about; grazing; a hit deer's limp.
            {deer, "S_STD_IDLE", "CRuleState", "deer_idle", {deerIdle}, 1},
            {deer, "S_NAVIGATE", "CQuadrupedNavigationState", "deer_walk_blend", Repeat(deerWalk, 3), 1},
            {deer, "S_NAVIGATE_TROT", "CQuadrupedNavigationState", "deer_trot_blend", Repeat(deerRun, 3), 1},
            {deer, "S_NAVIGATE_RUN", "CQuadrupedNavigationState", "deer_run_blend", runWithWounds, 1},
            {deer, "S_START_RUN", "CContinueVelocityState", "deer_start_run", {deerRun}, 1},
            {deer, "S_STOP_RUN", "CVelocityTimeVariableState", "deer_stop_run", {deerWalk}, 1},
            {deer, "S_TURN", "CTurnBlendState", "deer_turn", {deerWalk, deerIdle}, 1},
            {deer, "S_WADE", nullptr, "deer_walk", {deerWalk}, 1},
            {deer, "S_LOOK_AT", "CRotateBlendState", "deer_look", {deerIdle, deerIdle}, 1},
            {deer, "S_IDLE_EAT_START", "CSetStartTimeState", "deer_graze", {DeerClip("deer_graze")}, 2},
            {deer, "S_IDLE_EAT", "CLoopState", "deer_graze", {DeerClip("deer_graze")}, 2},
            {deer, "S_CHARGE", "CAIBasicNavigationState", "deer_charge", {deerRun, deerWalk}, 1},
            {deer, "S_WOUNDED", "CQuadrupedWoundedState", "deer_wounded", Repeat(deerWounded, 5), 1},
            // The coyote: walk, trot and run blend their turning clips, the
            // charge its run and walk; it threatens crouched, lunges in a
            // bluff, turns on the spot, feeds, and dies once through.
            {coyote, "S_STD_IDLE", "CRuleState", "coyote_idle", {coyoteIdle}, 1},
            {coyote, "S_NAVIGATE", "CQuadrupedNavigationState", "coyote_walk_blend", Repeat(coyoteWalk, 3), 1},
            {coyote, "S_NAVIGATE_TROT", "CQuadrupedNavigationState", "coyote_trot_blend", Repeat(coyoteRun, 3), 1},
            {coyote, "S_NAVIGATE_RUN", "CQuadrupedNavigationState", "coyote_run_blend", Repeat(coyoteRun, 3), 1},
            {coyote, "S_START_RUN", "CContinueVelocityState", "coyote_start_run", {coyoteRun}, 1},
            {coyote, "S_CHARGE", "CAIBasicNavigationState", "coyote_charge", {coyoteRun, coyoteWalk}, 1},
            {coyote, "S_LOOK_AT", "CRotateBlendState", "coyote_look", {coyoteIdle, coyoteIdle}, 1},
            {coyote, "S_THREATENED", nullptr, "coyote_threaten", {CoyoteClip("coyote_threaten")}, 1},
            {coyote, "S_BLUFF_CHARGE", nullptr, "coyote_lunge", {CoyoteClip("coyote_lunge")}, 2},
            {coyote, "S_TURN_LEFT", nullptr, "coyote_turn_left", {CoyoteClip("coyote_turn_left")}, 1},
            {coyote, "S_TURN_RIGHT", nullptr, "coyote_turn_right", {CoyoteClip("coyote_turn_right")}, 1},
            {coyote, "S_IDLE_EAT", "CLoopState", "coyote_feed", {CoyoteClip("coyote_feed")}, 2},
            {coyote, "S_DIE_LEFT", nullptr, "coyote_die", {coyoteDie}, 2},
            {coyote, "S_DIE_RIGHT", nullptr, "coyote_die", {coyoteDie}, 2},
            {coyote, "S_DIE_RUNNING", nullptr, "coyote_die", {coyoteDie}, 2},
            {coyote, "S_DEAD", nullptr, "coyote_die", {coyoteDie}, 2},
            // The rifle's own reload loop.
            {kRifleAnimationSet, "S_WIELDPOSE_RELOAD", "CWeaponReloadState", "rifle_reload",
             {"Animations\\Rifle\\rifle_reload.ban"}, 2},
            {kRifleAnimationSet, "S_AIMPOSE_RELOAD", "CWeaponReloadState", "rifle_reload",
             {"Animations\\Rifle\\rifle_reload.ban"}, 2},
            // The ground bird walks and flies.
            {kBirdAnimationSet, "S_STD_IDLE", nullptr, "bird_walk", {"Animations\\Bird\\bird_walk.ban"}, 1},
            {kBirdAnimationSet, "S_NAVIGATE", "CLandBirdNavigationState", "bird_walk_blend",
             Repeat("Animations\\Bird\\bird_walk.ban", 3), 1},
            {kBirdAnimationSet, "S_NAVIGATE_FLY", "CLandBirdFlyingNavigationState", "bird_fly_blend",
             Repeat("Animations\\Bird\\bird_fly.ban", 3), 1},
            {kBirdAnimationSet, "S_FEATHERS", nullptr, "bird_walk", {"Animations\\Bird\\bird_walk.ban"}, 1},
            // It rises from a stand or a walk, or bursts from cover; glides
            // down to land; crouches in cover; falls dead and lies.
            {kBirdAnimationSet, "S_IDLE_START_FLY", nullptr, "bird_take_off", {"Animations\\Bird\\bird_take_off.ban"}, 2},
            {kBirdAnimationSet, "S_RUN_START_FLY", nullptr, "bird_take_off", {"Animations\\Bird\\bird_take_off.ban"}, 2},
            {kBirdAnimationSet, "S_FLUSH_LOOP", nullptr, "bird_flush", {"Animations\\Bird\\bird_take_off.ban"}, 1},
            {kBirdAnimationSet, "S_FLUSH_LOOP_TO_FLYING", nullptr, "bird_take_off", {"Animations\\Bird\\bird_take_off.ban"}, 2},
            {kBirdAnimationSet, "S_NAVIGATE_LANDING", nullptr, "bird_glide", {"Animations\\Bird\\bird_fly.ban"}, 1},
            {kBirdAnimationSet, "S_LAY_IDLE", nullptr, "bird_crouch", {"Animations\\Bird\\bird_crouch.ban"}, 1},
            {kBirdAnimationSet, "S_DIE_LEFT", nullptr, "bird_die", {"Animations\\Bird\\bird_die.ban"}, 2},
            {kBirdAnimationSet, "S_DIE_RIGHT", nullptr, "bird_die", {"Animations\\Bird\\bird_die.ban"}, 2},
            {kBirdAnimationSet, "S_DIE_SPINN", nullptr, "bird_die", {"Animations\\Bird\\bird_die.ban"}, 2},
            {kBirdAnimationSet, "S_REALLY_DEAD", nullptr, "bird_dead", {"Animations\\Bird\\bird_dead.ban"}, 2},
            // The deer caller in the hand: held still, raised, and its reed
            // shaken once by a call.
            {kCallerAnimationSet, "S_STAND_WIELD", nullptr, "caller_idle", {"Animations\\Caller\\caller_idle.ban"}, 1},
            {kCallerAnimationSet, "S_STAND_CALLREADY", nullptr, "caller_idle",
             {"Animations\\Caller\\caller_idle.ban"}, 1},
            {kCallerAnimationSet, "S_STAND_CALL", nullptr, "caller_call", {"Animations\\Caller\\caller_call.ban"}, 2},
        };
    }();
    return clips;
}

// Finds the class that the table gives a state within one set. The set is part of the search
// because state names recur: S_NAVIGATE is CQuadrupedNavigationState for the deer and
// CLandBirdNavigationState for the bird. The set must not be null, since it is compared as a
// string.
const char* SampleStateClass(const char* set, const std::string& state)
{
    // Compares the texts and not the pointers, so a set name from elsewhere matches as long as it
    // reads the same. The search is linear and makes a temporary string for each row it visits,
    // which suits a small table but not a call in a tight loop.
    for (const SStateClips& entry : GetSampleStateClips())
        if (std::string(entry.set) == set && entry.state == state)
            return entry.className;
    // Null has two meanings here: the state is not in the table, or its row names no class, as
    // with S_STAND_SPRINT. A caller that must tell them apart has to search the table itself.
    return nullptr;
}
} // namespace NSampleData
