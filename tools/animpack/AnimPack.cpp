/*
 * Turns a line-based text description into an animation container, writes and reads such
 * containers as files, and prints them as text. The compiler takes one statement at a time and
 * keeps the latest skeleton, animation, mapper and ragdoll as the targets of the statements that
 * follow. Skeletons, mappers and ragdolls enter the container at once and are filled in place,
 * while an animation stays pending until the next one or the end of the text, when its sparse keys
 * are expanded to one per frame. Build adds serialization to Compile, and ReadFile supplies
 * containers that Print can show.
 */
#include "AnimPack.h"

#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

using NPlatform::SAnimBinding;
using NPlatform::SAnimClip;
using NPlatform::SAnimContainer;
using NPlatform::SAnimRagdoll;
using NPlatform::SAnimSkeleton;
using NPlatform::SAnimSkeletonMapper;
using NPlatform::SQsTransform;
using NPlatform::SRagdollBody;
using NPlatform::SRagdollConstraint;

namespace
{
// Holds only the frames that were given a key. KeyAt relies on the map's order to find the
// neighbours of a frame.
struct SKeyedTrack
{
    std::map<uint32_t, SQsTransform> keys; // by frame
};

// An animation still being described. Its keys may arrive in any frame order, so the clip's dense
// arrays are filled only by FinishAnimation.
struct SPendingAnimation
{
    std::shared_ptr<SAnimClip> clip;
    std::shared_ptr<SAnimBinding> binding;
    std::vector<SKeyedTrack> tracks;
    std::map<uint32_t, SQsTransform> motion;
};

// Serves one description: Compile moves the container out at the end, and the "latest" pointers
// are not reset, so a new text needs a new object.
class CDescriptionCompiler
{
public:
    // Reads line by line and stops at the first fault. The caller's container is assigned only on
    // success and keeps its old content otherwise.
    bool Compile(const std::string& text, SAnimContainer& container, std::string& error)
    {
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
        {
            if (const size_t comment = line.find('#'); comment != std::string::npos)
                line.erase(comment);
            std::istringstream words(line);
            std::string command;
            // Blank lines and lines holding only a comment have no first word and are skipped, but
            // they still count in the line number.
            if (!(words >> command))
                continue;
            if (!Statement(command, words))
            {
                // A fault found while closing an animation carries the line of the next
                // "animation" statement, because that statement triggers the closing.
                error = "line " + std::to_string(number) + ": " + m_error;
                return false;
            }
        }
        // No statement follows the last animation, so it is closed here. Without this call it
        // would be missing from the container. A fault at this point has no line number.
        if (!FinishAnimation())
        {
            error = m_error;
            return false;
        }
        container = std::move(m_container);
        return true;
    }

private:
    // Returns false so that a handler can record its message and leave in one statement.
    bool Fail(const std::string& what)
    {
        m_error = what;
        return false;
    }

    // The command word is already taken from the stream, so the handler starts at its first
    // argument.
    bool Statement(const std::string& command, std::istringstream& words)
    {
        if (command == "skeleton")
            return NewSkeleton(words);
        if (command == "bone")
            return Bone(words);
        if (command == "slot")
            return Slot(words);
        if (command == "animation")
            return NewAnimation(words);
        if (command == "track")
            return Track(words);
        if (command == "key")
            return Key(words);
        if (command == "motion")
            return Motion(words);
        if (command == "mapper")
            return NewMapper(words);
        if (command == "map")
            return Map(words);
        if (command == "ragdoll")
            return NewRagdoll(words);
        if (command == "body")
            return Body(words);
        if (command == "joint")
            return Joint(words);
        return Fail("unknown statement " + command);
    }

    // Only skeletons declared above the current line can be found. If two share a name, the first
    // one wins.
    bool SkeletonIndex(const std::string& name, uint32_t& index)
    {
        for (size_t i = 0; i < m_container.skeletons.size(); ++i)
            if (m_container.skeletons[i]->name == name)
            {
                index = static_cast<uint32_t>(i);
                return true;
            }
        return Fail("no earlier skeleton " + name);
    }

    // Gives the bone's position in boneNames, the same numbering that parents, boneMap and ragdoll
    // bodies use. The first of two equal names wins.
    bool BoneIndex(const SAnimSkeleton& skeleton, const std::string& name, int16_t& index)
    {
        const auto found = std::find(skeleton.boneNames.begin(), skeleton.boneNames.end(), name);
        if (found == skeleton.boneNames.end())
            return Fail("skeleton " + skeleton.name + " has no bone " + name);
        index = static_cast<int16_t>(found - skeleton.boneNames.begin());
        return true;
    }

    bool NewMapper(std::istringstream& words)
    {
        std::string from, to;
        auto mapper = std::make_shared<SAnimSkeletonMapper>();
        if (!(words >> from >> to))
            return Fail("mapper needs two skeletons");
        // Both names must resolve before the mapper is stored, so a container never holds one with
        // an unresolved skeleton.
        if (!SkeletonIndex(from, mapper->fromSkeleton) || !SkeletonIndex(to, mapper->toSkeleton))
            return false;
        // One entry for each source bone known at this point; -1 means the bone has no target, and
        // PrintMapper leaves it out.
        mapper->boneMap.assign(m_container.skeletons[mapper->fromSkeleton]->GetBoneCount(), int16_t(-1));
        m_mapper = mapper;
        m_container.mappers.push_back(mapper);
        return true;
    }

    bool Map(std::istringstream& words)
    {
        std::string from, to;
        if (!m_mapper || !(words >> from >> to))
            return Fail("map needs a mapper and two bones");
        int16_t a = 0, b = 0;
        if (!BoneIndex(*m_container.skeletons[m_mapper->fromSkeleton], from, a) ||
            !BoneIndex(*m_container.skeletons[m_mapper->toSkeleton], to, b))
            return false;
        // Indexed by source bone, so a second "map" for the same source replaces the first, while
        // several source bones may share one target.
        m_mapper->boneMap[size_t(a)] = b;
        return true;
    }

    bool NewRagdoll(std::istringstream& words)
    {
        auto ragdoll = std::make_shared<SAnimRagdoll>();
        std::string skeleton;
        if (!(words >> ragdoll->name >> skeleton))
            return Fail("ragdoll needs a name and a skeleton");
        if (!SkeletonIndex(skeleton, ragdoll->skeleton))
            return false;
        // The compiler and the container share this object, so later bodies and joints appear in
        // the container without another step.
        m_ragdoll = ragdoll;
        m_container.ragdolls.push_back(ragdoll);
        return true;
    }

    // Adds a rigid body to the latest ragdoll. The bone is looked up in the ragdoll's own
    // skeleton, which need not be the latest skeleton declared.
    bool Body(std::istringstream& words)
    {
        static const std::map<std::string, uint32_t> kShapes = {
            {"box", SRagdollBody::SHAPE_BOX}, {"sphere", SRagdollBody::SHAPE_SPHERE},
            {"capsule", SRagdollBody::SHAPE_CAPSULE}};
        std::string bone, shape;
        SRagdollBody body;
        // The three half extents are required for every shape, a sphere included, because the
        // optional transform words come straight after them.
        if (!m_ragdoll || !(words >> bone >> shape >> body.mass >> body.halfExtents.x >> body.halfExtents.y >>
                            body.halfExtents.z))
            return Fail("body needs a ragdoll, a bone, a shape, a mass and half extents");
        const auto kind = kShapes.find(shape);
        if (kind == kShapes.end())
            return Fail("unknown body shape " + shape);
        body.shape = kind->second;
        if (!BoneIndex(*m_container.skeletons[m_ragdoll->skeleton], bone, body.bone))
            return false;
        SQsTransform local;
        // Scale is refused: only the translation and rotation are copied into the body.
        if (!Transform(words, local, false))
            return false;
        body.localTranslation = local.translation;
        body.localRotation = local.rotation;
        m_ragdoll->bodies.push_back(body);
        return true;
    }

    // Joints are written with bone names but stored with body indices. With bodies on bones 0 and
    // 4, in that order, a joint between them stores 0 and 1.
    bool BodyOfBone(const std::string& bone, int16_t& body)
    {
        int16_t index = 0;
        if (!BoneIndex(*m_container.skeletons[m_ragdoll->skeleton], bone, index))
            return false;
        const int32_t found = m_ragdoll->FindBodyOfBone(index);
        // A bone can exist without a body, so the "body" statement must come before a joint that
        // uses it.
        if (found < 0)
            return Fail("bone " + bone + " has no body");
        body = static_cast<int16_t>(found);
        return true;
    }

    // Reads the fixed part first, then tagged parts up to the end of the line. The joint is stored
    // only after the whole line has been accepted.
    bool Joint(std::istringstream& words)
    {
        std::string kind, a, b;
        SRagdollConstraint joint;
        if (!m_ragdoll || !(words >> kind >> a >> b >> joint.pivot.x >> joint.pivot.y >> joint.pivot.z))
            return Fail("joint needs a ragdoll, a kind, two bones and a pivot");
        if (kind == "ragdoll")
            joint.type = SRagdollConstraint::kTypeRagdoll;
        else if (kind == "hinge")
            joint.type = SRagdollConstraint::kTypeLimitedHinge;
        else
            return Fail("unknown joint kind " + kind);
        if (!BodyOfBone(a, joint.bodyA) || !BodyOfBone(b, joint.bodyB))
            return false;
        std::string tag;
        // The parts may come in any order, and a repeated one overwrites the earlier values. A
        // part left out keeps the default of SRagdollConstraint.
        while (words >> tag)
        {
            bool read = false;
            if (tag == "axis")
                read = static_cast<bool>(words >> joint.axis.x >> joint.axis.y >> joint.axis.z);
            else if (tag == "limits")
                read = static_cast<bool>(words >> joint.minAngle >> joint.maxAngle);
            else if (tag == "cone")
                read = static_cast<bool>(words >> joint.coneAngle);
            else if (tag == "motor")
                read = static_cast<bool>(words >> joint.motorMaxForce);
            else
                return Fail("unknown joint part " + tag);
            // A known tag with too few or unreadable numbers ends here, so a half-read axis or
            // limit never reaches the ragdoll.
            if (!read)
                return Fail("incomplete joint part " + tag);
        }
        m_ragdoll->constraints.push_back(joint);
        return true;
    }

    // Optional "t", "r" and "s" groups; allowRotationOnly leaves out scale.
    bool Transform(std::istringstream& words, SQsTransform& t, bool allowScale)
    {
        std::string tag;
        // Consumes the rest of the line, so a handler must read its own arguments before it calls
        // Transform.
        while (words >> tag)
        {
            bool read = false;
            if (tag == "t")
                read = static_cast<bool>(words >> t.translation.x >> t.translation.y >> t.translation.z);
            else if (tag == "r")
                read =
                    static_cast<bool>(words >> t.rotation.x >> t.rotation.y >> t.rotation.z >> t.rotation.w);
            else if (tag == "s" && allowScale)
                read = static_cast<bool>(words >> t.scale.x >> t.scale.y >> t.scale.z);
            else
                return Fail("unknown transform part " + tag);
            if (!read)
                return Fail("incomplete transform part " + tag);
        }
        const float length = std::sqrt(t.rotation.x * t.rotation.x + t.rotation.y * t.rotation.y +
                                       t.rotation.z * t.rotation.z + t.rotation.w * t.rotation.w);
        // Written as a negated comparison so that a NaN length is refused along with zero; the
        // division below needs a positive length.
        if (!(length > 0.0f))
            return Fail("zero rotation");
        // Rotations may be written unnormalized: "r 0 0 1 1" has length 1.414 and becomes (0, 0,
        // 0.707, 0.707).
        t.rotation = {t.rotation.x / length, t.rotation.y / length, t.rotation.z / length,
                      t.rotation.w / length};
        return true;
    }

    bool NewSkeleton(std::istringstream& words)
    {
        auto skeleton = std::make_shared<SAnimSkeleton>();
        if (!(words >> skeleton->name))
            return Fail("skeleton without a name");
        // Later "bone" and "slot" statements go to this skeleton. A pending animation is not
        // closed by it and can still take tracks and keys.
        m_skeleton = skeleton;
        m_container.skeletons.push_back(skeleton);
        return true;
    }

    // Appends a bone to the latest skeleton. Its index is the number of bones declared before it.
    bool Bone(std::istringstream& words)
    {
        if (!m_skeleton)
            return Fail("bone outside a skeleton");
        std::string name, parent;
        if (!(words >> name >> parent))
            return Fail("bone needs a name and a parent");
        int16_t parentIndex = -1;
        if (parent != "-")
        {
            const auto& names = m_skeleton->boneNames;
            // The new bone is not in the list yet, so it cannot be its own parent, and a parent's
            // index is always lower than its child's.
            const auto found = std::find(names.begin(), names.end(), parent);
            if (found == names.end())
                return Fail("parent " + parent + " is not an earlier bone");
            parentIndex = static_cast<int16_t>(found - names.begin());
        }
        SQsTransform reference;
        if (!Transform(words, reference, true))
            return false;
        // The three arrays run in parallel by bone index. They grow together, after the last
        // check, so a refused line cannot leave them with different lengths.
        m_skeleton->boneNames.push_back(name);
        m_skeleton->parents.push_back(parentIndex);
        m_skeleton->referencePose.push_back(reference);
        return true;
    }

    bool Slot(std::istringstream& words)
    {
        std::string name;
        if (!m_skeleton || !(words >> name))
            return Fail("slot needs a skeleton and a name");
        m_skeleton->floatSlotNames.push_back(name);
        return true;
    }

    // Closes the previous animation before it starts a new one, since only one can be pending.
    bool NewAnimation(std::istringstream& words)
    {
        if (!FinishAnimation())
            return false;
        auto clip = std::make_shared<SAnimClip>();
        if (!(words >> clip->name >> clip->duration >> clip->frameCount))
            return Fail("animation needs a name, a duration and a frame count");
        // Zero frames would leave nothing to sample, and the upper limit bounds the key array,
        // which grows as frames times tracks.
        if (clip->frameCount == 0 || clip->frameCount > 100000)
            return Fail("frame count out of range");
        m_animation = SPendingAnimation{};
        m_animation->clip = clip;
        m_animation->binding = std::make_shared<SAnimBinding>();
        // The binding points at the clip itself. Print later pairs the two by this pointer.
        m_animation->binding->animation = clip;
        return true;
    }

    // Adds a track to the pending animation. Tracks are numbered from 0 in the order they are
    // declared, and "key" uses that number.
    bool Track(std::istringstream& words)
    {
        if (!m_animation)
            return Fail("track outside an animation");
        std::string annotation;
        if (!(words >> annotation))
            return Fail("track needs an annotation name or -");
        // Without a bone argument the track drives the bone of its own number: the third track
        // gets bone 2.
        int bone = static_cast<int>(m_animation->tracks.size());
        if (std::string text; words >> text)
        {
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            // The index is stored as int16_t, hence the limit of 32767; -1 leaves the track
            // unbound. It is not compared with a skeleton, because an animation names none.
            if (*end || value < -1 || value > 32767)
                return Fail("bad bone index " + text);
            bone = static_cast<int>(value);
        }
        // The dash becomes an empty name, which PrintAnimation shows as "(none)".
        m_animation->clip->annotationNames.push_back(annotation == "-" ? std::string() : annotation);
        m_animation->binding->trackToBone.push_back(static_cast<int16_t>(bone));
        // Annotation names, bound bones and key tracks share the track index, so one entry is
        // added to each of the three.
        m_animation->tracks.emplace_back();
        return true;
    }

    // Reads m_animation without testing it, so callers must first have checked that an animation
    // is pending. Valid frames run from 0 to frameCount - 1.
    bool Frame(std::istringstream& words, uint32_t& frame)
    {
        if (!(words >> frame) || frame >= m_animation->clip->frameCount)
            return Fail("frame missing or past the animation's frames");
        return true;
    }

    bool Key(std::istringstream& words)
    {
        size_t track = 0;
        uint32_t frame = 0;
        if (!m_animation)
            return Fail("key outside an animation");
        // The track must already be declared: after two "track" lines, only 0 and 1 are accepted.
        if (!(words >> track) || track >= m_animation->tracks.size())
            return Fail("key names no track");
        SQsTransform key;
        // The order matters, as both calls read from the same stream: the frame number stands
        // before the transform groups.
        if (!Frame(words, frame) || !Transform(words, key, true))
            return false;
        // A second key for the same track and frame replaces the first.
        m_animation->tracks[track].keys[frame] = key;
        return true;
    }

    bool Motion(std::istringstream& words)
    {
        uint32_t frame = 0;
        if (!m_animation)
            return Fail("motion outside an animation");
        SQsTransform key;
        // Motion has no scale, as the clip stores only a translation and a rotation for it.
        if (!Frame(words, frame) || !Transform(words, key, false))
            return false;
        m_animation->motion[frame] = key;
        return true;
    }

    // Samples sparse keys at one frame: the exact key if there is one, a blend between two
    // neighbours, or the nearest key outside their range. No keys give a default transform.
    static SQsTransform KeyAt(const std::map<uint32_t, SQsTransform>& keys, uint32_t frame)
    {
        if (keys.empty())
            return {};
        // Finds the first key at or after the frame. If there is none, the frame lies past the
        // last key and holds it.
        const auto after = keys.lower_bound(frame);
        if (after == keys.end())
            return std::prev(after)->second;
        // At the first key there is no earlier one to blend with, so std::prev must not be reached
        // in that case.
        if (after->first == frame || after == keys.begin())
            return after->second;
        const auto before = std::prev(after);
        // With keys at frames 10 and 20, frame 13 gives 3 / 10 = 0.3. The divisor is never zero,
        // because map keys are distinct.
        const float alpha =
            static_cast<float>(frame - before->first) / static_cast<float>(after->first - before->first);
        return NPlatform::Interpolate(before->second, after->second, alpha);
    }

    // Expands the pending animation into its clip, validates it and moves it to the container.
    // Calling it with nothing pending succeeds, so the first "animation" line and a text without
    // animations need no special case.
    bool FinishAnimation()
    {
        if (!m_animation)
            return true;
        SPendingAnimation& pending = *m_animation;
        SAnimClip& clip = *pending.clip;
        clip.trackCount = static_cast<uint32_t>(pending.tracks.size());
        // Keys are stored frame by frame, with the tracks side by side: with 3 tracks, track 1 of
        // frame 2 lies at 2 * 3 + 1 = 7.
        for (uint32_t frame = 0; frame < clip.frameCount; ++frame)
            for (const SKeyedTrack& track : pending.tracks)
                clip.keys.push_back(KeyAt(track.keys, frame));
        // Without "motion" lines clip.motion stays empty; otherwise it gets exactly one entry per
        // frame, sampled like a track.
        if (!pending.motion.empty())
        {
            for (uint32_t frame = 0; frame < clip.frameCount; ++frame)
            {
                const SQsTransform key = KeyAt(pending.motion, frame);
                clip.motion.push_back({key.translation, key.rotation});
            }
        }
        // Checked once the arrays are complete and before the clip is published, so a clip that
        // fails never enters the container.
        if (const std::string fault = clip.Validate(); !fault.empty())
            return Fail("animation " + clip.name + ": " + fault);
        m_container.animations.push_back(pending.clip);
        m_container.bindings.push_back(pending.binding);
        // Clears the pending state, so a "key" or "track" needs a new animation and the next call
        // has nothing to add twice.
        m_animation.reset();
        return true;
    }

    SAnimContainer m_container;
    // The same object as the last entry of m_container.skeletons, or null before the first
    // "skeleton" line.
    std::shared_ptr<SAnimSkeleton> m_skeleton;
    // Not part of m_container until FinishAnimation succeeds.
    std::optional<SPendingAnimation> m_animation;
    std::shared_ptr<SAnimSkeletonMapper> m_mapper;
    std::shared_ptr<SAnimRagdoll> m_ragdoll;
    // The latest message, without a line number; Compile adds that.
    std::string m_error;
};

// Takes exactly three values so that one function serves the printers. Callers with fewer pass
// zeros, which printf-style formatting ignores, and four-part rotations are printed with two
// calls. The result is cut at 127 characters.
std::string Format(const char* format, double a, double b, double c)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

void PrintSkeleton(std::ostringstream& out, const SAnimSkeleton& skeleton)
{
    out << "skeleton " << skeleton.name << ": " << skeleton.GetBoneCount() << " bones, "
        << skeleton.floatSlotNames.size() << " float slots\n";
    // Rounded so a half turn's cosine prints as 0, not -0.
    const auto rounded = [](float value) { return std::fabs(value) < 0.0005f ? 0.0 : double(value); };
    for (size_t bone = 0; bone < skeleton.GetBoneCount(); ++bone)
    {
        out << "  bone " << bone << " " << skeleton.boneNames[bone] << " parent " << skeleton.parents[bone];
        // The pose may hold fewer entries than there are bones; such a bone is printed without a
        // position.
        if (bone < skeleton.referencePose.size())
        {
            // The test on w below uses its absolute value because q and -q are the same rotation,
            // so w near -1 also counts as unturned.
            const SQsTransform& local = skeleton.referencePose[bone];
            out << Format(" at (%.3f, %.3f, %.3f)", rounded(local.translation.x), rounded(local.translation.y),
                          rounded(local.translation.z));
            // Only a bone turned in its parent's frame says how.
            if (std::fabs(local.rotation.w) < 0.9999995f)
                out << Format(" turned (%.3f, %.3f, %.3f", rounded(local.rotation.x), rounded(local.rotation.y),
                              rounded(local.rotation.z))
                    << Format(", %.3f)", rounded(local.rotation.w), 0, 0);
        }
        out << "\n";
    }
    for (const std::string& slot : skeleton.floatSlotNames)
        out << "  slot " << slot << "\n";
}

void PrintAnimation(std::ostringstream& out, const SAnimClip& clip, const SAnimBinding* binding)
{
    out << "animation " << clip.name << ": kind " << SAnimClip::kKindKeyed << ", duration "
        << Format("%.3f s", clip.duration, 0, 0) << ", " << clip.frameCount << " frames, " << clip.trackCount
        << " tracks\n";
    for (uint32_t track = 0; track < clip.trackCount; ++track)
    {
        const std::string& annotation = clip.annotationNames[track];
        out << "  track " << track << " annotation " << (annotation.empty() ? "(none)" : annotation);
        // The binding may be null, in which case the tracks are listed without bones.
        if (binding)
            out << " bone " << binding->trackToBone[track];
        out << "\n";
    }
    if (!clip.HasExtractedMotion())
    {
        out << "  root motion: none\n";
        return;
    }
    // Asks for the motion over the clip's whole length, from 0 to its duration, not for that of a
    // single frame.
    const SQsTransform pass = clip.GetDeltaReferenceFrame(0.0f, clip.duration, 0);
    out << "  root motion per pass: translation"
        << Format(" (%.3f, %.3f, %.3f)", pass.translation.x, pass.translation.y, pass.translation.z)
        << " rotation" << Format(" (%.3f, %.3f, %.3f", pass.rotation.x, pass.rotation.y, pass.rotation.z)
        << Format(", %.3f)\n", pass.rotation.w, 0, 0);
}
void PrintMapper(std::ostringstream& out, const SAnimSkeletonMapper& mapper, const SAnimContainer& container)
{
    const SAnimSkeleton& from = *container.skeletons[mapper.fromSkeleton];
    const SAnimSkeleton& to = *container.skeletons[mapper.toSkeleton];
    out << "mapper " << from.name << " -> " << to.name << "\n";
    // Bones without a target hold a negative entry and must be skipped before the value is used as
    // an index.
    for (size_t bone = 0; bone < mapper.boneMap.size(); ++bone)
        if (const int16_t target = mapper.boneMap[bone]; target >= 0)
            out << "  map " << from.boneNames[bone] << " -> " << to.boneNames[size_t(target)] << "\n";
}

void PrintRagdoll(std::ostringstream& out, const SAnimRagdoll& ragdoll, const SAnimContainer& container)
{
    // Indexed directly by body.shape, so the order must follow the SHAPE_ values.
    static const char* const kShapeNames[] = {"box", "sphere", "capsule"};
    const SAnimSkeleton& skeleton = *container.skeletons[ragdoll.skeleton];
    out << "ragdoll " << ragdoll.name << " over " << skeleton.name << ": " << ragdoll.bodies.size()
        << " bodies, " << ragdoll.constraints.size() << " joints\n";
    for (const SRagdollBody& body : ragdoll.bodies)
        out << "  body " << skeleton.boneNames[size_t(body.bone)] << " " << kShapeNames[body.shape]
            << Format(" mass %.2f", body.mass, 0, 0)
            << Format(" half extents (%.3f, %.3f, %.3f)", body.halfExtents.x, body.halfExtents.y,
                      body.halfExtents.z)
            << "\n";
    // A joint stores body indices, so its names take two steps: from body to bone, then from bone
    // to name.
    for (const SRagdollConstraint& joint : ragdoll.constraints)
    {
        out << "  joint " << (joint.type == SRagdollConstraint::kTypeLimitedHinge ? "hinge" : "ragdoll") << " "
            << skeleton.boneNames[size_t(ragdoll.bodies[size_t(joint.bodyA)].bone)] << " - "
            << skeleton.boneNames[size_t(ragdoll.bodies[size_t(joint.bodyB)].bone)]
            << Format(" limits %.2f..%.2f", joint.minAngle, joint.maxAngle, 0)
            << Format(" cone %.2f", joint.coneAngle, 0, 0);
        if (joint.motorMaxForce > 0.0f)
            out << Format(" motor %.1f", joint.motorMaxForce, 0, 0);
        out << "\n";
    }
}
} // namespace

namespace NAnimPack
{
bool Compile(const std::string& text, SAnimContainer& container, std::string& error)
{
    CDescriptionCompiler compiler;
    return compiler.Compile(text, container, error);
}

bool Build(const std::string& text, const std::string& path, std::string& error)
{
    SAnimContainer container;
    if (!Compile(text, container, error))
        return false;
    // An empty result is the sign of failure here, with the reason already in error.
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    if (bytes.empty())
        return false;
    // Opened only after compiling and serializing have succeeded, so a faulty description does not
    // truncate an existing file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers opening, writing and flushing, as a stream that failed earlier stays failed.
    if (!file.flush())
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string Print(const SAnimContainer& container)
{
    std::ostringstream out;
    for (const auto& skeleton : container.skeletons)
        PrintSkeleton(out, *skeleton);
    for (const auto& clip : container.animations)
    {
        const SAnimBinding* binding = nullptr;
        // Bindings are a separate list, matched by clip pointer and not by position. If several
        // refer to one clip, the last is shown.
        for (const auto& candidate : container.bindings)
            if (candidate->animation == clip)
                binding = candidate.get();
        PrintAnimation(out, *clip, binding);
    }
    for (const auto& mapper : container.mappers)
        PrintMapper(out, *mapper, container);
    for (const auto& ragdoll : container.ragdolls)
        PrintRagdoll(out, *ragdoll, container);
    return out.str();
}

bool ReadFile(const std::string& path, SAnimContainer& container, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    size_t consumed = 0;
    if (!NPlatform::ReadAnimContainer(bytes.data(), bytes.size(), container, consumed, error))
    {
        error = path + ": " + error;
        return false;
    }
    // Data left over counts as damage: a file of 1000 bytes of which 990 were consumed is refused
    // with "10 bytes after the end".
    if (consumed != bytes.size())
    {
        error =
            path + ": " + std::to_string(bytes.size() - consumed) + " bytes after the end of the file's data";
        // The read itself succeeded and filled the container, so it is emptied to keep a refused
        // file's content from the caller.
        container = {};
        return false;
    }
    return true;
}
} // namespace NAnimPack
