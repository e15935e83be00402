#pragma once
#include "Base/PropertyContainerFwd.h"

#include <string>
#include <utility>
#include <vector>

namespace NSampleData
{
// Particle effect files (".psmb", binary property files): a box emitter with
// a force, a colour and an opacity record; a short spark that trails behind
// particles; a system linking the box emitter and spawning sparks per
// particle; and a mesh-particle variant with two meshes.
inline constexpr float kSampleBoxRate = 20.0f;
inline constexpr int kSampleBoxParticles = 30;
inline constexpr float kSampleBoxLifetime = 3.0f;

void SampleBoxEmitterParticles(CPropertyContainer& root);
// The box emitter also as a file of its own, for particleprobe.
inline constexpr const char* kLooseBoxEmitterFile = "Particles/box_emitter.psmb";
bool WriteLooseParticleFiles(const std::string& folder, std::string& error);
// The shot impact's dust: the box emitter leaving against the emitting
// frame's forward axis (pitch pi - 1.2 where the box emitter has -1.2).
inline constexpr float kSampleImpactDustPitch = 3.14159265f - 1.2f;
void SampleImpactDustParticles(CPropertyContainer& root);
void SampleSparkTrailParticles(CPropertyContainer& root);
void SampleLinkedParticles(CPropertyContainer& root);
void SampleMeshParticles(CPropertyContainer& root);
// The bytes of one file.
std::string SampleParticleFileBytes(const CPropertyContainer& root);
// File name and bytes of each sample file.
std::vector<std::pair<std::string, std::string>> SampleParticleFiles();
} // namespace NSampleData
