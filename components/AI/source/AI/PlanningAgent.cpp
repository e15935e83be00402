/*
 * Builds an agent from content and runs it update by update. LoadContent creates the components
 * and AddComponent sorts them into the planner, the senses, the agent systems and the steerings.
 * Update then takes a full path in high detail, or a sparse one in low detail that plans at most
 * sparingly. The parts meet in the blackboard, where the current steering key decides which
 * steering StepSteering runs. The planner can be null, so its uses here are guarded.
 */
#include "AI/PlanningAgent.h"

#include "AI/ActionPlanner.h"
#include "AI/AgentAvatar.h"
#include "AI/Sense.h"
#include "AI/Steering.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"

namespace NVumAI
{
namespace
{
const TFactoryKey& CurrentSteeringKey()
{
    static const TFactoryKey key("Current_Steering");
    return key;
}
} // namespace

CPlanningAgent::CPlanningAgent(CPlanningScheduler& scheduler, const CAIFactory& factory)
    : m_planner(new CActionPlanner(*this, scheduler))
{
    SyncWorldStateKeys(factory);
}

// Defined here because the header only forward-declares CActionPlanner, and unique_ptr needs the
// full type to delete it.
CPlanningAgent::~CPlanningAgent() = default;

int32_t CPlanningAgent::SteeringKeyOf(const CRtti& steering)
{
    return TFactoryKey(steering.GetClassId()->c_str()).GetId();
}

void CPlanningAgent::LoadProperties(const CPropertyContainer& properties, CAIFactory& factory)
{
    LoadContent(properties, factory, 0);
}

// A node without a factory key is a group whose children are visited one level deeper. A node with
// one becomes a component and its children are not visited here; the component gets the whole node
// to load from. A key the factory cannot make is skipped.
void CPlanningAgent::LoadContent(const CPropertyContainer& properties, CAIFactory& factory, int depth)
{
    if (depth > kMaxContentDepth)
    {
        DebugPrintf("CPlanningAgent: content nested deeper than %d levels; the rest is skipped\n",
                    kMaxContentDepth);
        return;
    }
    std::string key;
    if (!properties.GetString(CPropertyContainer::MakeKey("_factory_key"), key))
    {
        for (auto child = properties.FirstChild(); child != properties.End();
             child = properties.NextChild(child))
            LoadContent(properties.ChildAt(child), factory, depth + 1);
        return;
    }
    std::shared_ptr<CRtti> component = CreateFromFactory(factory, TFactoryKey(key.c_str()));
    if (!component)
        return;
    if (component->IsKindOf(CAIPersistentObject::StaticClassId()))
        static_cast<CAIPersistentObject&>(*component).LoadProperties(properties, factory);
    AddComponent(component);
}

void CPlanningAgent::AddComponent(const std::shared_ptr<CRtti>& component)
{
    if (!component)
        return;
    if (component->IsKindOf(CAIPlanningAction::StaticClassId()))
    {
        if (m_planner)
            m_planner->AddAction(std::static_pointer_cast<CAIPlanningAction>(
                std::static_pointer_cast<CAIFactoryObject>(component)));
        return;
    }
    if (component->IsKindOf(CAgentGoalBase::StaticClassId()))
    {
        if (m_planner)
            m_planner->GetGoalPicker().AddGoal(std::static_pointer_cast<CAgentGoalBase>(
                std::static_pointer_cast<CAIFactoryObject>(component)));
        return;
    }
    if (component->IsKindOf(CAISense::StaticClassId()))
    {
        m_senses.push_back(std::static_pointer_cast<CAISense>(component));
        return;
    }
    if (component->IsKindOf(CAIAgentSystem::StaticClassId()))
    {
        m_agentSystems.push_back(std::static_pointer_cast<CAIAgentSystem>(component));
        return;
    }
    // The map holds one steering per class, so adding a second of the same class replaces the
    // first.
    if (component->IsKindOf(CAISteering::StaticClassId()))
        m_steerings[SteeringKeyOf(*component)] = std::static_pointer_cast<CAISteering>(component);
}

void CPlanningAgent::Update(float dt)
{
    if (!IsActive())
        return;
    // A delay of 10 swallows ten updates and the eleventh does the work. Inactive updates return
    // earlier and do not count down.
    if (m_startDelay > 0)
    {
        --m_startDelay;
        return;
    }
    if (!m_avatar)
        return;
    m_lowDetail = m_avatar->IsLowLOD() ? 1 : 0;
    if (const CMatrix4f* world = m_avatar->GetWorldMatrix())
        m_position = CVector3f(world->m[3][0], world->m[3][1], world->m[3][2]);
    if (m_lowDetail)
        UpdateLowDetail(dt);
    else
        UpdateHighDetail(dt);
    m_blackboard.Update(dt);
    // Stored after the detail update, because UpdateLowDetail compares it with the current state
    // to notice the switch from high detail.
    m_previousLowDetail = m_lowDetail != 0;
    m_firstUpdate = false;
}

// Senses run first so the planner works on fresh world state, and steering runs last so a key
// chosen during this update takes effect at once.
void CPlanningAgent::UpdateHighDetail(float dt)
{
    TickSenses(dt);
    if (m_planner)
        m_planner->Update(dt, false);
    UpdateAgentSystems(dt);
    StepSteering(dt);
}

// Senses and agent systems run only on the first update or on the switch from high detail;
// steering runs every time. The switch also clears m_lowDetailPlanned, which allows one new plan.
// Once a search or plan has been seen or started, an agent that falls idle is not replanned until
// it has been in high detail again.
void CPlanningAgent::UpdateLowDetail(float dt)
{
    StepSteering(dt);
    if (m_firstUpdate || !m_previousLowDetail)
    {
        TickSenses(dt);
        UpdateAgentSystems(dt);
        if (!m_previousLowDetail)
            m_lowDetailPlanned = false;
    }
    if (!m_planner)
        return;
    switch (m_planner->GetState())
    {
    case CActionPlanner::kExecuting:
    case CActionPlanner::kExecutingAndSearching:
        m_lowDetailPlanned = true;
        m_planner->Update(dt, true);
        return;
    case CActionPlanner::kSearching:
        // The search may finish: the normal step handles its result.
        m_lowDetailPlanned = true;
        m_planner->Update(dt, false);
        return;
    default:
        if (m_lowDetailPlanned)
            return;
        m_planner->ReplanNow(dt);
        m_lowDetailPlanned = true;
        return;
    }
}

void CPlanningAgent::TickSenses(float dt)
{
    for (const auto& sense : m_senses)
        sense->Tick(*this, dt);
}

void CPlanningAgent::UpdateAgentSystems(float dt)
{
    for (const auto& system : m_agentSystems)
        system->Update(dt);
}

CAISteering* CPlanningAgent::FindSteering(int32_t key) const
{
    auto found = m_steerings.find(key);
    return found == m_steerings.end() ? nullptr : found->second.get();
}

// Handles the change of steering as well as its update. If the key goes from 5 to 7, steering 5 is
// deactivated, then 7 is activated and updated; if it goes to -1, 5 is deactivated and nothing
// runs. An unchanged key only gets the update.
void CPlanningAgent::StepSteering(float dt)
{
    // A missing key runs no steering; a value of another type selects key 0.
    int32_t key = -1;
    if (const CBlackboard::TValuePtr value = m_blackboard.GetValue(CurrentSteeringKey(), true))
        key = value->IsKindOf(CBBInt::StaticClassId()) ? static_cast<const CBBInt&>(*value).Get() : 0;
    if (m_currentSteering >= 0 && key != m_currentSteering)
    {
        if (CAISteering* previous = FindSteering(m_currentSteering))
            previous->Deactivate(*this);
    }
    if (key >= 0)
    {
        if (CAISteering* steering = FindSteering(key))
        {
            if (key != m_currentSteering)
                steering->Activate(*this);
            steering->Update(dt, *this);
        }
    }
    m_currentSteering = key;
}

void CPlanningAgent::Reset()
{
    m_blackboard.SetValue(CurrentSteeringKey(), 0, 0.0f);
    for (const auto& [key, steering] : m_steerings)
        steering->Init(*this);
    for (const auto& sense : m_senses)
        sense->Reset(*this);
    if (m_planner)
        for (const CActionPool::SEntry& entry : m_planner->GetActionPool().GetEntries())
            entry.action->BindToAgent(*this);
    for (const auto& system : m_agentSystems)
        system->Reset(*this, m_blackboard);
    // Written again after the components have reset, so a steering key that one of them set
    // meanwhile is replaced.
    m_blackboard.SetValue(CurrentSteeringKey(), 0, 30.0f);
}

// Each component looks up a child named by its own factory key, so components sharing a factory
// key receive the same parameters. One without a child keeps its settings, and steerings are not
// offered any.
void CPlanningAgent::ApplyExposedParameters(const CPropertyContainer& properties)
{
    const auto apply = [&properties](CExposedPersistentObject& component) {
        const uint32_t key = MakeKeyFromString(component.GetFactoryKey().c_str());
        if (properties.GetEntryKind(key) == CPropertyContainer::kEntryChild)
            component.LoadExposedParams(properties.GetChild(key));
    };
    for (const auto& system : m_agentSystems)
        apply(*system);
    for (const auto& sense : m_senses)
        apply(*sense);
    if (!m_planner)
        return;
    for (const CActionPool::SEntry& entry : m_planner->GetActionPool().GetEntries())
        apply(*entry.action);
    for (const CGoalPicker::SEntry& entry : m_planner->GetGoalPicker().GetEntries())
        apply(*entry.goal);
}

void CPlanningAgent::SetActive(bool active, bool restartDelay)
{
    if (active)
    {
        m_flags |= kActiveFlag;
        for (const auto& [key, steering] : m_steerings)
            steering->Deactivate(*this);
        if (restartDelay)
            m_startDelay = kStartDelayUpdates;
        return;
    }
    m_flags &= ~kActiveFlag;
    if (m_planner)
    {
        m_planner->ClearPlan(m_planner->GetNewPlan(), false);
        m_planner->ClearPlan(m_planner->GetCurrentPlan(), true);
        m_planner->SetReplanTimer(0.0f);
        m_planner->SetState(CActionPlanner::kIdle);
    }
    if (CAISteering* steering = FindSteering(m_currentSteering))
        steering->Deactivate(*this);
    // Forgetting the key makes the next StepSteering activate its steering afresh, even if the
    // blackboard still names the same one.
    m_currentSteering = -1;
}

// A plan made against the old vector may no longer fit, hence the immediate replan. The
// constructor calls this too, before any component has been added.
void CPlanningAgent::SyncWorldStateKeys(const CAIFactory& factory)
{
    BuildWorldStateVector(factory, m_worldState);
    if (m_planner)
        m_planner->ReplanNow(0.0f);
}
} // namespace NVumAI
