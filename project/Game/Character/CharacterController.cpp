/*
 * Runs a character's frame by choosing between its context action and the controller's own input
 * handling, and fills the player controller's look settings from property data. Each frame the
 * current or newly picked context action decides whether the controller's own work runs at all.
 * Loading turns the data's degrees into radians through parallel name and factor tables, so stored
 * values need no further conversion. Look settings are held by position, so names, factors and
 * stored values share one index order. A by-name lookup reads the current look mode, which loading
 * sets to the first mode.
 */
#include "Game/Character/CharacterController.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextAction.h"
#include "GameSystem/Input/InputActionMap.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <numbers>

namespace NCharacterSystem
{
namespace
{
uint32_t ControllerKey(const char* name) { return MakeKeyFromString(name); }

// Reads into a local first, so a failed read leaves the member at its default or at the value of
// an earlier load.
void ReadInt(const CPropertyContainer& section, const char* key, int32_t& member)
{
    int32_t value = 0;
    if (section.GetInt(ControllerKey(key), value))
        member = value;
}

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// 5400 is 180 * 30, so a file value of 30 is stored as one degree in radians, about 0.01745.
constexpr float kDegreesPerThirty = std::numbers::pi_v<float> / 5400.0f;

// Converts each component on its own: (90, 0, -180) becomes about (1.571, 0, -3.142).
CVector3f DegreesToRadians(const CVector3f& degrees)
{
    const float pi = std::numbers::pi_v<float>;
    return CVector3f(degrees.x / 180.0f * pi, degrees.y / 180.0f * pi, degrees.z / 180.0f * pi);
}
} // namespace

void CCharacterController::Load(const CPropertyContainer& section)
{
    ReadInt(section, "camera_id", m_cameraId);
    ReadInt(section, "camera_id_aim", m_aimCameraId);
    ReadInt(section, "controlled_object_id", m_controlledObjectId);
}

// The call names the base class on purpose. Load is virtual, so a plain call from a CFPSController
// would enter its override, which calls this method again.
void CCharacterController::LoadBaseFromChild(const CPropertyContainer& section)
{
    CCharacterController::Load(section.GetChild(ControllerKey("CharacterController")));
}

// The local shared_ptr keeps the action alive through its own Update, even if the character's
// current action is replaced meanwhile. The disabled flag only stops new actions from being
// picked: one already current still runs, and so does UpdateControl unless that action is
// exclusive.
void CCharacterController::Update(CCharacterBase* character, Input::CInputActionMap* actions, float dt)
{
    if (!character || !actions)
        return;
    character->RefreshContextActions();
    std::shared_ptr<CContextAction> current = character->GetCurrentContextAction();
    // An exclusive action blocks picking, so another action cannot interrupt it here. A
    // non-exclusive one can be replaced in any frame.
    if (m_enabled && (!current || !current->IsExclusive()))
    {
        if (std::shared_ptr<CContextAction> picked = character->PickContextAction(*actions))
        {
            // The outgoing action gets one last Update with zero time, after its interrupted flag
            // is set, so it can react to the interruption without advancing. This has to come
            // before the new action starts and takes its place. Picking the action that is already
            // current skips this step but still starts it again.
            if (current && picked != current)
            {
                current->SetInterrupted(true);
                current->Update(*character, *actions, 0.0f);
            }
            picked->SetRunning(true);
            picked->Start();
            character->SetCurrentContextAction(picked);
            current = std::move(picked);
        }
    }
    if (!current)
    {
        UpdateControl(*character, *actions);
        return;
    }
    // Tests the action as it stands after picking, so an exclusive action suppresses UpdateControl
    // from the very frame it is picked. Otherwise control runs first and the action sees its
    // results.
    if (!current->IsExclusive())
        UpdateControl(*character, *actions);
    current->Update(*character, *actions, dt);
    // Clearing a finished action hands control back from the next frame. If it was exclusive,
    // UpdateControl does not run in this one.
    if (!current->IsRunning())
        character->SetCurrentContextAction(nullptr);
}

// The position here is the index into m_lookModes. The four stances repeat in the same order, so
// an aim pose sits four places after its wield pose: wieldpose_crouch is 1, aimpose_crouch is 5.
const std::array<const char*, CFPSController::kLookModeCount> CFPSController::kLookModeNames = {
    "wieldpose_stand", "wieldpose_crouch", "wieldpose_prone", "wieldpose_treestand",
    "aimpose_stand",   "aimpose_crouch",   "aimpose_prone",   "aimpose_treestand"};

// Order matters: entry i names values[i] and is scaled by kLookSettingFactors[i]. Inserting or
// moving a name means doing the same in the factor table. Leaving an entry out still compiles, but
// the last pointer becomes null and the string comparison in GetLookSetting breaks.
const std::array<const char*, SLookModeSettings::kCount> CFPSController::kLookSettingNames = {
    "run_velocity",           "run_anim_speed",           "run_headbob_amount",
    "walk_velocity",          "walk_anim_speed",          "walk_headbob_amount",
    "feet_yaw_dead_zone",     "feet_yaw_limit",           "feet_yaw_speed_abs",
    "feet_yaw_speed_rel",     "spine_yaw_dead_zone",      "spine_yaw_limit",
    "spine_yaw_speed_abs",    "spine_yaw_speed_rel",      "spine_pitch_speed_abs",
    "spine_pitch_speed_rel",  "spine_pitch_speed_limit",  "spine_pitch_ground_track",
    "spine_pitch_head_track", "spine_pitch_min",          "spine_pitch_max",
    "head_yaw_speed",         "head_pitch_speed",         "head_pitch_min",
    "head_pitch_max",         "free_look_feet_yaw_limit", "free_look_roll_limit",
    "free_look_offset_x_min", "free_look_offset_x_max",   "free_look_offset_y_min",
    "free_look_offset_y_max", "free_look_offset_z_min",   "free_look_offset_z_max"};

// Angles and absolute turn speeds are scaled from degrees, while relative speeds, tracking amounts
// and offsets keep their file value. For example, feet_yaw_limit is index 7, so 90 in the file is
// stored as about 1.571. The two head speeds, at 21 and 22, use the smaller per-thirty factor.
const std::array<float, SLookModeSettings::kCount> CFPSController::kLookSettingFactors = {1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          1.0f,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          1.0f,
                                                                                          kDegrees,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          kDegreesPerThirty,
                                                                                          kDegreesPerThirty,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          kDegrees,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f,
                                                                                          1.0f};

void CFPSController::Load(const CPropertyContainer& section)
{
    LoadBaseFromChild(section);
    CVector4f offset;
    // Stored as four components in the data; the fourth is dropped. Without the key the member
    // keeps its value.
    if (section.GetVec4(ControllerKey("spine_offset_from_head"), offset))
        m_spineOffsetFromHead = CVector3f(offset.x, offset.y, offset.z);
    section.GetFloat(ControllerKey("stance_switch_fatigue_penalty"), m_stanceSwitchFatiguePenalty);
    const uint32_t modesKey = ControllerKey("look_modes");
    // Each of the three child sections is optional: when the key is missing or holds another kind
    // of entry, the members it would fill stay as they were.
    if (section.GetEntryKind(modesKey) == CPropertyContainer::kEntryChild)
        LoadLookModes(section.GetChild(modesKey));
    const uint32_t overridesKey = ControllerKey("look_mode_overrides");
    if (section.GetEntryKind(overridesKey) == CPropertyContainer::kEntryChild)
        LoadOverrides(section.GetChild(overridesKey));
    const uint32_t trackerKey = ControllerKey("track_ir");
    if (section.GetEntryKind(trackerKey) == CPropertyContainer::kEntryChild)
        LoadHeadTracker(section.GetChild(trackerKey));
    // This is a copy, so it must follow LoadLookModes, and later changes to m_lookModes do not
    // reach it. The overrides loaded above are not applied to it here.
    m_currentLookMode = m_lookModes[0];
}

void CFPSController::LoadLookModes(const CPropertyContainer& modes)
{
    for (size_t i = 0; i < kLookModeCount; ++i)
    {
        SLookModeSettings& mode = m_lookModes[i];
        // Set before the section is looked up, so a mode absent from the data still carries its
        // key. Its settings then keep their previous values, zero on a first load.
        mode.modeKey = ControllerKey(kLookModeNames[i]);
        const uint32_t key = ControllerKey(kLookModeNames[i]);
        if (modes.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            continue;
        const CPropertyContainer& node = modes.GetChild(key);
        for (size_t s = 0; s < SLookModeSettings::kCount; ++s)
        {
            float value = 0.0f;
            if (node.GetFloat(ControllerKey(kLookSettingNames[s]), value))
                mode.values[s] = value * kLookSettingFactors[s];
        }
    }
}

// Takes the children in container order and appends one record for each, without merging records
// that share a name.
void CFPSController::LoadOverrides(const CPropertyContainer& overrides)
{
    for (auto it = overrides.FirstChild(); it != overrides.End(); it = overrides.NextChild(it))
    {
        const CPropertyContainer& node = overrides.ChildAt(it);
        // Built afresh for each child, so nothing carries over from the one before. Settings the
        // child omits stay at 1.0 with present false, which means present has to be checked before
        // a value is used. A child with only feet_yaw_limit 90 gets present[7] true and values[7]
        // about 1.571.
        SLookModeOverride record;
        std::string name;
        node.GetString(ControllerKey("name"), name);
        record.modeKey = MakeKeyFromString(name);
        for (size_t s = 0; s < SLookModeSettings::kCount; ++s)
        {
            float value = 0.0f;
            if (!node.GetFloat(ControllerKey(kLookSettingNames[s]), value))
                continue;
            record.present[s] = true;
            // Uses the same factors as the modes, so an override value is in the same unit as the
            // one it replaces.
            record.values[s] = value * kLookSettingFactors[s];
        }
        m_overrides.push_back(record);
    }
}

// The three keys are independent, and each member changes only when its own read succeeds.
// Rotation and spine roll are converted from degrees; the offset is stored as read.
void CFPSController::LoadHeadTracker(const CPropertyContainer& tracker)
{
    CVector3f value;
    if (tracker.GetVec3(ControllerKey("rotation_conversion"), value))
        m_trackerRotation = DegreesToRadians(value);
    if (tracker.GetVec3(ControllerKey("offset_conversion"), value))
        m_trackerOffset = value;
    if (tracker.GetVec3(ControllerKey("offset_spine_roll"), value))
        m_trackerSpineRoll = DegreesToRadians(value);
}

// Returns the stored value, so angles come back in radians. An unknown name gives 0, which a
// caller cannot tell from a setting that is really 0. The name must not be null.
float CFPSController::GetLookSetting(const char* name) const
{
    // Wrapping the entry in a string_view compares the text; two plain char pointers would compare
    // addresses.
    for (size_t i = 0; i < kLookSettingNames.size(); ++i)
        if (std::string_view(kLookSettingNames[i]) == name)
            return m_currentLookMode.values[i];
    return 0.0f;
}

void CFPSController::SetLookSpeedScale(size_t column, float value)
{
    // The column is unsigned, so a negative argument turns into a huge value and is ignored here
    // as well.
    if (column > 1)
        return;
    for (auto& row : m_lookSpeedScales)
        row[column] = value;
}

} // namespace NCharacterSystem
