/*
 * Moves a fixed set of animation slots through time and samples them, normally with one worker job
 * for the whole group. The calls of a frame run Wait, Advance, Kick: Kick copies the occupied
 * slots into m_tasks and the job reads that member by address, so a running job must be finished
 * before the tasks are written again or the group is destroyed. Without a job type or an
 * initialised job system, Advance samples on the calling thread instead.
 */
#include "Game/Character/AnimationSamplingGroup.h"

#include "Base/Conc.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/System/Time.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace NCharacterSystem
{
namespace
{
std::atomic<uint32_t> g_sampleJobTypeKey{0};

// Arguments: the task array, the task count.
void SampleTasksInvoker(const Conc::SJobDescriptor& descriptor, Conc::SJob& job)
{
    const auto* tasks = reinterpret_cast<const NAnimationSystem::SCrowdSampleTask*>(job.arguments[0].value);
    const uintptr_t count = job.arguments[1].value;
    uintptr_t sampled = 0;
    for (uintptr_t index = 0; tasks && index < count; ++index)
        sampled += NAnimationSystem::RunCrowdSampleTask(tasks[index]) ? 1 : 0;
    Conc::SetJobResult(job, sampled);
    Conc::RestoreJobArguments(descriptor, job);
}

void RegisterSampleJobType()
{
    // Registration runs once however many groups are made; if it fails, the key stays 0 and
    // Advance does the sampling.
    static std::once_flag registered;
    std::call_once(registered, [] {
        const uint32_t kinds[Conc::kMaxTaskArguments] = {Conc::kArgumentWord, Conc::kArgumentWord, 0};
        if (Conc::RegisterJobType(NAnimationSystem::kSampleAnimationTaskJob, &SampleTasksInvoker, nullptr,
                                  kinds))
            g_sampleJobTypeKey = Conc::MakeJobTypeKey(NAnimationSystem::kSampleAnimationTaskJob);
    });
}

// Milliseconds since `start` by the performance counter.
float SamplingElapsedMs(int64_t start)
{
    const int64_t frequency = NPlatform::QueryPerformanceFrequency();
    if (frequency <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(NPlatform::QueryPerformanceCounter() - start) * 1000.0 /
                              static_cast<double>(frequency));
}
} // namespace

uint32_t CAnimationSamplingGroup::GetSampleJobTypeKey() { return g_sampleJobTypeKey; }

CAnimationSamplingGroup::CAnimationSamplingGroup() { RegisterSampleJobType(); }

CAnimationSamplingGroup::~CAnimationSamplingGroup() { Wait(); }

void CAnimationSamplingGroup::Wait()
{
    const int64_t start = NPlatform::QueryPerformanceCounter();
    if (m_job != kNoJob)
    {
        Conc::WaitForJob(m_job, true);
        m_job = kNoJob;
    }
    m_waitMs = SamplingElapsedMs(start);
}

void CAnimationSamplingGroup::Advance(float dt)
{
    const int64_t start = NPlatform::QueryPerformanceCounter();
    // The same test as in Kick, so a slot is sampled by one of the two and not by both.
    const bool sampleHere = GetSampleJobTypeKey() == 0 || !Conc::IsInitialized();
    for (SSlot& slot : m_slots)
    {
        if (!slot.sample.animation)
            continue;
        const float duration = slot.sample.animation->duration;
        // With a duration of 2.0, a time of 1.9 plus 0.25 wraps to 0.15; a clip with no length
        // stays at 0.
        slot.sample.time = duration > 0.0f ? std::fmod(slot.sample.time + dt, duration) : 0.0f;
        if (!sampleHere)
            continue;
        NAnimationSystem::SCrowdSampleTask task = slot.sample;
        task.output = slot.outputs[0];
        NAnimationSystem::RunCrowdSampleTask(task);
    }
    m_advanceMs = SamplingElapsedMs(start);
}

void CAnimationSamplingGroup::Kick(uint32_t frameCounter)
{
    const uint32_t typeKey = GetSampleJobTypeKey();
    if (typeKey == 0 || !Conc::IsInitialized())
    {
        m_kickMs = 0.0f;
        return;
    }
    const int64_t start = NPlatform::QueryPerformanceCounter();
    size_t count = 0;
    for (const SSlot& slot : m_slots)
    {
        if (!slot.sample.animation)
            continue;
        // Packed without gaps, since the job walks a plain count: slots 0, 3 and 7 become tasks 0,
        // 1 and 2.
        m_tasks[count] = slot.sample;
        // Frame 6 writes output 0 and frame 7 output 1, leaving the previous frame's palette
        // untouched.
        m_tasks[count].output = slot.outputs[frameCounter & 1];
        ++count;
    }
    if (count > 0 && m_job == kNoJob)
    {
        if (Conc::SJob* job = Conc::AllocJob())
        {
            job->typeKey = typeKey;
            job->queue = Conc::QUEUE_WORKERS;
            Conc::SetJobArgument(*job, 0, reinterpret_cast<uintptr_t>(m_tasks.data()));
            Conc::SetJobArgument(*job, 1, count);
            // The id is taken before submitting, as a worker may finish with the job right after.
            m_job = job->id;
            Conc::SubmitJob(*job);
        }
    }
    m_kickMs = SamplingElapsedMs(start);
}
} // namespace NCharacterSystem
