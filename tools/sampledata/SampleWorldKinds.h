#pragma once
#include "SampleData.h"

#include <filesystem>
#include <string>

// The camp's one-of-each objects: the joint kinds beside the rope, a lift,
// the hut's jointed shutter and prepared ruin, a woodpile the destroy goal
// leaves out, a road file placed turned, a button and an event trigger, and
// the restart point the fence's entry enables.
namespace NSampleData
{
// The property key a class knows by hash only, in the text form's "0x" spelling.
PropertyIdString HashedKey(uint32_t hash);

inline constexpr uint32_t kSampleJointCrateFirstId = 7301; // five crates, one a joint
inline constexpr uint32_t kSampleShutterId = 7311;
inline constexpr uint32_t kSampleWoodpileId = 7321;
inline constexpr const char* kSampleJointBrokeEvent = "camp_joint_broke";
inline constexpr const char* kSampleJointKnockEvent = "camp_crate_knock";
inline constexpr const char* kSampleLiftTopEvent = "camp_lift_top";
inline constexpr const char* kSampleButtonDoneEvent = "camp_button_done";
inline constexpr const char* kSampleBellTwoEvent = "camp_bell_two";
inline constexpr float kSampleButtonInterval = 3.0f;
// The crouch and stand actions of the key map (C, X).
inline constexpr int32_t kSampleButtonActions[2] = {16, 17};
// The road file of the editor's road folder and its roads.
inline constexpr const char* kSampleEditorRoadFile = "camp_spur.rds";
inline constexpr int kSampleEditorRoads = 2;

void AddSampleJoints(CPropertyContainerIdString& objects, const std::string& archive);
void AddSampleLift(CPropertyContainerIdString& objects, const std::string& archive);
// The hut's shutter group and its prepared ruin, under the hut's node.
void AddSampleHutCompanions(CPropertyContainerIdString& hut, const std::string& hutName);
// A woodpile inside the destroy goal's include box, and an exclude box over it.
void AddSampleExcludedWoodpile(CPropertyContainerIdString& objects, CPropertyContainerIdString& manager,
                               const std::string& archive);
void AddSampleSwitches(CPropertyContainerIdString& objects, const std::string& archive);
// The rigid objects' kinds: a breakable door the demo shoots at, a floating
// crate on the sea in the start's view, a magnet on a post pulling a loose
// crate, and an animated rigid object (kept for older data).
inline constexpr const char* kSampleBreakingDoorName = "camp_breaking_door";
inline constexpr const char* kSampleMagnetCrateName = "camp_magnet_crate";
// Where the door stands (on the ground) and where the demo's shot aims: the panel's middle.
CVector3f SampleBreakingDoorSpot();
CVector3f SampleBreakingDoorAim();
void AddSampleRigidKinds(CPropertyContainerIdString& objects, const std::string& archive);
// Editor\Roads\camp_spur.rds.
bool WriteSampleEditorRoads(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
