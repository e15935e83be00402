/*
 * Shares out a limited amount of focus among ranked targets. Controllers push gain into a target
 * along a timed ramp; Update sums the gains per target and calls Distribute when the outcome
 * changes. The director sits on top: an input value reaches a selector, which picks a controller
 * description by threshold and starts or releases controllers to match. Targets hold only weak
 * references, so a controller lasts as long as its holder keeps it, and its share is gone at the
 * Update after it is dropped. Init has to run before controllers can be created, as it builds the
 * target table.
 */
#include "SoundLibrary/FocusSystem.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace NFocusKeys
{
// The keys are made once at start-up, so lookups need not build them from text again.
const uint32_t kDefaultFocusKey = CPropertyContainer::MakeKey("default_focus");
const uint32_t kExaggeration = CPropertyContainer::MakeKey("default_focus_exaggeration");
const uint32_t kTargets = CPropertyContainer::MakeKey("focus_targets");
const uint32_t kId = CPropertyContainer::MakeKey("id");
const uint32_t kRank = CPropertyContainer::MakeKey("rank");
const uint32_t kGainOnNext = CPropertyContainer::MakeKey("gain_on_next");
const uint32_t kDirector = CPropertyContainer::MakeKey("focus_director");
const uint32_t kControllers = CPropertyContainer::MakeKey("controllers");
const uint32_t kInputs = CPropertyContainer::MakeKey("inputs");
const uint32_t kUid = CPropertyContainer::MakeKey("uid");
const uint32_t kTypeId = CPropertyContainer::MakeKey("type_id");
const uint32_t kFocusTargetId = CPropertyContainer::MakeKey("focus_target_id");
const uint32_t kMaxGain = CPropertyContainer::MakeKey("max_gain");
const uint32_t kAttackTime = CPropertyContainer::MakeKey("attack_time");
const uint32_t kReleaseTime = CPropertyContainer::MakeKey("release_time");
const uint32_t kGates = CPropertyContainer::MakeKey("highpass_gates");
const uint32_t kCutOff = CPropertyContainer::MakeKey("cut_off");
const uint32_t kValue = CPropertyContainer::MakeKey("value");
} // namespace NFocusKeys

float SFocusRamp::Evaluate(float time) const
{
    // Tested first, so that a duration of 0 reaches the target at once and is not used as a
    // divisor below.
    if (duration <= time)
        return target;
    if (time <= 0.0f)
        return start;
    const float u = time / duration;
    // Halfway through, shape 0 gives 0.5, shape 1 gives 0.25 (slow start) and shape 2 gives 0.75
    // (slow end). Any other shape keeps the factor 1 and is at the target as soon as time passes
    // 0.
    float factor = 1.0f;
    if (shape == 0)
        factor = u;
    else if (shape == 1)
        factor = u * u;
    else if (shape == 2)
        factor = 1.0f - (1.0f - u) * (1.0f - u);
    return start + (target - start) * factor;
}

void CFocusSystem::CFocusControllerImpl::SetTarget(float target, float duration)
{
    // The current value is read before the ramp and the time are overwritten, so a controller
    // given a new target in mid-ramp goes on from where it is.
    m_ramp.start = GetValue();
    m_ramp.shape = 0;
    m_ramp.target = target;
    m_ramp.duration = duration;
    m_time = 0.0f;
}

CFocusSystem::CFocusSystem() = default;
CFocusSystem::~CFocusSystem() = default;

void CFocusSystem::Init(const CPropertyContainer& settings)
{
    PROFILE_SCOPE("CFocusSystem::Init", "SOUND");
    using namespace NFocusKeys;
    settings.GetFloat(kDefaultFocusKey, m_defaultFocus);
    settings.GetFloat(kExaggeration, m_defaultFocusExaggeration);
    if (settings.HasChild(kTargets))
    {
        const CPropertyContainer& targets = settings.GetChild(kTargets);
        // Targets are stored at the index of their id; slots without a target stay null, and users
        // of the table must check for that.
        m_targets.assign(targets.CountChildren(), nullptr);
        for (auto it = targets.FirstChild(); it != targets.End(); it = targets.NextChild(it))
        {
            const CPropertyContainer& entry = targets.ChildAt(it);
            int32_t id = -1;
            // An entry without a valid id or without a rank is skipped silently.
            if (!entry.GetInt(kId, id) || id < 0 || !entry.Contains(kRank))
                continue;
            // The limit keeps one stray id from growing the table to a huge size.
            if (id > kMaxTargetId)
            {
                DebugPrintf("CFocusSystem: focus target id %d is above %d; left out\n", id, kMaxTargetId);
                continue;
            }
            // Ids may have gaps: three entries with ids 0, 1 and 7 give eight slots, five of them
            // null.
            if (size_t(id) >= m_targets.size())
                m_targets.resize(size_t(id) + 1);
            auto target = std::make_shared<SFocusTarget>();
            target->id = id;
            entry.GetInt(kRank, target->rank);
            entry.GetFloat(kGainOnNext, target->gainOnNext);
            m_targets[size_t(id)] = std::move(target);
        }
    }
    // Both lists point to the same target objects, so focus written in rank order is seen by
    // lookups by id.
    m_targetsByRank = m_targets;
    std::stable_sort(m_targetsByRank.begin(), m_targetsByRank.end(),
                     [](const std::shared_ptr<SFocusTarget>& a, const std::shared_ptr<SFocusTarget>& b) {
                         // Highest rank first and null slots last, which Distribute relies on when
                         // it stops at the first null. Equal ranks keep the order of their ids.
                         return a && (!b || a->rank > b->rank);
                     });
    if (settings.HasChild(kDirector))
    {
        m_director = std::make_unique<CFocusDirector>(*this);
        m_director->Init(settings.GetChild(kDirector));
    }
    for (const std::shared_ptr<SFocusTarget>& target : m_targets)
        if (target)
        {
            // A gain of 1 without controllers does not make a target active, so the Distribute
            // call below gives each one the default focus.
            target->focus = m_defaultFocus;
            target->gain = 1.0f;
        }
    Distribute();
    size_t count = 0;
    for (const std::shared_ptr<SFocusTarget>& target : m_targets)
        count += target ? 1 : 0;
    DebugPrintf("CFocusSystem: %zu focus targets, default focus %.2f, %s\n", count, double(m_defaultFocus),
                m_director ? "with a director" : "no director");
}

// Walks from the highest rank down. An active target takes its gain's part of what remains above
// the base, and the base shrinks for those below. With a default focus of 0.2, an exaggeration of
// 0.5, a gainOnNext of 1 and a gain of 0.5, the first target gets 0.2 + 0.8 * 0.5 = 0.6, leaving
// 0.6. The multiplier is 0.5 * 0.5 + 0.5 = 0.75, so the next target starts from a base of 0.15.
void CFocusSystem::Distribute()
{
    float base = m_defaultFocus;
    float remaining = 1.0f;
    float multiplier = 1.0f;
    bool carry = false;
    for (const std::shared_ptr<SFocusTarget>& target : m_targetsByRank)
    {
        if (!target)
            break;
        // Each active target lowers the base once, but the lowered base stays in force for all
        // ranks below it.
        if (carry)
        {
            base *= multiplier;
            carry = false;
        }
        // Kept in the target so that Update can tell whether its activity has changed since this
        // distribution.
        target->distributedActive = !target->controllers.empty() && target->gain > 0.0f;
        if (target->distributedActive)
        {
            const float share = (remaining - base) * target->gain;
            target->focus = base + share;
            remaining -= share;
            // Blends from 1 at no gain to the exaggeration times gainOnNext at full gain, so lower
            // targets fade smoothly as a controller ramps.
            multiplier = target->gain * m_defaultFocusExaggeration * target->gainOnNext + (1.0f - target->gain);
            carry = true;
        }
        else
            target->focus = base;
    }
}

void CFocusSystem::Update(float dt)
{
    PROFILE_SCOPE("CFocusSystem::Update", "SOUND");
    bool changed = false;
    for (const std::shared_ptr<SFocusTarget>& target : m_targets)
    {
        if (!target)
            continue;
        float sum = 0.0f;
        auto& controllers = target->controllers;
        for (auto it = controllers.begin(); it != controllers.end();)
        {
            // The lock keeps the controller alive during this step; references whose controller is
            // gone are removed on the way.
            const std::shared_ptr<CFocusController> controller = it->lock();
            if (!controller)
            {
                it = controllers.erase(it);
                continue;
            }
            // The value is read before Advance, so a ramp's start value counts for one update. The
            // sum is capped at 1: 0.7 and 0.6 together give 1.
            const float t = controller->GetValue() + sum;
            sum = t >= 1.0f ? 1.0f : t;
            // Only this system makes controllers.
            static_cast<CFocusControllerImpl&>(*controller).Advance(dt);
            ++it;
        }
        // A target that became active at the gain it already had (1.0 from
        // the start) changes the distribution as well.
        const bool active = !controllers.empty() && sum > 0.0f;
        // Steady gains cause no new distribution, because the comparison is exact.
        if (target->gain != sum || active != target->distributedActive)
        {
            target->gain = sum;
            changed = true;
        }
    }
    if (changed)
        Distribute();
}

const CFocusSystem::SFocusTarget* CFocusSystem::GetTarget(int32_t id) const
{
    // Negative ids are rejected before the cast, which would turn them into huge indices. An id
    // inside the table can still give null when its slot is a gap.
    if (id < 0 || size_t(id) >= m_targets.size())
        return nullptr;
    return m_targets[size_t(id)].get();
}

float CFocusSystem::GetFocusValue(int32_t targetId) const
{
    const SFocusTarget* target = GetTarget(targetId);
    // An unknown target reads as the default focus, so callers need no check of their own.
    return target ? target->focus : m_defaultFocus;
}

std::shared_ptr<CFocusController> CFocusSystem::CreateFocusController(int32_t targetId)
{
    // Null for an id without a target, so the caller has to test the result.
    if (targetId < 0 || size_t(targetId) >= m_targets.size() || !m_targets[size_t(targetId)])
        return nullptr;
    auto controller = std::make_shared<CFocusControllerImpl>();
    // The target does not keep the controller alive; the caller must hold the returned pointer for
    // as long as it should count.
    m_targets[size_t(targetId)]->controllers.push_back(controller);
    return controller;
}

// --- the director ---------------------------------------------------------------

void CFocusDirector::Init(const CPropertyContainer& settings)
{
    using namespace NFocusKeys;
    if (settings.HasChild(kControllers))
    {
        const CPropertyContainer& controllers = settings.GetChild(kControllers);
        // A uid is a slot number here, so three entries need the uids 0 to 2. Slots that no entry
        // names keep the default description.
        m_controllerDescs.assign(controllers.CountChildren(), SControllerDesc());
        for (auto it = controllers.FirstChild(); it != controllers.End(); it = controllers.NextChild(it))
        {
            const CPropertyContainer& entry = controllers.ChildAt(it);
            int32_t uid = -1;
            entry.GetInt(kUid, uid);
            if (uid < 0 || size_t(uid) >= m_controllerDescs.size())
            {
                DebugPrintf("CFocusDirector: controller uid %d is not below %zu; left out\n", uid,
                            m_controllerDescs.size());
                continue;
            }
            SControllerDesc& desc = m_controllerDescs[size_t(uid)];
            entry.GetInt(kFocusTargetId, desc.focusTargetId);
            entry.GetFloat(kMaxGain, desc.maxGain);
            entry.GetFloat(kAttackTime, desc.attackTime);
            entry.GetFloat(kReleaseTime, desc.releaseTime);
        }
    }
    if (!settings.HasChild(kInputs))
        return;
    const CPropertyContainer& inputs = settings.GetChild(kInputs);
    // Cleared first, so that each slot starts out null after the resize.
    m_inputs.clear();
    m_inputs.resize(inputs.CountChildren());
    for (auto it = inputs.FirstChild(); it != inputs.End(); it = inputs.NextChild(it))
    {
        const CPropertyContainer& entry = inputs.ChildAt(it);
        int32_t uid = -1;
        int32_t type = -1;
        entry.GetInt(kUid, uid);
        entry.GetInt(kTypeId, type);
        if (uid < 0 || size_t(uid) >= m_inputs.size())
        {
            DebugPrintf("CFocusDirector: input uid %d is not below %zu; left out\n", uid, m_inputs.size());
            continue;
        }
        // Any type other than 0 leaves the slot null, and SetInputValue ignores it. The controller
        // descriptions must already be loaded at this point, because the selector checks its gates
        // against their number.
        if (type == 0)
            m_inputs[size_t(uid)] = std::make_unique<CControllerSelector>(m_system, m_controllerDescs);
        if (m_inputs[size_t(uid)])
            m_inputs[size_t(uid)]->Init(entry);
    }
}

void CFocusDirector::SetInputValue(int32_t index, float value)
{
    if (index < 0 || size_t(index) >= m_inputs.size() || !m_inputs[size_t(index)])
        return;
    CInput& input = *m_inputs[size_t(index)];
    // Apply runs on changes only, so repeating the same value costs no more than this comparison.
    if (input.value == value)
        return;
    input.value = value;
    input.Apply();
}

void CFocusDirector::CControllerSelector::Init(const CPropertyContainer& settings)
{
    using namespace NFocusKeys;
    if (!settings.HasChild(kGates))
        return;
    const CPropertyContainer& gates = settings.GetChild(kGates);
    m_gates.clear();
    for (auto it = gates.FirstChild(); it != gates.End(); it = gates.NextChild(it))
    {
        const CPropertyContainer& entry = gates.ChildAt(it);
        SHighpassGate gate;
        entry.GetFloat(kCutOff, gate.cutOff);
        entry.GetInt(kValue, gate.value);
        // A gate naming no description would select outside the table.
        if (gate.value >= 0 && size_t(gate.value) >= m_descs.size())
        {
            DebugPrintf("CFocusDirector: gate at %.2f names controller %d of %zu; left out\n",
                        double(gate.cutOff), gate.value, m_descs.size());
            continue;
        }
        // Negative values pass the check above: reaching such a gate selects no controller and
        // releases the active one.
        m_gates.push_back(gate);
    }
    // Ascending order lets Apply search from the back for the highest gate reached. Among equal
    // cut-offs the one read last wins.
    std::stable_sort(m_gates.begin(), m_gates.end(),
                     [](const SHighpassGate& a, const SHighpassGate& b) { return a.cutOff < b.cutOff; });
}

void CFocusDirector::CControllerSelector::Release(float releaseTime)
{
    if (!m_active)
        return;
    // Holding the old controller here keeps its weak reference valid while it fades to 0. One that
    // was still fading from an earlier release is dropped, so at most one fades per selector.
    m_releasing = std::move(m_active);
    m_releasing->SetTarget(0.0f, releaseTime);
}

void CFocusDirector::CControllerSelector::Apply()
{
    const SHighpassGate* reached = nullptr;
    // With gates at 0.2 and 0.6, a value of 0.7 picks the gate at 0.6, 0.3 picks the one at 0.2,
    // and 0.1 reaches none.
    for (auto it = m_gates.rbegin(); it != m_gates.rend(); ++it)
        if (it->cutOff <= value)
        {
            reached = &*it;
            break;
        }
    if (reached && reached->value >= 0)
    {
        // Staying on the same description must not restart its attack ramp.
        if (reached->value == m_activeDesc)
            return;
        m_activeDesc = reached->value;
        const SControllerDesc& desc = m_descs[size_t(m_activeDesc)];
        Release(desc.releaseTime);
        // Null when the description's target does not exist. The choice is recorded all the same,
        // so it is not tried again while the same description stays selected.
        m_active = m_system.CreateFocusController(desc.focusTargetId);
        if (m_active)
            m_active->SetTarget(desc.maxGain, desc.attackTime);
        return;
    }
    // -1 means that nothing is selected; returning here also keeps it from being used as an index
    // below.
    if (m_activeDesc == -1)
        return;
    // Must come before m_activeDesc is reset, which still names the description with the release
    // time.
    Release(m_descs[size_t(m_activeDesc)].releaseTime);
    m_active.reset();
    m_activeDesc = -1;
}
} // namespace NSoundLibrary
