/*
 * Keeps a marker model and a GPS marker at a target while a scenario runs. The scenario start
 * rebuilds the model, and Show sets both markers to the initial state; enable and disable events
 * then call Show again. While shown, Update bobs the model, takes over the parent's animal or clue
 * transform through FollowParent and lets Place turn m_world into m_placed, which positions the
 * model and the GPS marker alike.
 */
#include "Game/WorldObjects/Scenario/ScnTargetIndicator.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalClueSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <cmath>

namespace NScenario
{
CScnTargetIndicator::CScnTargetIndicator() = default;

CScnTargetIndicator::~CScnTargetIndicator()
{
    m_enable.Unsubscribe(this);
    m_disable.Unsubscribe(this);
    ReleaseModel();
}

void CScnTargetIndicator::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    ReleaseModel();
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    // Place returns early while there is no model, so m_placed is seeded here with the plain world
    // matrix for CreateModel to use.
    m_placed = m_world;
    Place();
    node.GetVec3(CPropertyContainer::MakeKey("offset"), m_offset);
    CSendEvent::LoadAndSubscribe(m_enable, CScnEnableSwitch::kEnableEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disable, CScnEnableSwitch::kDisableEventKey, this, "", node);
    node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), m_enabledFromStart);
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnTargetIndicator::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    Place();
}

bool CScnTargetIndicator::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CScnTargetIndicator::HandleEvent(CEventChannel* channel, void*)
{
    if (m_enable.Contains(channel))
        Show(true);
    else if (m_disable.Contains(channel))
        Show(false);
}

void CScnTargetIndicator::OnScenarioStart()
{
    ReleaseModel();
    CreateModel();
    // Comes after CreateModel, since Show sets the visibility of the model that exists at that
    // moment.
    Show(m_enabledFromStart);
}

void CScnTargetIndicator::OnScenarioStop()
{
    Show(false);
    ReleaseModel();
}

void CScnTargetIndicator::ReleaseModel() { m_model.reset(); }

void CScnTargetIndicator::CreateModel()
{
    IScenarioHost* host = GetScenarioHost();
    m_model = host ? host->CreateModel(kModelFile, m_placed) : nullptr;
    if (!m_model)
        return;
    m_model->SetMoving(true);
    m_model->SetTint(255, 0, 0, 255);
    m_model->SetTransform(m_placed);
}

void CScnTargetIndicator::Show(bool show)
{
    if (m_model)
        m_model->SetVisible(show);
    IScenarioHost* host = GetScenarioHost();
    // The GPS marker changes only when m_shown flips, so a repeated enable event adds no second
    // marker. Without a host the id becomes -1, which Update skips.
    if (!show && m_shown && host)
        host->RemoveGpsMarker(m_gpsMarker);
    if (show && !m_shown)
        m_gpsMarker = host ? host->AddGpsMarker(m_placed.GetTranslation()) : -1;
    m_shown = show;
}

bool CScnTargetIndicator::Update(float dt)
{
    if (!m_shown)
        return true;
    if (m_model)
    {
        m_bobPhase += dt;
        // The height swings between -1 and 1, and a full cycle takes pi of summed dt: a phase of
        // 0.785 gives about 1.
        m_bobOffset = CVector3f(0.0f, std::sin(2.0f * m_bobPhase), 0.0f);
        FollowParent();
        Place();
    }
    if (m_gpsMarker != -1)
        if (IScenarioHost* host = GetScenarioHost())
            host->SetGpsMarkerPosition(m_gpsMarker, m_placed.GetTranslation());
    return true;
}

void CScnTargetIndicator::FollowParent()
{
    const std::shared_ptr<CGameObject> parent = GetParent();
    if (!parent)
        return;
    // Exactly these classes: derived ones do not count.
    if (*parent->GetClassId() == CScnAnimalSpawn::StaticClassId())
    {
        // A copy is passed so that m_world keeps its last value when the call returns false.
        CMatrix4f animal = m_world;
        if (static_cast<const CScnAnimalSpawn&>(*parent).GetAnimalTransform(animal))
            m_world = animal;
    }
    else if (*parent->GetClassId() == CScnAnimalClueSpawn::StaticClassId())
        static_cast<const CScnAnimalClueSpawn&>(*parent).GetClueTransform(m_world);
}

void CScnTargetIndicator::Place()
{
    if (!m_model)
        return;
    // The offset runs along the flattened axes of the matrix, with y straight up. An unrotated
    // matrix at (10, 0, 10) with offset (1, 2, 3) and no bob gives (11, 2, 13).
    CVector3f forward = m_world.GetRow(2);
    forward.y = 0.0f;
    forward.Normalize();
    CVector3f side = m_world.GetRow(0);
    side.y = 0.0f;
    side.Normalize();
    const CVector3f position = m_world.GetTranslation() + forward * m_offset.z + side * m_offset.x +
                               CVector3f(0.0f, m_offset.y, 0.0f) + m_bobOffset;
    // Upright whatever the world matrix's rotation.
    m_placed.SetIdentity();
    m_placed.SetTranslation(position);
    m_model->SetTransform(m_placed);
}
} // namespace NScenario
