/*
 * Declares the shared id constants through which code names the states, modifiers and actions of a
 * weapon's state machine. These are declarations only, so each constant needs exactly one
 * definition in a source file. The order in which globals of different source files are
 * initialised is not fixed, so reading one from another file's static initialiser may find it not
 * yet built.
 */
#pragma once
#include "Game/Animation/StateMachineIds.h"

// The weapon's own state machine: its states, modifiers and actions, interned
// once so that comparisons are by id.
namespace NWeaponNames
{
// Reload, pump and scope changes have one state for each pose; cocking, decocking and idle have a
// single state.
extern const NAnimationSystem::StateIdString S_AIMPOSE_RELOAD;
extern const NAnimationSystem::StateIdString S_WIELDPOSE_RELOAD;
extern const NAnimationSystem::StateIdString S_AIMPOSE_PUMP;
extern const NAnimationSystem::StateIdString S_WIELDPOSE_PUMP;
extern const NAnimationSystem::StateIdString S_COCK;
extern const NAnimationSystem::StateIdString S_DECOCK;
extern const NAnimationSystem::StateIdString S_AIMPOSE_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString S_AIMPOSE_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString S_WIELDPOSE_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString S_WIELDPOSE_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString S_IDLE;

extern const NAnimationSystem::ModifierIdString WPN_MOD_PRONE;
extern const NAnimationSystem::ModifierIdString WPN_MOD_COCKED;

// Every state above except S_IDLE has an action with the same ending, while UPDATE, NONE and SHOOT
// have no state of their own.
extern const NAnimationSystem::EventIdString WPN_ACT_UPDATE;
extern const NAnimationSystem::EventIdString WPN_ACT_NONE;
extern const NAnimationSystem::EventIdString WPN_ACT_SHOOT;
extern const NAnimationSystem::EventIdString WPN_ACT_WIELDPOSE_RELOAD;
extern const NAnimationSystem::EventIdString WPN_ACT_AIMPOSE_RELOAD;
extern const NAnimationSystem::EventIdString WPN_ACT_WIELDPOSE_PUMP;
extern const NAnimationSystem::EventIdString WPN_ACT_AIMPOSE_PUMP;
extern const NAnimationSystem::EventIdString WPN_ACT_COCK;
extern const NAnimationSystem::EventIdString WPN_ACT_DECOCK;
extern const NAnimationSystem::EventIdString WPN_ACT_WIELDPOSE_ATTACH_SCOPE;
extern const NAnimationSystem::EventIdString WPN_ACT_WIELDPOSE_DETACH_SCOPE;
extern const NAnimationSystem::EventIdString WPN_ACT_AIMPOSE_ATTACH_SCOPE;
extern const NAnimationSystem::EventIdString WPN_ACT_AIMPOSE_DETACH_SCOPE;
} // namespace NWeaponNames
