/*
 * Declares the identifiers by which code refers to the states, modifiers and acts of the state
 * machines, and the hashed keys for one property file. Each entry is an extern const defined once
 * in a source file, so all users share the same object. The identifiers are built at start-up, so
 * initialisers of globals in other source files must not read them: the order between files is not
 * fixed. A state names where a layer is, an act is what is sent to it, and a modifier belongs to
 * its rule system.
 */
#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>

// The names that the human character's state-machine and animation-set files
// share with the code, interned before main runs. The prefix gives the layer:
// none for the full body (layer 0; the right arm, layer 2, shares its none and
// update acts), "UB_" the upper body (1), "LA_" the left arm (3), "AM_" the
// animated models of items.
namespace NAnimationVocabulary
{
// Acts of an item's animated model.
extern const NAnimationSystem::EventIdString AM_ACT_UPDATE;
// CAnimatedModel::Load builds its own ids from the texts AM_ACT_UPDATE and AM_ACT_NONE and passes
// them to the rule system in that order, update first. It does not use these objects, so a renamed
// act has to be changed in both places.
extern const NAnimationSystem::EventIdString AM_ACT_NONE;

// States of the full-body layer.
extern const NAnimationSystem::StateIdString S_DYING;
extern const NAnimationSystem::StateIdString S_DEAD;
extern const NAnimationSystem::StateIdString S_KNEEL;
extern const NAnimationSystem::StateIdString S_UPRIGHT_BASIC_NAVIGATION;
// Four states from two choices, uninterruptable or not and crouched or not. The choice is part of
// the name, so code that asks whether a custom animation is playing has to test all four.
extern const NAnimationSystem::StateIdString S_PLAYING_CUSTOM_ANIMATION;
extern const NAnimationSystem::StateIdString S_PLAYING_UNINTERRUPTABLE_CUSTOM_ANIMATION;
extern const NAnimationSystem::StateIdString S_PLAYING_CUSTOM_ANIMATION_CROUCHED;
extern const NAnimationSystem::StateIdString S_PLAYING_UNINTERRUPTABLE_CUSTOM_ANIMATION_CROUCHED;
extern const NAnimationSystem::StateIdString S_STAND_IDLE;
extern const NAnimationSystem::StateIdString S_CROUCH_IDLE;
extern const NAnimationSystem::StateIdString S_PRONE_IDLE;
extern const NAnimationSystem::StateIdString S_STAND_NAVIGATION;
extern const NAnimationSystem::StateIdString S_CROUCH_NAVIGATION;
extern const NAnimationSystem::StateIdString S_PRONE_NAVIGATION;
// Stance changes go one step at a time: there are names between stand and crouch and between
// crouch and prone, in both directions, but none straight from stand to prone. The wield, aim and
// use poses below follow the same pattern.
extern const NAnimationSystem::StateIdString S_STAND_TO_CROUCH;
extern const NAnimationSystem::StateIdString S_CROUCH_TO_STAND;
extern const NAnimationSystem::StateIdString S_CROUCH_TO_PRONE;
extern const NAnimationSystem::StateIdString S_PRONE_TO_CROUCH;

// States of the upper-body layer: a pose (wield, aim, use, call, bow) and a stance.
extern const NAnimationSystem::StateIdString UB_S_STAND_WIELD;
extern const NAnimationSystem::StateIdString UB_S_PRONE_WIELD;
extern const NAnimationSystem::StateIdString UB_S_STAND_UNWIELD;
extern const NAnimationSystem::StateIdString UB_S_PRONE_UNWIELD;
// Three poses by two stances. The upper body has no crouch idle, navigation or action name; crouch
// appears only in the TO names, so a crouched body has to be matched to one of the others.
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_IDLE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_IDLE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_IDLE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_IDLE;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_STAND_IDLE;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_PRONE_IDLE;
// The bow names exist for stand and for the changes between stand and crouch, and none for prone,
// so code cannot count on a bow form of each aim name.
extern const NAnimationSystem::StateIdString UB_S_BOW_AIMPOSE_STAND_IDLE;
extern const NAnimationSystem::StateIdString UB_S_BOW_AIMPOSE_STAND_SHOOT;
extern const NAnimationSystem::StateIdString UB_S_BOW_AIMPOSE_STAND_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_BOW_AIMPOSE_CROUCH_TO_STAND;
extern const NAnimationSystem::StateIdString UB_S_BOW_WIELDPOSE_STAND_TO_AIMPOSE_STAND;
extern const NAnimationSystem::StateIdString UB_S_BOW_AIMPOSE_STAND_SHOOT_INTERRUPT;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_NAVIGATION;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_NAVIGATION;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_NAVIGATION;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_NAVIGATION;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_STAND_NAVIGATION;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_PRONE_NAVIGATION;
// Turning has states only for the wield pose in prone. The two TRANSIT names lead from a turn to
// another turn on the same side; there is none from left to right.
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TURN_LEFT;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TURN_RIGHT;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TURN_LEFT_TO_TURN_LEFT_TRANSIT;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TURN_RIGHT_TO_TURN_RIGHT_TRANSIT;
// Twelve states: each of the three poses has the four stance changes, and keeps its pose through
// the change.
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_CROUCH_TO_PRONE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_CROUCH_TO_STAND;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_CROUCH_TO_PRONE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_CROUCH_TO_STAND;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_STAND_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_CROUCH_TO_PRONE;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_PRONE_TO_CROUCH;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_CROUCH_TO_STAND;
// Pose changes keep the stance and run to or from the wield pose. There is no name from aim to
// use, so going between them by these states passes through wield:
// AIMPOSE_STAND_TO_WIELDPOSE_STAND, then WIELDPOSE_STAND_TO_USEPOSE_STAND.
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TO_AIMPOSE_PRONE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_TO_USEPOSE_PRONE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_TO_WIELDPOSE_PRONE;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_PRONE_TO_WIELDPOSE_PRONE;
// Only the aim and use poses have an unwield transit from navigation, one for each stance; the
// wield pose has none.
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_NAVIGATION_TO_UNWIELD_TRANSIT;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_NAVIGATION_TO_UNWIELD_TRANSIT;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_STAND_NAVIGATION_TO_UNWIELD_TRANSIT;
extern const NAnimationSystem::StateIdString UB_S_USEPOSE_PRONE_NAVIGATION_TO_UNWIELD_TRANSIT;
// Shooting and cocking exist in the aim pose alone, whereas reloading and the scope states below
// come in both wield and aim. None of them has a use-pose form.
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_SHOOT;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_SHOOT;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_COCKING;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_COCKING;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_RELOAD;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_RELOAD;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_RELOAD;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_RELOAD;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_ATTACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_STAND_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_AIMPOSE_PRONE_DETACH_SCOPE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_USE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_USE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_STAND_ALT_USE;
extern const NAnimationSystem::StateIdString UB_S_WIELDPOSE_PRONE_ALT_USE;
extern const NAnimationSystem::StateIdString UB_S_CALLPOSE_PRONE;
extern const NAnimationSystem::StateIdString UB_S_CALLPOSE_STAND;

// State of the left-arm layer.
extern const NAnimationSystem::StateIdString LA_S_IDLE;

// Modifiers of the layers' rule systems.
extern const NAnimationSystem::ModifierIdString MODIFIER_FORWARD;
extern const NAnimationSystem::ModifierIdString MODIFIER_BACKWARD;
extern const NAnimationSystem::ModifierIdString MODIFIER_LEFT;
extern const NAnimationSystem::ModifierIdString MODIFIER_RIGHT;
extern const NAnimationSystem::ModifierIdString MOD_RIFLE01;
// These seven endings, from GUN to SHG, come again further down with the UB_MOD_ prefix, as does
// SHOULDERCAM. They are separate identifiers, so setting or testing one says nothing about its
// namesake, and a rule file has to use the same spelling as the code.
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_GUN;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_DUAL_GUN;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_AR;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_RPG;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_SMG;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_RFL;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_SHG;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_SHOULDERCAM;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_STRAFE_LEFT;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_STRAFE_RIGHT;
extern const NAnimationSystem::ModifierIdString UB_MODIFIER_MOVE_FORWARD;
extern const NAnimationSystem::ModifierIdString UB_CLING_MOD_RIGHT;
extern const NAnimationSystem::ModifierIdString UB_CLING_MOD_LEFT;
extern const NAnimationSystem::ModifierIdString UB_CLING_MOD_MID;
extern const NAnimationSystem::ModifierIdString UB_CLING_MOD_DOWN;
extern const NAnimationSystem::ModifierIdString UB_ROOFTOP_MOD;
extern const NAnimationSystem::ModifierIdString UB_MOD_WIELD_RIGHT;
extern const NAnimationSystem::ModifierIdString UB_MOD_WIELD_LEFT;
extern const NAnimationSystem::ModifierIdString UB_MOD_WIELD_2H;
extern const NAnimationSystem::ModifierIdString UB_MOD_WIELD_2H_LEFTY;
extern const NAnimationSystem::ModifierIdString UB_MOD_COMPOUNDBOW01_ARROW;
extern const NAnimationSystem::ModifierIdString UB_MOD_SHOULDERCAM;
extern const NAnimationSystem::ModifierIdString UB_REELED_IN_MOD;
extern const NAnimationSystem::ModifierIdString UB_MOD_GUN;
extern const NAnimationSystem::ModifierIdString UB_MOD_DUAL_GUN;
extern const NAnimationSystem::ModifierIdString UB_MOD_AR;
extern const NAnimationSystem::ModifierIdString UB_MOD_RPG;
extern const NAnimationSystem::ModifierIdString UB_MOD_SMG;
extern const NAnimationSystem::ModifierIdString UB_MOD_RFL;
extern const NAnimationSystem::ModifierIdString UB_MOD_SHG;
extern const NAnimationSystem::ModifierIdString UB_MOD_HOOK;
extern const NAnimationSystem::ModifierIdString UB_MOD_REFLEX_TEST;
extern const NAnimationSystem::ModifierIdString MOD_DASH;
// The prefix rule at the top does not reach all modifiers: WEAPON_ and AI_ are not among its
// layers, so these names do not tell which layer's rule system takes them.
extern const NAnimationSystem::ModifierIdString WEAPON_MODIFIER_SHOTGUN;
extern const NAnimationSystem::ModifierIdString WEAPON_MODIFIER_DUALWIELD_PISTOL;
extern const NAnimationSystem::ModifierIdString WEAPON_MODIFIER_DUALWIELD_SMG;
extern const NAnimationSystem::ModifierIdString WEAPON_MODIFIER_SMG;
extern const NAnimationSystem::ModifierIdString WEAPON_MODIFIER_RPG;
extern const NAnimationSystem::ModifierIdString UB_MOD_NO_AIM;
extern const NAnimationSystem::ModifierIdString UB_HIJACK_MODIFIER_LEFT;
extern const NAnimationSystem::ModifierIdString UB_HIJACK_MODIFIER_RIGHT;
extern const NAnimationSystem::ModifierIdString UB_HIJACK_MODIFIER_CENTER;
extern const NAnimationSystem::ModifierIdString UB_HIJACK_MODIFIER_RELOAD;
// The one modifier whose name contains neither MOD nor MODIFIER; a search by those words passes
// over it.
extern const NAnimationSystem::ModifierIdString NO_SCRIPT;
extern const NAnimationSystem::ModifierIdString AI_MODIFIER_PISTOL;
extern const NAnimationSystem::ModifierIdString UB_MOD_NPC_TACTICAL_WIELD;
extern const NAnimationSystem::ModifierIdString UB_MOD_NPC_LOWER_WEAPON;
extern const NAnimationSystem::ModifierIdString UB_RIDING_MC_MOD;

// Acts of the full-body layer, also the right arm's none and update acts.
extern const NAnimationSystem::EventIdString ACT_UPDATE;
// Layers 0 and 2 share this pair, so a change to either text reaches both layers. The upper body,
// the left arm and the item models each have a pair of their own.
extern const NAnimationSystem::EventIdString ACT_NONE;
extern const NAnimationSystem::EventIdString ACT_STAND;
extern const NAnimationSystem::EventIdString ACT_CROUCH;
extern const NAnimationSystem::EventIdString ACT_PRONE;
extern const NAnimationSystem::EventIdString ACT_NAVIGATE;
extern const NAnimationSystem::EventIdString ACT_ABORT_CUSTOM_ANIMATION;
// ACT_DIE and ACT_DEATH are two acts, not two spellings of one, just as S_DYING and S_DEAD are two
// states; check which one a state machine file listens to before sending either.
extern const NAnimationSystem::EventIdString ACT_DIE;
extern const NAnimationSystem::EventIdString ACT_KNEEL;
extern const NAnimationSystem::EventIdString ACT_DEATH;

// Acts of the upper-body layer.
extern const NAnimationSystem::EventIdString UB_ACT_UPDATE;
extern const NAnimationSystem::EventIdString UB_ACT_NONE;
extern const NAnimationSystem::EventIdString UB_ACT_TURN_LEFT;
extern const NAnimationSystem::EventIdString UB_ACT_TURN_RIGHT;
extern const NAnimationSystem::EventIdString UB_ACT_WIELD;
extern const NAnimationSystem::EventIdString UB_ACT_UNWIELD;
extern const NAnimationSystem::EventIdString UB_ACT_AIM;
extern const NAnimationSystem::EventIdString UB_ACT_UNAIM;
extern const NAnimationSystem::EventIdString UB_ACT_RAISE_ITEM;
extern const NAnimationSystem::EventIdString UB_ACT_LOWER_ITEM;
extern const NAnimationSystem::EventIdString UB_ACT_AIM_BOW;
// Acts and states do not share their words: this act is FIRE while the states say SHOOT, so one
// name cannot be built from the other.
extern const NAnimationSystem::EventIdString UB_ACT_FIRE;
extern const NAnimationSystem::EventIdString UB_ACT_RELOAD;
extern const NAnimationSystem::EventIdString UB_ACT_COCKING;
extern const NAnimationSystem::EventIdString UB_ACT_ATTACH_SCOPE;
extern const NAnimationSystem::EventIdString UB_ACT_DETACH_SCOPE;
extern const NAnimationSystem::EventIdString UB_ACT_USE;
extern const NAnimationSystem::EventIdString UB_ACT_ALT_USE;
extern const NAnimationSystem::EventIdString UB_ACT_CALL;
extern const NAnimationSystem::EventIdString UB_ACT_UNCALL;

// Acts of the left-arm layer; "ACT_WAIT" of the full body is made with them.
extern const NAnimationSystem::EventIdString LA_ACT_NONE;
// The none act comes first here, while the other layers list update first; take care when copying
// a pair into a call such as SetActs, where the order counts.
extern const NAnimationSystem::EventIdString LA_ACT_UPDATE;
extern const NAnimationSystem::EventIdString ACT_WAIT;
// The left arm has many acts but a single state declared here, LA_S_IDLE, so code can tell through
// these names only whether that layer is idle, not which action it is in.
extern const NAnimationSystem::EventIdString LA_ACT_THROW_GRENADE;
extern const NAnimationSystem::EventIdString LA_ACT_EQUIP_GRENADE;
extern const NAnimationSystem::EventIdString LA_ACT_EQUIP_TRIGGERED_EXPLOSIVE;
extern const NAnimationSystem::EventIdString LA_ACT_PLACE_EXPLOSIVES;
extern const NAnimationSystem::EventIdString LA_ACT_AIM;
extern const NAnimationSystem::EventIdString LA_ACT_WIELDING;
extern const NAnimationSystem::EventIdString LA_ACT_UNWIELDING;
extern const NAnimationSystem::EventIdString LA_ACT_THROW_TRIGGERED_EXPLOSIVE;
extern const NAnimationSystem::EventIdString LA_ACT_FIRE_GRAPPLE;
extern const NAnimationSystem::EventIdString LA_ACT_GRAPPLE;
extern const NAnimationSystem::EventIdString LA_ACT_GRAPPLE_PULL;
extern const NAnimationSystem::EventIdString LA_ACT_DUAL_GRAPPLE;
extern const NAnimationSystem::EventIdString LA_ACT_DETACH;
extern const NAnimationSystem::EventIdString LA_ACT_HOOK_HIT;
extern const NAnimationSystem::EventIdString LA_ACT_HOOK_MISSED;
extern const NAnimationSystem::EventIdString LA_ACT_REEL;
extern const NAnimationSystem::EventIdString LA_ACT_MB_WAIT;
extern const NAnimationSystem::EventIdString LA_ACT_TRIGGER_BOOM;
extern const NAnimationSystem::EventIdString LA_ACT_IDLE;
// Separate from LA_ACT_FIRE_GRAPPLE; the shorter name is the beginning of this one, so match whole
// names.
extern const NAnimationSystem::EventIdString LA_ACT_FIRE_GRAPPLE_SO;

// The keys (lookup3 hashes of the texts) of the character-expression file.
extern const uint32_t kCharacterExpressionsKey;        // "character_expressions"
// The values are not visible here, so a key cannot be a case label or a template argument; compare
// with if. The text beside each is the only readable trace of what was hashed, and has to be kept
// in step with the definition.
extern const uint32_t kMinDtLocalKey;                  // "min_dt_local"
extern const uint32_t kMinDtGlobalKey;                 // "min_dt_global"
extern const uint32_t kMinDtDeviationLocalKey;         // "min_dt_deviation_local"
extern const uint32_t kMinDtDeviationGlobalKey;        // "min_dt_deviation_global"
extern const uint32_t kMinRangeKey;                    // "min_range"
extern const uint32_t kMaxRangeKey;                    // "max_range"
extern const uint32_t kPerceptionLossPerExpressionKey; // "perception_loss_per_expression"
extern const uint32_t kPerceptionRegainPerSecondKey;   // "perception_regain_per_second"
extern const uint32_t kEventLookupTableKey;            // "event_lookup_table"
extern const uint32_t kTypeIdKey;                      // "type_id"
extern const uint32_t kForceExecuteKey;                // "force_execute"
extern const uint32_t kSoundIdKey;                     // "sound_id"
extern const uint32_t kCueNameKey;                     // "cue_name"
// Differs from cue_name by one letter, yet the hashes are unrelated: reading with the wrong key
// finds nothing rather than something similar.
extern const uint32_t kCueNamesKey;                    // "cue_names"
extern const uint32_t kEventNameKey;                   // "event_name"
} // namespace NAnimationVocabulary
