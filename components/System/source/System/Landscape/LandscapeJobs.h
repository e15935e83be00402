#pragma once
// The job types the landscape's code carries for the sky, the weather and
// the particles, and the render patches' visibility job. Each type is
// re-armed after its run, so one record can be started again with the same
// argument block.
#include "Base/Conc.h"

#include <cstdint>

namespace NLandscapeJobs
{
// The body gets the argument block's address.
using JobBody = Conc::JobTask;

constexpr uint32_t kWeatherBuildVerticesSize = 64;
constexpr uint32_t kWeatherPreUpdateSize = 8;
constexpr uint32_t kPrecipitationUpdateSize = 8;
constexpr uint32_t kUpdateParticleSystemsSize = 10344;

// Appends (key of the name, type) to the job system's table and returns the
// key; a name registered twice takes two entries. 0 when the table is full.
uint32_t RegisterLandscapeJobType(const char* name, JobBody body);
// One job of the type on the worker queue with the block; the id, or
// Conc::kInvalidJobId.
uint32_t StartLandscapeJob(uint32_t key, void* arguments, uint32_t size);
// The job system's call on a worker: the body, then the record re-armed.
void InvokeLandscapeJob(const Conc::SJobDescriptor& descriptor, Conc::SJob& job);
} // namespace NLandscapeJobs

uint32_t RegisterWeatherBuildVerticesTask(NLandscapeJobs::JobBody body);
uint32_t RegisterWeatherPreUpdate(NLandscapeJobs::JobBody body);
uint32_t RegisterUpdateParticleSystems(NLandscapeJobs::JobBody body);
uint32_t RegisterPrecipitationUpdateJob(NLandscapeJobs::JobBody body);
uint32_t StartWeatherBuildVerticesTask(void* arguments);
uint32_t StartWeatherPreUpdate(void* arguments);
uint32_t StartUpdateParticleSystems(void* arguments);
uint32_t StartPrecipitationUpdateJob(void* arguments);
