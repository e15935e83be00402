/*
 * Declares the accessors through which the animal AI reaches its shared names, all generated from
 * six list macros. A list takes a macro X and applies it to every entry; the header expands each
 * list once with a small declaring helper, then undefines that helper, while the lists stay
 * defined for whoever includes this. Adding an entry therefore declares its accessor without
 * further edits here. World-state, state, modifier, act and steering accessors return references
 * to id or key objects, while faction accessors return a hash by value. Six functions at the end
 * give the names back as text, for code that needs to go through a whole group.
 */
#pragma once
#include "AI/Factory.h"
#include "AI/WorldStateKey.h"
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <span>

// The names the animal AI shares with the animal state machines, the AI
// settings and the faction-relation file. Every key object is built on first
// use by its accessor, so that any code may use it during static
// initialisation; ids are handed out at run time and never stored.
namespace NAnimalAIKeys
{
using TWorldStateKeyId = NVumAI::CWorldStateKey::TKeyId;

// Entries become identifiers by token pasting: X(Alerted) turns into WorldState_Alerted(). The
// accessor gives the id of a key, not the key itself; the data type and value belong to a
// CWorldStateKey. Since an entry is spliced into a function name, it must be a valid identifier
// and is case-sensitive. Each line but the last needs its trailing backslash, and a line comment
// cannot stand inside the list, because the splice would make it swallow the entries after it.
#define ANIMAL_AI_WORLD_STATE_KEYS(X)                                                                        \
    X(GoToLeader)                                                                                            \
    X(ThreatLevel)                                                                                           \
    X(ThreatState)                                                                                           \
    X(Attentive)                                                                                             \
    X(Alerted)                                                                                               \
    X(Defensive)                                                                                             \
    X(Nervous)                                                                                               \
    X(Angry)                                                                                                 \
    X(DoAggression)                                                                                          \
    X(ThreatLevelLastBulletHit)
// State ids, in the sense of where a state machine is, as opposed to the events of ANIMAL_AI_ACTS.
// The entry is the whole accessor name, so X(S_SCENT) declares S_SCENT(). No prefix is added,
// which makes the S_ part of the entry necessary: two lists with the same entry would declare
// functions that differ only in return type, and C++ rejects that. Keep unusual spellings such as
// SPINN and TROTT, since the names are shared with data and respelling one here alone would break
// the match. An entry listed twice would merely repeat a legal declaration here, so the header
// does not catch it.
#define ANIMAL_AI_STATES(X)                                                                                  \
    X(S_DEAD)                                                                                                \
    X(S_DIE_LYING_DOWN)                                                                                      \
    X(S_REALLY_DEAD)                                                                                         \
    X(S_DIE_SPINN)                                                                                           \
    X(S_DIE_LEFT_ANIM_CONTROLLED)                                                                            \
    X(S_DIE_RIGHT_ANIM_CONTROLLED)                                                                           \
    X(S_DIE_SPINN_ANIM_CONTROLLED)                                                                           \
    X(S_IDLE_EAT)                                                                                            \
    X(S_STD_IDLE)                                                                                            \
    X(S_LOOK_AT)                                                                                             \
    X(S_STRING_JUMP_LEFT)                                                                                    \
    X(S_STRING_JUMP_RIGHT)                                                                                   \
    X(S_NAVIGATE_WALK)                                                                                       \
    X(S_NAVIGATE_RUN)                                                                                        \
    X(S_NAVIGATE_STOTT)                                                                                      \
    X(S_NAVIGATE_TROT)                                                                                       \
    X(S_START_WALK)                                                                                          \
    X(S_START_RUN)                                                                                           \
    X(S_STOP_RUN)                                                                                            \
    X(S_STOP_WALK)                                                                                           \
    X(S_SCENT)                                                                                               \
    X(S_SCENT_REBOUND)                                                                                       \
    X(S_LISTEN)                                                                                              \
    X(S_LISTEN_REBOUND)                                                                                      \
    X(S_CALL)                                                                                                \
    X(S_LOOK_LEFT)                                                                                           \
    X(S_LOOK_LEFT_REBOUND)                                                                                   \
    X(S_LOOK_RIGHT)                                                                                          \
    X(S_LOOK_RIGHT_REBOUND)                                                                                  \
    X(S_DIE_LEFT)                                                                                            \
    X(S_DIE_RIGHT)                                                                                           \
    X(S_LYING_DOWN_AWAKE)                                                                                    \
    X(S_LYING_DOWN_AWAKE_TO_SLEEP)                                                                           \
    X(S_LYING_DOWN_SLEEPING)                                                                                 \
    X(S_LYING_DOWN_HURT)                                                                                     \
    X(S_LYING_DOWN_SLEEPING_TO_AWAKE)                                                                        \
    X(S_LAY_TO_RUN)                                                                                          \
    X(S_LAY_DOWN)                                                                                            \
    X(S_LAY_DOWN_HURT)                                                                                       \
    X(S_GET_UP)                                                                                              \
    X(S_DYING)                                                                                               \
    X(S_DIE_RUNNING)                                                                                         \
    X(S_CHARGE)                                                                                              \
    X(S_CHARGE_TO_TROTT)                                                                                     \
    X(S_NAVIGATE_WALK_INTERRUPT)                                                                             \
    X(S_NAVIGATE_RUN_INTERRUPT)                                                                              \
    X(S_NAVIGATE_TROT_INTERRUPT)                                                                             \
    X(S_NAVIGATE)                                                                                            \
    X(S_NAVIGATE_RUN_TO_START_FLY)                                                                           \
    X(S_LAY_IDLE)                                                                                            \
    X(S_IDLE_TO_LAY_IDLE)                                                                                    \
    X(S_LAY_IDLE_TO_IDLE)                                                                                    \
    X(S_HEAD_NONE)                                                                                           \
    X(S_NAVIGATE_FLY)                                                                                        \
    X(S_RUN_START_FLY)                                                                                       \
    X(S_IDLE_START_FLY)                                                                                      \
    X(S_STOP_FLY)                                                                                            \
    X(S_FLUSH_LOOP_TO_FLYING)                                                                                \
    X(S_FLUSH_LOOP)                                                                                          \
    X(S_NAVIGATE_LANDING)
// These give ModifierIdString objects rather than states or events. As with the states, the entry
// is the accessor name, so X(MOD_WHITETAIL) declares MOD_WHITETAIL() and the MOD_ part is what
// keeps it apart from the other unprefixed groups. A new modifier goes before the last line, or
// the present last line must gain a backslash first.
#define ANIMAL_AI_MODIFIERS(X)                                                                               \
    X(MOD_WOUNDED_ANIMATION_SELECTOR)                                                                        \
    X(MOD_WHITETAIL)                                                                                         \
    X(MOD_MULEDEER)                                                                                          \
    X(MOD_ROOSEVELTELK)                                                                                      \
    X(MOD_PRONGHORN)                                                                                         \
    X(MOD_NERVOUS_ANIMATION_SELECTOR)
// Events sent to a state machine, each returned as an EventIdString. An act does not map to a
// state by swapping the prefix: ACT_LISTEN has a matching S_LISTEN, but ACT_SLEEP has no S_SLEEP,
// the nearest entries being S_LYING_DOWN_AWAKE_TO_SLEEP and S_LYING_DOWN_SLEEPING, and the
// ACT_HIT_ entries have no S_ counterpart at all. Code that needs both must name both. When adding
// an act, check the state list separately instead of assuming that the state is there.
#define ANIMAL_AI_ACTS(X)                                                                                    \
    X(ACT_UPDATE)                                                                                            \
    X(ACT_NONE)                                                                                              \
    X(ACT_NAVIGATE)                                                                                          \
    X(ACT_NAVIGATE_STOTT)                                                                                    \
    X(ACT_NAVIGATE_TROT)                                                                                     \
    X(ACT_FLY)                                                                                               \
    X(ACT_FLUSH)                                                                                             \
    X(ACT_FLUSH_TO_FLY)                                                                                      \
    X(ACT_START_LANDING)                                                                                     \
    X(ACT_IDLE_EAT)                                                                                          \
    X(ACT_LOOK_AT)                                                                                           \
    X(ACT_LOOK_LEFT)                                                                                         \
    X(ACT_LOOK_RIGHT)                                                                                        \
    X(ACT_LISTEN)                                                                                            \
    X(ACT_SCENT)                                                                                             \
    X(ACT_CALL)                                                                                              \
    X(ACT_DIE)                                                                                               \
    X(ACT_DIE_LEFT)                                                                                          \
    X(ACT_DIE_RIGHT)                                                                                         \
    X(ACT_DIE_RUNNING)                                                                                       \
    X(ACT_DIE_SPINN)                                                                                         \
    X(ACT_DIE_LYING_DOWN)                                                                                    \
    X(ACT_LAY_DOWN)                                                                                          \
    X(ACT_LAY_DOWN_SCARED)                                                                                   \
    X(ACT_LAY_DOWN_HURT)                                                                                     \
    X(ACT_SLEEP)                                                                                             \
    X(ACT_WAKE_UP)                                                                                           \
    X(ACT_GET_UP)                                                                                            \
    X(ACT_LAY_TO_RUN)                                                                                        \
    X(ACT_HEAD_IDLE)                                                                                         \
    X(ACT_FEATHERS_IDLE)                                                                                     \
    X(ACT_HIT_HIP_RIGHT)                                                                                     \
    X(ACT_HIT_HIP_LEFT)                                                                                      \
    X(ACT_HIT_SPINE2_RIGHT)                                                                                  \
    X(ACT_HIT_SPINE2_LEFT)                                                                                   \
    X(ACT_HIT_HEAD_RIGHT)                                                                                    \
    X(ACT_HIT_HEAD_LEFT)                                                                                     \
    X(ACT_WOUNDED)                                                                                           \
    X(ACT_NOT_WOUNDED)                                                                                       \
    X(ACT_THREATENED)                                                                                        \
    X(ACT_BLUFF_CHARGE)                                                                                      \
    X(ACT_CHARGE)                                                                                            \
    X(ACT_TURN_LEFT)                                                                                         \
    X(ACT_TURN_RIGHT)
// Blackboard entries, returned as TFactoryKey. The expansion adds Blackboard_ in front, so
// X(LastWaypoint) declares Blackboard_LastWaypoint(). Mind the capitals: LastWaypoint has a small
// p and CurrentWayPoint a large one, and both spellings are part of the accessor names.
// CAnimalAction::BindToAgent looks up MovementParameters and expects a CBBMovementParameters
// there; it replaces a value of another class, so do not reuse that key for something else.
#define ANIMAL_AI_STEERING_KEYS(X)                                                                           \
    X(MovementParameters)                                                                                    \
    X(LastWaypoint)                                                                                          \
    X(CurrentWayPoint)                                                                                       \
    X(PathfindStatus)                                                                                        \
    X(pf_ConsideredAgents)
// Property names of the faction relations, returned as 32-bit hashes. The Faction_ prefix is added
// to the entry as it stands, so the first two become Faction_faction_relations() and
// Faction_Factions(). Predators, Prey and NPC each have a Rel_ partner, and the two are separate
// keys with separate hashes: passing Faction_Prey() where Faction_Rel_Prey() is meant still
// compiles, because both are plain uint32_t values. A new group of this kind needs both entries.
#define ANIMAL_AI_FACTION_KEYS(X)                                                                            \
    X(faction_relations)                                                                                     \
    X(Factions)                                                                                              \
    X(Predators)                                                                                             \
    X(Rel_Predators)                                                                                         \
    X(Prey)                                                                                                  \
    X(Rel_Prey)                                                                                              \
    X(NPC)                                                                                                   \
    X(Rel_NPC)

// World-state keys: WorldState_GoToLeader() and so on.
#define ANIMAL_AI_DECLARE_WORLD_STATE(name) const TWorldStateKeyId& WorldState_##name();
// The preprocessor writes one declaration per entry, for example const TWorldStateKeyId&
// WorldState_Alerted(); for X(Alerted). The helper carries its own semicolon, so none follows the
// list. Undefining it right away keeps a short-lived macro from leaking into every includer;
// macros ignore the enclosing namespace. The groups below repeat the pattern with other return
// types. A declared accessor that has no definition shows up only when something calls it and the
// program is linked.
ANIMAL_AI_WORLD_STATE_KEYS(ANIMAL_AI_DECLARE_WORLD_STATE)
#undef ANIMAL_AI_DECLARE_WORLD_STATE

#define ANIMAL_AI_DECLARE_STATE(name) const NAnimationSystem::StateIdString& name();
ANIMAL_AI_STATES(ANIMAL_AI_DECLARE_STATE)
#undef ANIMAL_AI_DECLARE_STATE

#define ANIMAL_AI_DECLARE_MODIFIER(name) const NAnimationSystem::ModifierIdString& name();
ANIMAL_AI_MODIFIERS(ANIMAL_AI_DECLARE_MODIFIER)
#undef ANIMAL_AI_DECLARE_MODIFIER

#define ANIMAL_AI_DECLARE_ACT(name) const NAnimationSystem::EventIdString& name();
ANIMAL_AI_ACTS(ANIMAL_AI_DECLARE_ACT)
#undef ANIMAL_AI_DECLARE_ACT

// Steering blackboard keys: Blackboard_MovementParameters() and so on.
#define ANIMAL_AI_DECLARE_STEERING(name) const NVumAI::TFactoryKey& Blackboard_##name();
ANIMAL_AI_STEERING_KEYS(ANIMAL_AI_DECLARE_STEERING)
#undef ANIMAL_AI_DECLARE_STEERING

// Faction-relation keys as hash-keyed property containers use them:
// Faction_Rel_Prey() and so on.
#define ANIMAL_AI_DECLARE_FACTION(name) uint32_t Faction_##name();
ANIMAL_AI_FACTION_KEYS(ANIMAL_AI_DECLARE_FACTION)
#undef ANIMAL_AI_DECLARE_FACTION

// The texts of each group in their fixed order.
std::span<const char* const> GetWorldStateKeyNames();
// Covers the S_ group. A span is only a pointer and a length, so it can be passed by value
// cheaply, and the caller neither owns nor frees the strings.
std::span<const char* const> GetStateNames();
// Covers the MOD_ group. Both the pointers and the characters are const, so a caller can read the
// names but not replace them.
std::span<const char* const> GetModifierNames();
// Covers the ACT_ group. Take the number of entries from size() rather than writing it down, so
// that a loop stays right when the list grows.
std::span<const char* const> GetActNames();
// Covers the steering group. Only the accessors carry the Blackboard_ prefix; it is added by the
// declaring helper and is no part of a list entry.
std::span<const char* const> GetSteeringKeyNames();
// Covers the faction group. The accessors yield hashes, from which a name cannot be recovered, so
// code that has to show or compare the text needs this function.
std::span<const char* const> GetFactionKeyNames();
} // namespace NAnimalAIKeys
