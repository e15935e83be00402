/*
 * Registers the landscape's job types and starts jobs of them on the worker queue. A Register
 * function stores its type's key in an atomic slot, and the matching Start function reads that
 * slot, so registration has to come first. On a worker, InvokeLandscapeJob runs the registered
 * body with the address of the caller's argument block, then makes the record ready for another
 * start.
 */
#include "System/Landscape/LandscapeJobs.h"

#include <atomic>

namespace NLandscapeJobs
{
namespace
{
// Kind word of the one argument: a word, restored after the run.
constexpr uint32_t kRearmedWord = Conc::kArgumentWord | Conc::kArgumentRestore;
} // namespace

uint32_t RegisterLandscapeJobType(const char* name, JobBody body)
{
    // Only the first argument is in use; the zero kinds leave the other two unused.
    const uint32_t kinds[Conc::kMaxTaskArguments] = {kRearmedWord, 0, 0};
    if (!Conc::RegisterJobType(name, &InvokeLandscapeJob, reinterpret_cast<Conc::GenericTask>(body), kinds))
        return 0;
    return Conc::MakeJobTypeKey(name);
}

uint32_t StartLandscapeJob(uint32_t key, void* arguments, uint32_t size)
{
    Conc::SJob* job = Conc::AllocJob();
    if (!job)
        return Conc::kInvalidJobId;
    job->kind = Conc::JOB_KIND_TASK;
    job->queue = Conc::QUEUE_WORKERS;
    job->typeKey = key;
    // The job carries the block's address, so the block must stay alive until the body has
    // finished with it.
    Conc::SetJobArgument(*job, 0, reinterpret_cast<uintptr_t>(arguments), size);
    ++job->startCount;
    const uint32_t id = job->id;
    if (!Conc::SubmitJob(*job))
    {
        // A job that was not submitted will not run, so its record is given back here.
        Conc::FreeJob(id);
        return Conc::kInvalidJobId;
    }
    return id;
}

void InvokeLandscapeJob(const Conc::SJobDescriptor& descriptor, Conc::SJob& job)
{
    // Copied before the body runs and written back after the result is set, so the restore step
    // starts from the address and size the job was submitted with.
    const Conc::SArgument saved = job.arguments[0];
    auto body = reinterpret_cast<JobBody>(descriptor.task);
    const uintptr_t result = body ? body(saved.value) : 0;
    Conc::SetJobResult(job, result);
    job.arguments[0] = saved;
    Conc::RestoreJobArguments(descriptor, job);
}
} // namespace NLandscapeJobs

namespace
{
std::atomic<uint32_t> g_buildVerticesKey{0};
std::atomic<uint32_t> g_preUpdateKey{0};
std::atomic<uint32_t> g_particlesKey{0};
std::atomic<uint32_t> g_precipitationKey{0};

// A key of 0 means the registration failed. It is returned but not stored, so a failed second
// registration leaves the earlier key in place and the Start function still works with it.
uint32_t Keep(std::atomic<uint32_t>& slot, uint32_t key)
{
    if (key)
        slot.store(key);
    return key;
}
} // namespace

uint32_t RegisterWeatherBuildVerticesTask(NLandscapeJobs::JobBody body)
{
    return Keep(g_buildVerticesKey,
                NLandscapeJobs::RegisterLandscapeJobType("WeatherBuildVerticesTask", body));
}

uint32_t RegisterWeatherPreUpdate(NLandscapeJobs::JobBody body)
{
    return Keep(g_preUpdateKey, NLandscapeJobs::RegisterLandscapeJobType("WeatherPreUpdate", body));
}

uint32_t RegisterUpdateParticleSystems(NLandscapeJobs::JobBody body)
{
    return Keep(g_particlesKey, NLandscapeJobs::RegisterLandscapeJobType("UpdateParticleSystems", body));
}

uint32_t StartWeatherBuildVerticesTask(void* arguments)
{
    return NLandscapeJobs::StartLandscapeJob(g_buildVerticesKey.load(), arguments,
                                             NLandscapeJobs::kWeatherBuildVerticesSize);
}

uint32_t StartWeatherPreUpdate(void* arguments)
{
    return NLandscapeJobs::StartLandscapeJob(g_preUpdateKey.load(), arguments,
                                             NLandscapeJobs::kWeatherPreUpdateSize);
}

uint32_t StartUpdateParticleSystems(void* arguments)
{
    return NLandscapeJobs::StartLandscapeJob(g_particlesKey.load(), arguments,
                                             NLandscapeJobs::kUpdateParticleSystemsSize);
}

uint32_t RegisterPrecipitationUpdateJob(NLandscapeJobs::JobBody body)
{
    return Keep(g_precipitationKey, NLandscapeJobs::RegisterLandscapeJobType("PrecipitationUpdateJob", body));
}

uint32_t StartPrecipitationUpdateJob(void* arguments)
{
    return NLandscapeJobs::StartLandscapeJob(g_precipitationKey.load(), arguments,
                                             NLandscapeJobs::kPrecipitationUpdateSize);
}
