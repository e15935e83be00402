#include "SampleAnimations.h"

#include "AnimPack.h"
#include "SampleAntlers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
struct SSampleBone
{
    std::string name;
    std::string parent; // "-" for the root
    float x, y, z;
    float yaw = 0.0f; // degrees about y, the bone's own turn
};

std::vector<SSampleBone> PlayerBones()
{
    // The spine is turned half round as the eyes are, so a positive turn
    // about its x axis leans the upper body forward (the character looks
    // along -z); its two children turn back, keeping their own frames.
    std::vector<SSampleBone> bones = {
        {"WholeBodyParent", "-", 0, 0, 0},        {"Spine", "WholeBodyParent", 0, 1.05f, 0, 180.0f},
        {"Head", "Spine", 0, 0.55f, 0, 180.0f},   {"Hips", "WholeBodyParent", 0, 0.95f, 0},
        {"LeftUpLeg", "Hips", 0.1f, 0, 0},        {"LeftLeg", "LeftUpLeg", 0, -0.45f, 0},
        {"LeftFoot", "LeftLeg", 0, -0.42f, 0},    {"RightUpLeg", "Hips", -0.1f, 0, 0},
        {"RightLeg", "RightUpLeg", 0, -0.45f, 0}, {"Spine1", "Spine", 0, 0.15f, 0, 180.0f},
        {"RightFoot", "RightLeg", 0, -0.42f, 0},  {"Spine2", "Spine1", 0, 0.15f, 0},
        {"Neck", "Spine2", 0, 0.15f, 0},          {"MouthBottom", "Head", 0, 0.05f, 0.08f},
    };
    for (const char* side : {"Left", "Right"})
    {
        const float sign = side[0] == 'L' ? 1.0f : -1.0f;
        const std::string s = side;
        bones.push_back({s + "Shoulder", "Spine2", 0.08f * sign, 0.1f, 0});
        bones.push_back({s + "Arm", s + "Shoulder", 0.12f * sign, 0, 0});
        bones.push_back({s + "ForeArm", s + "Arm", 0.28f * sign, 0, 0});
        bones.push_back({s + "Hand", s + "ForeArm", 0.25f * sign, 0, 0});
    }
    for (const char* side : {"Left", "Right"})
        for (const char* finger : {"Thumb", "Index", "Middle", "Ring", "Pinky"})
            for (int joint = 1; joint <= 3; ++joint)
            {
                const std::string name = std::string(side) + "Hand" + finger + std::to_string(joint);
                const std::string parent =
                    joint == 1 ? std::string(side) + "Hand"
                               : std::string(side) + "Hand" + finger + std::to_string(joint - 1);
                bones.push_back({name, parent, side[0] == 'L' ? 0.03f : -0.03f, 0, 0});
            }
    const SSampleBone rest[] = {
        {"LeftToeBase", "LeftFoot", 0, -0.05f, 0.12f},
        {"RightToeBase", "RightFoot", 0, -0.05f, 0.12f},
        {"LeftEye", "Head", 0.03f, 0.1f, 0.08f},
        {"RightEye", "Head", -0.03f, 0.1f, 0.08f},
        {"MouthTop", "Head", 0, 0.07f, 0.09f},
        {"AttachWeaponRight", "RightHand", -0.05f, 0, 0},
        {"AttachWeaponLeft", "LeftHand", 0.05f, 0, 0},
        {"ragdoll_Pelvis", "WholeBodyParent", 0, 0.95f, 0},
        {"ragdoll_Spine", "ragdoll_Pelvis", 0, 0.2f, 0},
        {"ragdoll_Chest", "ragdoll_Spine", 0, 0.25f, 0},
        {"ragdoll_Head", "ragdoll_Chest", 0, 0.3f, 0},
        {"ragdoll_LeftUpperArm", "ragdoll_Chest", 0.2f, 0.1f, 0},
        {"ragdoll_LeftForearm", "ragdoll_LeftUpperArm", 0.28f, 0, 0},
        {"ragdoll_RightUpperArm", "ragdoll_Chest", -0.2f, 0.1f, 0},
        {"ragdoll_RightForearm", "ragdoll_RightUpperArm", -0.28f, 0, 0},
        {"ragdoll_LeftThigh", "ragdoll_Pelvis", 0.1f, 0, 0},
        {"ragdoll_LeftCalf", "ragdoll_LeftThigh", 0, -0.45f, 0},
        {"ragdoll_RightThigh", "ragdoll_Pelvis", -0.1f, 0, 0},
        {"ragdoll_RightCalf", "ragdoll_RightThigh", 0, -0.45f, 0},
        // The eyes hang from the root at the head's height, so the spine's
        // turns leave the view alone, and look along their +z (turned half
        // round): a view turned about x by a positive angle looks down.
        {"AttachCameraPos", "WholeBodyParent", 0, 1.7f, 0.1f, 180.0f},
    };
    bones.insert(bones.end(), std::begin(rest), std::end(rest));
    return bones;
}

std::vector<SSampleBone> DeerBones()
{
    return {
        {"Root", "-", 0, 0, 0},
        {"Spine", "Root", 0, 1.0f, -0.4f},
        {"Spine1", "Spine", 0, 0, 0.4f},
        {"Neck", "Spine1", 0, 0.2f, 0.4f},
        {"Head", "Neck", 0, 0.35f, 0.15f},
        {"FrontLeftLeg", "Spine1", 0.12f, -0.2f, 0.2f},
        {"FrontRightLeg", "Spine1", -0.12f, -0.2f, 0.2f},
        {"BackLeftLeg", "Spine", 0.12f, -0.2f, 0},
        {"BackRightLeg", "Spine", -0.12f, -0.2f, 0},
        {"ragdoll_Body", "Root", 0, 1.0f, 0},
        {"ragdoll_Neck", "ragdoll_Body", 0, 0.2f, 0.5f},
        {"ragdoll_Head", "ragdoll_Neck", 0, 0.35f, 0.15f},
        // What the terrain lean turns: the shoulders and upper legs with the
        // root, the hips (a root of their own) against them.
        {"LeftShoulder", "Spine1", 0.12f, -0.1f, 0.2f},
        {"RightShoulder", "Spine1", -0.12f, -0.1f, 0.2f},
        {"LeftUpLeg", "Spine", 0.12f, -0.1f, 0},
        {"RightUpLeg", "Spine", -0.12f, -0.1f, 0},
        {"Hips", "-", 0, 1.0f, 0.2f},
    };
}

// The coyote stands on the deer's frame made small: the same bones (the
// terrain lean and the death acts find them by name), a little over half the
// height.
std::vector<SSampleBone> CoyoteBones()
{
    std::vector<SSampleBone> bones = DeerBones();
    for (SSampleBone& bone : bones)
    {
        bone.x *= 0.55f;
        bone.y *= 0.55f;
        bone.z *= 0.55f;
    }
    return bones;
}

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// A rotation of `degrees` about the x axis, as "r x y z w".
std::string PitchText(float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    return " r " + Number(std::sin(half)) + " 0 0 " + Number(std::cos(half));
}

// A rotation of `degrees` about the y axis, or nothing for none.
std::string YawText(float degrees)
{
    if (degrees == 0.0f)
        return {};
    const float half = degrees * 3.14159265f / 360.0f;
    return " r 0 " + Number(std::sin(half)) + " 0 " + Number(std::cos(half));
}

std::string SkeletonText(const std::string& name, const std::vector<SSampleBone>& bones)
{
    std::string text = "skeleton " + name + "\n";
    for (const SSampleBone& bone : bones)
        text += "bone " + bone.name + " " + bone.parent + " t " + Number(bone.x) + " " + Number(bone.y) +
                " " + Number(bone.z) + YawText(bone.yaw) + "\n";
    return text;
}

// The deer's ragdoll: a skeleton of its own whose bones stand where the
// body, neck and head of the animated skeleton stand, mapped both ways.
std::string DeerRagdollText(const std::vector<SSampleBone>& deer)
{
    return SkeletonText("deer", deer) + R"(skeleton deer_ragdoll
bone ragdoll_Body - t 0 1 0
bone ragdoll_Neck ragdoll_Body t 0 0.2 0.4
bone ragdoll_Head ragdoll_Neck t 0 0.35 0.15
mapper deer deer_ragdoll
map Spine1 ragdoll_Body
map Neck ragdoll_Neck
map Head ragdoll_Head
mapper deer_ragdoll deer
map ragdoll_Body Spine1
map ragdoll_Neck Neck
map ragdoll_Head Head
ragdoll deer deer_ragdoll
body ragdoll_Body box 60 0.2 0.25 0.6
body ragdoll_Neck capsule 8 0.08 0.15 0.08 t 0 0.15 0.05
body ragdoll_Head sphere 5 0.12 0.12 0.12 t 0 0.05 0.1
joint ragdoll ragdoll_Body ragdoll_Neck 0 1.2 0.4 axis 0 0.9 0.4 limits -0.3 0.3 cone 0.6
joint hinge ragdoll_Neck ragdoll_Head 0 1.55 0.55 axis 1 0 0 limits -0.7 0.5 motor 40
)";
}

// The deer's internal organs, a ragdoll the shots are traced through and
// never in the physics world: from the body bone (the spine's place) the
// lung and heart lie forward in the chest, the liver round the middle,
// where the spine is aimed at.
std::string DeerInternalsText(const std::vector<SSampleBone>& deer)
{
    return SkeletonText("deer", deer) + R"(skeleton deer_internals
bone ragdoll_Body - t 0 1 0
bone ragdoll_Lung ragdoll_Body t 0 0.06 0.32
bone ragdoll_Heart ragdoll_Body t 0 -0.1 0.3
bone ragdoll_Liver ragdoll_Body t 0 -0.02 0.02
mapper deer deer_internals
map Spine1 ragdoll_Body
mapper deer_internals deer
map ragdoll_Body Spine1
ragdoll deer_internals deer_internals
body ragdoll_Lung box 2 0.15 0.13 0.16
body ragdoll_Heart sphere 1 0.08 0.08 0.08
body ragdoll_Liver box 1.5 0.16 0.15 0.16
)";
}

// The player's ragdoll over the "ragdoll_" bones, mapped from the animated
// skeleton's hips, spine, head and limbs.
std::string PlayerRagdollText(const std::vector<SSampleBone>& player)
{
    std::string text = SkeletonText("player", player) + "skeleton player_ragdoll\n";
    std::vector<SSampleBone> ragdollBones;
    for (const SSampleBone& bone : player)
        if (bone.name.rfind("ragdoll_", 0) == 0)
            ragdollBones.push_back(bone);
    for (const SSampleBone& bone : ragdollBones)
        text += "bone " + bone.name + " " + (bone.parent.rfind("ragdoll_", 0) == 0 ? bone.parent : "-") +
                " t " + Number(bone.x) + " " + Number(bone.y) + " " + Number(bone.z) + "\n";
    const std::pair<const char*, const char*> pairs[] = {
        {"Hips", "ragdoll_Pelvis"},          {"Spine", "ragdoll_Spine"},
        {"Spine2", "ragdoll_Chest"},         {"Head", "ragdoll_Head"},
        {"LeftArm", "ragdoll_LeftUpperArm"}, {"LeftForeArm", "ragdoll_LeftForearm"},
        {"RightArm", "ragdoll_RightUpperArm"}, {"RightForeArm", "ragdoll_RightForearm"},
        {"LeftUpLeg", "ragdoll_LeftThigh"},  {"LeftLeg", "ragdoll_LeftCalf"},
        {"RightUpLeg", "ragdoll_RightThigh"}, {"RightLeg", "ragdoll_RightCalf"},
    };
    text += "mapper player player_ragdoll\n";
    for (const auto& [from, to] : pairs)
        text += std::string("map ") + from + " " + to + "\n";
    text += "mapper player_ragdoll player\n";
    for (const auto& [from, to] : pairs)
        text += std::string("map ") + to + " " + from + "\n";
    text += R"(ragdoll player player_ragdoll
body ragdoll_Pelvis box 12 0.15 0.1 0.1 t 0 0.05 0
body ragdoll_Spine box 10 0.15 0.12 0.09 t 0 0.12 0
body ragdoll_Chest box 12 0.17 0.15 0.1 t 0 0.12 0
body ragdoll_Head sphere 5 0.11 0.11 0.11 t 0 0.12 0
body ragdoll_LeftUpperArm capsule 2.5 0.05 0.1 0.05 t 0.14 0 0 r 0 0 0.7071068 0.7071068
body ragdoll_LeftForearm capsule 1.5 0.04 0.1 0.04 t 0.13 0 0 r 0 0 0.7071068 0.7071068
body ragdoll_RightUpperArm capsule 2.5 0.05 0.1 0.05 t -0.14 0 0 r 0 0 0.7071068 0.7071068
body ragdoll_RightForearm capsule 1.5 0.04 0.1 0.04 t -0.13 0 0 r 0 0 0.7071068 0.7071068
body ragdoll_LeftThigh capsule 7 0.07 0.15 0.07 t 0 -0.22 0
body ragdoll_LeftCalf capsule 4 0.05 0.15 0.05 t 0 -0.2 0
body ragdoll_RightThigh capsule 7 0.07 0.15 0.07 t 0 -0.22 0
body ragdoll_RightCalf capsule 4 0.05 0.15 0.05 t 0 -0.2 0
joint ragdoll ragdoll_Pelvis ragdoll_Spine 0 1.15 0 axis 0 1 0 limits -0.4 0.4 cone 0.4 motor 200
joint ragdoll ragdoll_Spine ragdoll_Chest 0 1.4 0 axis 0 1 0 limits -0.4 0.4 cone 0.4 motor 200
joint ragdoll ragdoll_Chest ragdoll_Head 0 1.7 0 axis 0 1 0 limits -0.6 0.6 cone 0.6 motor 60
joint ragdoll ragdoll_Chest ragdoll_LeftUpperArm 0.2 1.5 0 axis 1 0 0 limits -0.8 0.8 cone 1.2
joint hinge ragdoll_LeftUpperArm ragdoll_LeftForearm 0.48 1.5 0 axis 0 1 0 limits 0 2.2
joint ragdoll ragdoll_Chest ragdoll_RightUpperArm -0.2 1.5 0 axis -1 0 0 limits -0.8 0.8 cone 1.2
joint hinge ragdoll_RightUpperArm ragdoll_RightForearm -0.48 1.5 0 axis 0 -1 0 limits 0 2.2
joint ragdoll ragdoll_Pelvis ragdoll_LeftThigh 0.1 0.95 0 axis 0 -1 0 limits -0.3 0.3 cone 0.9
joint hinge ragdoll_LeftThigh ragdoll_LeftCalf 0.1 0.5 0 axis 1 0 0 limits -2.2 0
joint ragdoll ragdoll_Pelvis ragdoll_RightThigh -0.1 0.95 0 axis 0 -1 0 limits -0.3 0.3 cone 0.9
joint hinge ragdoll_RightThigh ragdoll_RightCalf -0.1 0.5 0 axis 1 0 0 limits -2.2 0
)";
    return text;
}

struct SSampleClip
{
    const char* name;
    float duration;
    unsigned frames;
    float lowering;      // the root's drop from the standing pose, metres
    float swing;         // degrees the first two legs swing each way
    float metresPerPass; // extracted root motion along +z; 0: none
    bool upperBodyOnly;
    bool trackSuffix; // annotations named "<bone>_AnimationTrack"
};

// Tracks for every bone (or the upper body), keyed at the first, middle and
// last frame; the legs swing and the root lowers as the clip says.
std::string ClipText(const SSampleClip& clip, const std::vector<SSampleBone>& bones,
                     const std::string& rootName, const std::vector<std::string>& swingBones)
{
    std::string text = "animation " + std::string(clip.name) + " " + Number(clip.duration) + " " +
                       std::to_string(clip.frames) + "\n";
    const unsigned last = clip.frames - 1;
    const unsigned middle = last / 2;
    size_t track = 0;
    for (size_t bone = 0; bone < bones.size(); ++bone)
    {
        const SSampleBone& b = bones[bone];
        const bool upper =
            b.name.find("Spine") != std::string::npos || b.name.find("Arm") != std::string::npos ||
            b.name.find("Hand") != std::string::npos || b.name.find("Shoulder") != std::string::npos;
        const bool ragdoll = b.name.rfind("ragdoll_", 0) == 0;
        if (clip.upperBodyOnly && (!upper || ragdoll))
            continue;
        text +=
            "track " + b.name + (clip.trackSuffix ? "_AnimationTrack " : " ") + std::to_string(bone) + "\n";
        const float y = b.name == rootName ? b.y - clip.lowering : b.y;
        const std::string at = " t " + Number(b.x) + " " + Number(y) + " " + Number(b.z);
        const bool swings = std::find(swingBones.begin(), swingBones.end(), b.name) != swingBones.end();
        const float sign = swings && b.name == swingBones.front() ? 1.0f : -1.0f;
        const std::string t = std::to_string(track);
        const std::string still = YawText(b.yaw);
        text += "key " + t + " 0" + at + (swings ? PitchText(sign * clip.swing) : still) + "\n";
        if (swings && last > 1)
            text += "key " + t + " " + std::to_string(middle) + at + PitchText(-sign * clip.swing) + "\n";
        text += "key " + t + " " + std::to_string(last) + at + (swings ? PitchText(sign * clip.swing) : still) +
                "\n";
        ++track;
    }
    if (clip.metresPerPass != 0.0f)
        text += "motion 0 t 0 0 0\nmotion " + std::to_string(last) + " t 0 0 " + Number(clip.metresPerPass) +
                "\n";
    return text;
}
} // namespace

namespace NSampleData
{
std::vector<SAnimationFile> GetSampleAnimationFiles()
{
    const std::vector<SSampleBone> player = PlayerBones();
    const std::vector<SSampleBone> deer = DeerBones();
    std::vector<SAnimationFile> files = {
        {"Characters/Player/player.skel", SkeletonText("player", player) + "slot blink\n"},
        {"Characters/Deer/deer.skel", SkeletonText("deer", deer)},
        {"Characters/Player/player_ragdoll.rag", PlayerRagdollText(player)},
        {"Characters/Deer/deer_ragdoll.rag", DeerRagdollText(deer)},
        {"Characters/Deer/deer_internals.rag", DeerInternalsText(deer)},
    };
    const std::vector<std::string> legs = {"LeftUpLeg", "RightUpLeg"};
    const SSampleClip playerClips[] = {
        {"idle", 2.0f, 3, 0.0f, 0.0f, 0.0f, false, false},
        {"walk", 1.0f, 31, 0.0f, 20.0f, 1.4f, false, false},
        {"run", 0.7f, 22, 0.05f, 35.0f, 2.45f, false, true},
        {"crouch_idle", 2.0f, 3, 0.4f, 0.0f, 0.0f, false, false},
        {"prone_idle", 2.0f, 3, 0.8f, 0.0f, 0.0f, false, false},
        {"stand_to_crouch", 0.5f, 16, 0.4f, 0.0f, 0.0f, false, false},
        {"crouch_to_stand", 0.5f, 16, 0.2f, 0.0f, 0.0f, false, false},
        {"crouch_to_prone", 0.8f, 25, 0.8f, 0.0f, 0.0f, false, false},
        {"prone_to_crouch", 0.8f, 25, 0.6f, 0.0f, 0.0f, false, false},
        {"ub_wield_rifle", 0.5f, 2, 0.0f, 0.0f, 0.0f, true, false},
        {"ub_aim_rifle", 0.5f, 2, 0.0f, 0.0f, 0.0f, true, false},
        {"use_item", 1.2f, 37, 0.0f, 0.0f, 0.0f, false, false},
        // The jump, the fall's loop and its two lean poses, the landing.
        {"jump", 0.8f, 25, 0.0f, 10.0f, 0.0f, false, false},
        {"fall_loop", 1.0f, 31, 0.0f, 25.0f, 0.0f, false, false},
        {"lean_left", 0.5f, 16, 0.05f, 0.0f, 0.0f, false, false},
        {"lean_right", 0.5f, 16, 0.05f, 0.0f, 0.0f, false, false},
        {"land", 0.4f, 13, 0.2f, 0.0f, 0.0f, false, false},
        // The rifle's reload in the arms; the crouched walk and the crawl.
        {"reload", 1.6f, 49, 0.0f, 0.0f, 0.0f, true, false},
        {"crouch_walk", 1.0f, 31, 0.4f, 15.0f, 0.8f, false, false},
        {"prone_crawl", 1.2f, 37, 0.8f, 10.0f, 0.5f, false, false},
    };
    for (const SSampleClip& clip : playerClips)
        files.push_back(
            {"Animations/Player/" + std::string(clip.name) + ".ban", ClipText(clip, player, "Hips", legs)});
    // One base name is one resource to the animation manager: the deer's clips
    // carry their own names.
    const std::vector<std::string> deerLegs = {"FrontLeftLeg", "FrontRightLeg"};
    // The deer looks along -z: the walk covers 1.5 m a second that way, the
    // run 8 m; the death clip lowers the body to the ground; the call stands.
    const SSampleClip deerClips[] = {
        {"deer_idle", 3.0f, 3, 0.0f, 0.0f, 0.0f, false, false},
        {"deer_walk", 1.2f, 37, 0.0f, 15.0f, -1.8f, false, false},
        {"deer_run", 0.6f, 19, 0.0f, 35.0f, -4.8f, false, false},
        {"deer_die", 1.0f, 31, 0.8f, 0.0f, 0.0f, false, false},
        // Grazing with the head down, once through; a hit deer's limp.
        {"deer_graze", 2.5f, 4, 0.3f, 0.0f, 0.0f, false, false},
        {"deer_wounded", 1.2f, 37, 0.1f, 10.0f, -1.2f, false, false},
        {"deer_call", 1.5f, 3, 0.0f, 0.0f, 0.0f, false, false},
    };
    for (const SSampleClip& clip : deerClips)
        files.push_back(
            {"Animations/Deer/" + std::string(clip.name) + ".ban", ClipText(clip, deer, "Spine", deerLegs)});
    // The coyote looks along -z as the deer does: it trots at 1.5 m a
    // second, runs and charges at 8; it crouches low to threaten, lunges in
    // a bluff, tears at a carcass with its head down, and dies to the ground.
    const std::vector<SSampleBone> coyote = CoyoteBones();
    files.push_back({"Characters/Coyote/coyote.skel", SkeletonText("coyote", coyote)});
    const SSampleClip coyoteClips[] = {
        {"coyote_idle", 2.0f, 3, 0.0f, 0.0f, 0.0f, false, false},
        {"coyote_walk", 0.8f, 25, 0.0f, 20.0f, -1.2f, false, false},
        {"coyote_run", 0.4f, 13, 0.0f, 40.0f, -3.2f, false, false},
        {"coyote_threaten", 1.0f, 4, 0.12f, 5.0f, 0.0f, false, false},
        {"coyote_lunge", 0.7f, 22, 0.08f, 45.0f, -1.4f, false, false},
        {"coyote_feed", 2.0f, 4, 0.2f, 0.0f, 0.0f, false, false},
        {"coyote_die", 0.8f, 25, 0.45f, 0.0f, 0.0f, false, false},
    };
    for (const SSampleClip& clip : coyoteClips)
        files.push_back({"Animations/Coyote/" + std::string(clip.name) + ".ban",
                         ClipText(clip, coyote, "Spine", deerLegs)});
    // Turning on the spot: the root turns a quarter a pass, the legs step.
    for (const auto& [name, degrees] : {std::pair{"coyote_turn_left", 90.0f}, std::pair{"coyote_turn_right", -90.0f}})
    {
        const SSampleClip clip{name, 0.8f, 25, 0.0f, 15.0f, 0.0f, false, false};
        const float half = degrees * 3.14159265f / 360.0f;
        files.push_back({"Animations/Coyote/" + std::string(name) + ".ban",
                         ClipText(clip, coyote, "Spine", deerLegs) + "motion 0 t 0 0 0\nmotion " +
                             std::to_string(clip.frames - 1) + " t 0 0 0 r 0 " + Number(std::sin(half)) + " 0 " +
                             Number(std::cos(half)) + "\n"});
    }
    // The small ground bird: a body, a head, two wings and two legs; it walks
    // on its legs and flies on its wings.
    const std::vector<SSampleBone> bird = {
        {"Root", "-", 0, 0, 0},          {"Body", "Root", 0, 0.2f, 0},
        {"Head", "Body", 0, 0.1f, -0.1f}, {"LeftWing", "Body", 0.06f, 0.02f, 0},
        {"RightWing", "Body", -0.06f, 0.02f, 0}, {"LeftLeg", "Body", 0.03f, -0.05f, 0},
        {"RightLeg", "Body", -0.03f, -0.05f, 0},
    };
    files.push_back({"Characters/Bird/bird.skel", SkeletonText("bird", bird)});
    files.push_back({"Animations/Bird/bird_walk.ban",
                     ClipText({"bird_walk", 0.6f, 19, 0.0f, 25.0f, -0.5f, false, false}, bird, "Body",
                              {"LeftLeg", "RightLeg"})});
    files.push_back({"Animations/Bird/bird_fly.ban",
                     ClipText({"bird_fly", 0.4f, 13, 0.0f, 60.0f, -3.0f, false, false}, bird, "Body",
                              {"LeftWing", "RightWing"})});
    // Rising off the ground (the wings beat hard, no root motion: the body
    // climbs by its flight), crouched in cover, and falling dead.
    files.push_back({"Animations/Bird/bird_take_off.ban",
                     ClipText({"bird_take_off", 0.5f, 16, 0.0f, 80.0f, 0.0f, false, false}, bird, "Body",
                              {"LeftWing", "RightWing"})});
    files.push_back({"Animations/Bird/bird_crouch.ban",
                     ClipText({"bird_crouch", 1.0f, 7, 0.1f, 5.0f, 0.0f, false, false}, bird, "Body",
                              {"LeftWing", "RightWing"})});
    files.push_back({"Animations/Bird/bird_die.ban",
                     ClipText({"bird_die", 0.8f, 25, 0.15f, 40.0f, 0.0f, false, false}, bird, "Body",
                              {"LeftWing", "RightWing"})});
    files.push_back({"Animations/Bird/bird_dead.ban",
                     ClipText({"bird_dead", 0.2f, 3, 0.15f, 0.0f, 0.0f, false, false}, bird, "Body",
                              {"LeftWing", "RightWing"})});
    // The rifle's own skeleton: its bones (the bone map's, the rounds' and the
    // cases') all at the rifle's origin, as its model places them; its reload
    // clip moves none of them.
    std::vector<SSampleBone> rifle = {{"root", "-", 0, 0, 0}, {"scope_mount", "root", 0, 0, 0}};
    for (int round = 0; round < 5; ++round)
        for (const char* kind : {"round_", "case_"})
            rifle.push_back({kind + std::to_string(round), "root", 0, 0, 0});
    files.push_back({"Characters/Rifle/rifle.skel", SkeletonText("rifle", rifle)});
    files.push_back({"Animations/Rifle/rifle_reload.ban",
                     ClipText({"rifle_reload", 1.8f, 55, 0.0f, 0.0f, 0.0f, false, false}, rifle, "root", {})});
    // The deer caller's skeleton: its body and the reed a call shakes.
    const std::vector<SSampleBone> caller = {{"root", "-", 0, 0, 0}, {"reed", "root", 0, 0, 0.08f}};
    files.push_back({"Characters/Caller/caller.skel", SkeletonText("caller", caller)});
    files.push_back({"Animations/Caller/caller_idle.ban",
                     ClipText({"caller_idle", 1.0f, 3, 0.0f, 0.0f, 0.0f, false, false}, caller, "root", {})});
    files.push_back({"Animations/Caller/caller_call.ban",
                     ClipText({"caller_call", 0.5f, 16, 0.0f, 15.0f, 0.0f, false, false}, caller, "root", {"reed"})});
    // The antler skeletons the deer's antlers and their extra points are posed on.
    for (const NSampleAntlers::SSkeleton& skeleton : NSampleAntlers::Skeletons())
    {
        std::vector<SSampleBone> bones;
        for (const NSampleAntlers::SBone& bone : skeleton.bones)
            bones.push_back({bone.name, bone.parent < 0 ? "-" : skeleton.bones[size_t(bone.parent)].name,
                             bone.translation[0], bone.translation[1], bone.translation[2]});
        std::string path = skeleton.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        files.push_back({path, SkeletonText(skeleton.name, bones)});
    }
    return files;
}

bool WriteSampleAnimations(const std::string& folder, std::string& error)
{
    for (const SAnimationFile& file : GetSampleAnimationFiles())
    {
        const std::filesystem::path path = std::filesystem::path(folder) / file.path;
        std::error_code code;
        std::filesystem::create_directories(path.parent_path(), code);
        if (!NAnimPack::Build(file.description, path.string(), error))
        {
            error = file.path + ": " + error;
            return false;
        }
    }
    return true;
}
} // namespace NSampleData
