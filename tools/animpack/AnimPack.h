#pragma once
#include <string>
#include <vector>

namespace NPlatform
{
struct SAnimContainer;
}

// The text form that animpack turns into animation files, one statement a
// line ("#" starts a comment):
//   skeleton NAME
//   bone NAME PARENT [t X Y Z] [r X Y Z W] [s X Y Z]   PARENT: a bone name or -
//   slot NAME                                          a float slot
//   animation NAME DURATION FRAMES
//   track ANNOTATION [BONE]       ANNOTATION - for none; BONE: bound bone
//                                 index, -1 for none (default: the track's index)
//   key TRACK FRAME [t X Y Z] [r X Y Z W] [s X Y Z]
//   motion FRAME [t X Y Z] [r X Y Z W]                 extracted root motion
//   mapper FROM TO                  skeleton names; maps FROM's bones onto TO's
//   map FROMBONE TOBONE
//   ragdoll NAME SKELETON
//   body BONE box|sphere|capsule MASS HX HY HZ [t X Y Z] [r X Y Z W]
//   joint ragdoll|hinge BONEA BONEB PX PY PZ [axis X Y Z] [limits MIN MAX]
//         [cone ANGLE] [motor FORCE]      pivot and axis in model space
// A track's frames between two keys are interpolated, frames outside them
// hold the nearest key; a track without keys rests at the identity. Each
// animation gets one binding. Bones, tracks and keys belong to the latest
// skeleton or animation.
namespace NAnimPack
{
bool Compile(const std::string& text, NPlatform::SAnimContainer& container, std::string& error);
// Compiles and writes the file; false with error on any fault.
bool Build(const std::string& text, const std::string& path, std::string& error);
// The file's skeletons (bones, parents), animations (duration, frames,
// tracks with their annotation names and bound bones, root motion per pass),
// skeleton mappers and ragdolls (bodies, shapes, joints, limits, motors).
std::string Print(const NPlatform::SAnimContainer& container);
// Reads a file from disk; false with a diagnostic for a damaged one.
bool ReadFile(const std::string& path, NPlatform::SAnimContainer& container, std::string& error);
} // namespace NAnimPack
