/*
 * Drives the hand-held device: its screen and soft keys, its four views, the identifying of clues
 * and the confirming of kills. A use takes two steps: ProcessInput starts an act on the character,
 * and the event raised from the arms' clip reaches HandleEvent, which picks OnUse, IdentifyClue or
 * OnAltUse by the current view. Update handles the event lock, the trails and the tracking, while
 * PostUpdate builds and draws the screen. ReadSettings creates the views, so code that reaches one
 * checks for null first. Later view changes go through SwitchView, which pairs Leave with Enter.
 * The free functions at the end find the device through the player's inventory and do nothing, or
 * return a fallback, without one.
 */
#include "Game/Equipment/Item/TervokMate/TervokMate.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/MiniGame.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"
#include "Game/Equipment/Item/TervokMate/TervokMateViews.h"
#include "Game/Gui/LocalizedFileName.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "SoundLibrary/SModGUI.h"

#include <algorithm>

namespace
{
uint32_t MateKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// One row of start values for a soft-key quad; a hidden row starts invisible and pulsing.
struct SQuadSetup
{
    const char* texture;
    bool localised;
    uint16_t layer;
    bool hidden;
};

// The rows must stay in the order of EQuad, because LoadQuads uses the same index for the row and
// for m_quads. The panel sits on layer 0, beneath the keys on layer 1.
constexpr SQuadSetup kQuadSetups[CTervokMate::QUAD_COUNT] = {
    {"GPS\\TervokMateButtonMap.dds", false, 1, false},
    {"GPS\\TervokMateButtonIdentify.dds", false, 1, false},
    {"GPS\\TervokMateButtonAccept.dds", true, 1, false},
    {"GPS\\TervokMateButtonCancel.dds", true, 1, false},
    {"GPS\\TervokMateButtonBack.dds", true, 1, false},
    {"GPS\\TervokMateLowerDisplayBackground.dds", false, 0, false},
    {"GPS\\TervokMateButtonIdentifyActive.dds", false, 1, true},
    {"GPS\\TervokMateButtonBackActive.dds", true, 1, true},
};

int32_t ActionId(const char* name) { return NKeyMap::FindActionByIdentifier(name); }

// An unknown action name gives a negative id. It has to be rejected before the cast, since -1
// would turn into 4294967295 and be looked up as an action.
bool WentDown(Input::CInputActionMap* map, const char* name)
{
    const int32_t id = ActionId(name);
    return id >= 0 && CItem::ActionWentDown(map, uint32_t(id));
}

bool Held(Input::CInputActionMap* map, int32_t id) { return id >= 0 && CItem::ActionHeld(map, uint32_t(id)); }

} // namespace

CTervokMate::CTervokMate() : m_services(&GetGameTervokMateServices()), m_soundClue(std::make_unique<SClue>())
{
    m_display.Init();
    m_pool = std::make_unique<CRenderBlockPool>();
    RegisterEvents();
}

// The passes are released in the body, while m_display still exists; members are destroyed after
// it.
CTervokMate::~CTervokMate()
{
    UnregisterEvents();
    ReleaseDisplayPasses();
}

// The engine takes its passes with it when it goes first.
void CTervokMate::ReleaseDisplayPasses()
{
    // m_passEngine may point to an engine that is already gone, so it is compared with the live
    // instance before it is dereferenced.
    if (m_passEngine && NGraphicsEngine::IRenderEngine::GetInstance() == m_passEngine)
        m_display.DestroyLayerPasses(*m_passEngine);
    m_passEngine = nullptr;
}

void CTervokMate::RegisterEvents()
{
    // The uses come from the arms' clips as track events: the handles take
    // whatever label the clips give these channels.
    m_useEvent.Parse("use_item", "", true);
    m_altUseEvent.Parse("alt_use_item", "", true);
    m_lookAtDeadEvent.Parse("look_at_dead_character");
    m_clearLookAtDeadEvent.Parse("clear_look_at_dead_character");
    m_useEvent.Subscribe(this);
    m_altUseEvent.Subscribe(this);
    m_lookAtDeadEvent.Subscribe(this);
    m_clearLookAtDeadEvent.Subscribe(this);
}

// Mirrors RegisterEvents, so that no channel keeps a pointer to a destroyed device.
void CTervokMate::UnregisterEvents()
{
    m_useEvent.Unsubscribe(this);
    m_altUseEvent.Unsubscribe(this);
    m_lookAtDeadEvent.Unsubscribe(this);
    m_clearLookAtDeadEvent.Unsubscribe(this);
}

// The model marks the device as set up: once there is one, a further call stops after PostLoad and
// the aspect value, and leaves the pool, quads and views as they are.
void CTervokMate::ReadSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    m_displayValues[0] = 1.0f;
    if (GetItemModel())
        return;
    std::string text;
    if (settings.GetString(MateKey("model"), text) && !text.empty())
        CreateModel(text);
    text.clear();
    if (settings.GetString(MateKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    bool hand = false;
    settings.GetBool(MateKey("attach_hand"), hand);
    SetAttachPoint(hand ? kOtherHandAttachPoint : kDefaultAttachPoint);
    SetTransform(Transform());
    // Stored as an inverse: a range of 200 gives 0.005. A missing, zero or negative range leaves
    // the member unchanged, which also avoids dividing by zero.
    float soundRange = 0.0f;
    if (settings.GetFloat(MateKey("animal_sound_range"), soundRange) && soundRange > 0.0f)
        m_inverseSoundRange = 1.0f / soundRange;
    m_audibleThreshold = 0.0f;
    settings.GetFloat(MateKey("range_clue_max_radius"), m_rangeClueMaxRadius);
    settings.GetFloat(MateKey("clue_id_distance"), m_range);
    // The pool takes aspect, offsets, then scale.
    m_pool->Create(1.0f, -0.035f, -0.015f, 0.069f);
    // The display holds a plain pointer to the pool, which m_pool owns; the list is cleared so
    // that it holds this pool alone.
    m_display.pools.clear();
    m_display.pools.push_back(m_pool.get());
    LoadQuads();
    // Has to follow the reads above, because the map view is given m_rangeClueMaxRadius when it is
    // made.
    CreateViews(settings);
    AttachToHandHeldPass();
}

// Does nothing without a renderer or a hand-held pass, so passes made earlier stay in place.
void CTervokMate::AttachToHandHeldPass()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    const CModelInstanceManager* models = CModelInstanceManager::GetInstance();
    NGraphicsEngine::CRenderPass* handHeld = models ? models->GetPass(CModelInstanceManager::E_FP) : nullptr;
    if (!engine || !handHeld)
        return;
    CreateDisplayPasses(*engine, handHeld);
    DebugPrintf("CTervokMate: display layers under the hand-held pass %d\n", int(handHeld->GetId()));
}

// Old passes go first, so the call can be repeated. The engine is remembered because
// ReleaseDisplayPasses must later tell whether it is still the live one.
void CTervokMate::CreateDisplayPasses(NGraphicsEngine::IRenderEngine& engine,
                                      NGraphicsEngine::IRenderPass* parent)
{
    ReleaseDisplayPasses();
    m_display.CreateLayerPasses(engine, parent);
    m_passEngine = &engine;
}

void CTervokMate::LoadQuads()
{
    for (int32_t i = 0; i < QUAD_COUNT; ++i)
    {
        const SQuadSetup& setup = kQuadSetups[i];
        CImageQuad& quad = m_quads[size_t(i)];
        quad.clip = 0;
        quad.layer = setup.layer;
        if (setup.localised)
            quad.LoadTexture(GetLocalizedFileName(setup.texture).c_str(), false);
        else
            quad.LoadTexture(setup.texture, false);
        if (setup.hidden)
        {
            quad.visible = 0;
            quad.pulsing = 1;
        }
    }
    m_leftKey = QUAD_IDENTIFY;
    m_rightKey = QUAD_MAP;
}

void CTervokMate::CreateViews(const CPropertyContainer& settings)
{
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    const int32_t reserve = population ? population->GetReserve() : 0;
    auto map = std::make_unique<CMapView>(m_display, *this, settings, reserve, m_displayValues);
    map->SetRangeClueMaxRadius(m_rangeClueMaxRadius);
    DebugPrintf("CTervokMate: map view of reserve %d, %d icons, %zu position and %zu target markers\n",
                reserve, map->CountActiveIcons(), map->GetPositionMarkers().size(),
                map->GetTargetMarkers().size());
    // The log line above reads through map, so the move, which empties it, has to come after.
    m_views[VIEW_MAP] = std::move(map);
    m_views[VIEW_CLUE] = std::make_unique<CClueView>(m_display, *this);
    m_views[VIEW_NEW_TRAIL] = std::make_unique<CNewTrailView>(m_display, *this);
    m_views[VIEW_MINIGAME] = std::make_unique<CMiniGameView>(m_display, *this);
    // Set directly and not through SwitchView, so no Leave or Enter runs on the new views.
    m_currentView = VIEW_MAP;
}

// The cast holds because CreateViews puts a CMiniGameView in this slot; before that the result is
// null.
CMiniGameView* CTervokMate::GetMiniGameView() const
{
    return static_cast<CMiniGameView*>(m_views[VIEW_MINIGAME].get());
}

bool CTervokMate::IsMiniGameRunning() const
{
    const CMiniGameView* games = GetMiniGameView();
    const CMiniGame* game = games ? games->GetSelected() : nullptr;
    return game && game->state != CMiniGame::STATE_IDLE;
}

CMapView* CTervokMate::GetMapView() const { return static_cast<CMapView*>(m_views[VIEW_MAP].get()); }

// PostUpdate reads these each frame; QUAD_NONE leaves that side of the panel without a key.
void CTervokMate::SetSoftKeys(EQuad left, EQuad right)
{
    m_leftKey = left;
    m_rightKey = right;
}

void CTervokMate::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!character || !inputMap || !IsEnabled())
        return;
    auto* human = dynamic_cast<CCharacter*>(character);
    // One action both opens and closes the minigame. Opening needs a selected game and a character
    // outside the use pose; closing waits until the pose is idle.
    if (WentDown(inputMap, "TOGGLE_MINIGAME"))
    {
        const bool inUsePose = human && human->IsInUsePose(true);
        if (!inUsePose && m_selectedMiniGame != -1)
        {
            // The view changes only if the character accepts the act, which keeps the arms and the
            // screen in step.
            if (character->DoAct(NAnimationVocabulary::UB_ACT_RAISE_ITEM))
            {
                // Switch first, then show the start screen: if the minigame view is already
                // current, SwitchView calls its Leave, which stops the selected game.
                SwitchView(VIEW_MINIGAME);
                if (CMiniGameView* games = GetMiniGameView())
                    games->ShowStartScreen();
            }
        }
        else if (human && human->IsInUsePoseIdle(false))
        {
            if (character->DoAct(NAnimationVocabulary::UB_ACT_LOWER_ITEM))
            {
                // When the minigame view is current, SwitchView below calls StopSelected a second
                // time through Leave, so stopping a stopped game must stay harmless.
                if (CMiniGameView* games = GetMiniGameView())
                    games->StopSelected();
                PlayGuiSound(5);
                SwitchView(VIEW_MAP);
            }
        }
    }
    // In the use pose the minigame takes left and right.
    if (human && human->IsInUsePose(false))
    {
        if (CMiniGameView* games = GetMiniGameView())
            games->HandleInput(Held(inputMap, NKeyMap::ACTION_USE_ITEM) || Held(inputMap, ActionId("GUI_LEFT")),
                               Held(inputMap, NKeyMap::ACTION_ALT_USE_ITEM) ||
                                   Held(inputMap, ActionId("GUI_RIGHT")));
        // Left and right share their actions with use and alternate use, so returning here keeps a
        // game's controls from also starting those acts.
        return;
    }
    if (ActionWentDown(inputMap, NKeyMap::ACTION_USE_ITEM))
        character->DoAct(NAnimationVocabulary::UB_ACT_USE);
    // m_mapAllowed blocks the act on the map view only, so the other views can still be left.
    // m_altUseAllowed is not tested until OnAltUse, after the act has started.
    if ((m_currentView != VIEW_MAP || m_mapAllowed) && ActionWentDown(inputMap, NKeyMap::ACTION_ALT_USE_ITEM))
        character->DoAct(NAnimationVocabulary::UB_ACT_ALT_USE);
}

// While the lock runs, every event is dropped, the look-at ones included. Those two are handled
// before the IsEnabled test, so the animal looked at is tracked even while the device is disabled;
// the use events need it enabled.
void CTervokMate::HandleEvent(CEventChannel* channel, void* data)
{
    if (m_eventLockTime > 0.0f)
        return;
    if (m_lookAtDeadEvent.Contains(channel))
    {
        const auto* animal = static_cast<const CAnimalCharacter*>(data);
        CPopulationAnimal* entry = animal ? animal->GetPopulationEntry() : nullptr;
        // A kill already confirmed is stored as null, so OnUse goes on to clues instead of
        // confirming it again.
        m_lookedAtDead = IsConfirmedKill(entry) ? nullptr : entry;
        return;
    }
    if (m_clearLookAtDeadEvent.Contains(channel))
    {
        const auto* animal = static_cast<const CAnimalCharacter*>(data);
        // Clears only for the animal that is stored: if the look moved from A to B, a late clear
        // for A must not drop B.
        if (animal && animal->GetPopulationEntry() == m_lookedAtDead)
            m_lookedAtDead = nullptr;
        return;
    }
    if (!IsEnabled())
        return;
    if (m_useEvent.Contains(channel))
    {
        // In the question view a use means yes and goes straight to IdentifyClue; through OnUse
        // the question would be asked again. The minigame view ignores the event.
        if (m_currentView == VIEW_MAP || m_currentView == VIEW_CLUE)
            OnUse();
        else if (m_currentView == VIEW_NEW_TRAIL)
            IdentifyClue();
        return;
    }
    if (m_altUseEvent.Contains(channel))
        OnAltUse();
}

void CTervokMate::OnUse()
{
    // A dead animal comes before any clue in range, so one use never does both.
    if (m_lookedAtDead)
    {
        CPopulationAnimal* confirmed = m_lookedAtDead;
        ConfirmKill(confirmed);
        NScenario::NotifyScenarioAnimalTagged(*confirmed);
        m_lookedAtDead = nullptr;
        // For the next 3 seconds HandleEvent ignores events, so a repeated use cannot act on a
        // clue right after the kill.
        m_eventLockTime = kKillLockSeconds;
        return;
    }
    // An animal fading out after its trophy view leaves nothing to identify.
    if (!m_clueInRange || (m_clueInRange->animal && m_clueInRange->animal->fading))
    {
        PlayGuiSound(6);
        return;
    }
    // Taken first: identifying may move the device on to other clues.
    const SClue* clue = m_clueInRange;
    CPopulationAnimal* animal = clue->animal;
    // A clue of another animal than the followed one: ask first.
    if (m_followedTrail && animal != m_followedTrail->animal)
    {
        // With A followed and a clue of B in range, isNew is true if B has no trail yet and false
        // if the player would return to an older one. With no followed trail there is no question.
        if (auto* question = static_cast<CNewTrailView*>(GetViewObject(VIEW_NEW_TRAIL)))
            question->isNew = FindTrail(animal) == nullptr;
        SwitchView(VIEW_NEW_TRAIL);
        PlayGuiSound(8);
    }
    else
    {
        IdentifyClue();
    }
    // Runs after both branches, so the scenario hears of the clue even when the question has only
    // been asked. A clue without an animal is not reported.
    if (animal)
        NScenario::NotifyScenarioClueExamined(*animal, clue);
}

void CTervokMate::OnAltUse()
{
    if (!m_altUseAllowed)
        return;
    switch (m_currentView)
    {
    case VIEW_MAP:
        CSendEvent::SendMsg("gui.show.fsm", "", nullptr);
        PlayGuiSound(5);
        return;
    case VIEW_CLUE:
        PlayGuiSound(5);
        SwitchView(VIEW_MAP);
        NScenario::NotifyPlayerSpawn(NScenario::CScnPlayerSpawn::E_GPS_MAIN_PAGE);
        return;
    // Declining the question leaves the clue unidentified and, unlike leaving the clue view, sends
    // no main-page notice to the scenario.
    case VIEW_NEW_TRAIL:
        PlayGuiSound(5);
        SwitchView(VIEW_MAP);
        return;
    default:
        return;
    }
}

void CTervokMate::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    SetAttachPoint(attachPoint);
    SwitchView(VIEW_MAP);
    SetModelVisible(true);
    SetEnabled(true);
}

void CTervokMate::PutAway()
{
    ShowFirstView();
    CItem::PutAway();
}

void CTervokMate::Unequip(int32_t attachPoint)
{
    ShowFirstView();
    SetAttachPoint(attachPoint);
    SetEnabled(false);
    CItem::Unequip(attachPoint);
    SetModelVisible(false);
}

// Visibility is touched only while the device is disabled. Update runs either way, so trails keep
// ageing and tracking goes on with the device out of the hands.
bool CTervokMate::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    if (!IsEnabled())
        SetModelVisible(showWhenDisabled);
    return Update(dt);
}

// Keeps the position for PostUpdate, which places the screen there.
void CTervokMate::FollowHolder()
{
    FollowHolderAttachBone();
    m_displayTranslation = GetRenderPosition();
}

// Ignores the key passed in; the hash is made once, on the first call.
int32_t CTervokMate::MapKey(int32_t) const
{
    static const int32_t key = int32_t(MakeKeyFromString("tervokmate"));
    return key;
}

bool CTervokMate::Update(float dt)
{
    // The value may end slightly below zero, which is harmless because the lock is tested as
    // greater than zero.
    if (m_eventLockTime > 0.0f)
        m_eventLockTime -= dt;
    FollowHolder();
    AgeTrails(dt);
    // Tracking rests while the question is open, so it cannot replace the clue in range before the
    // player answers.
    if (m_currentView != VIEW_NEW_TRAIL)
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        UpdateTracking(dt, cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f());
    }
    return true;
}

// A hidden model skips the whole frame, including the current view's Update, so a game does not
// advance while the device is not visible.
void CTervokMate::PostUpdate(float dt)
{
    if (!IsModelVisible())
        return;
    CItem::PostUpdate(dt);
    CMatrix4f transform = Transform();
    transform.SetTranslation(m_displayTranslation);
    m_display.SetTransform(transform);
    CMapView* map = GetMapView();
    if (map)
        map->SetTileTransforms(transform);

    // These defaults, the origin and a forward along z, stand in when there is no camera manager.
    CVector3f cameraPosition;
    CVector3f cameraForward(0.0f, 0.0f, 1.0f);
    if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        cameraPosition = world.GetTranslation();
        cameraForward = world.GetRow(2);
    }
    // Maps world coordinates from -16384..16384 to 0..8191 on the map. At x = 0 this gives 4095.5,
    // and the 128-wide window centred there starts at 4031.5.
    const float mapX = (cameraPosition.x + 16384.0f) / 32768.0f * 8191.0f;
    const float mapZ = (cameraPosition.z + 16384.0f) / 32768.0f * 8191.0f;
    m_display.mapSize = 128.0f;
    m_display.mapLeft = mapX - m_display.mapSize * 0.5f;
    m_display.mapTop = mapZ - m_display.mapSize * 0.5f;

    m_display.BeginFrame();
    if (CView* view = GetViewObject(m_currentView))
        view->Update(dt, cameraPosition, cameraForward);
    if (m_leftKey != QUAD_NONE)
        PlaceKey(m_leftKey, QUAD_IDENTIFY_LIT, 0.075f, -0.55f, dt);
    if (m_rightKey != QUAD_NONE)
        PlaceKey(m_rightKey, QUAD_BACK_LIT, 0.575f, -0.55f, dt);
    CImageQuad& panel = m_quads[QUAD_PANEL];
    panel.SetPosition(-0.1f, -0.75f);
    panel.SetSize(1.2f, 0.7f);
    m_display.Append(&panel);
    // The lit quad was placed whichever key is on this side, but it is drawn only over the key it
    // belongs to.
    if (m_leftKey != QUAD_NONE)
    {
        m_display.Append(&m_quads[size_t(m_leftKey)]);
        if (m_leftKey == QUAD_IDENTIFY)
            m_display.Append(&m_quads[QUAD_IDENTIFY_LIT]);
    }
    if (m_rightKey != QUAD_NONE)
    {
        m_display.Append(&m_quads[size_t(m_rightKey)]);
        if (m_rightKey == QUAD_BACK)
            m_display.Append(&m_quads[QUAD_BACK_LIT]);
    }
    m_display.DrawElements();
}

// Both quads get the same size and position, so the lit one covers its key exactly. Only the key
// is animated here.
void CTervokMate::PlaceKey(EQuad key, EQuad lit, float x, float y, float dt)
{
    CImageQuad& quad = m_quads[size_t(key)];
    quad.Animate(dt);
    quad.SetSize(0.3f, 0.3f);
    quad.SetPosition(x, y);
    CImageQuad& litQuad = m_quads[size_t(lit)];
    litQuad.SetSize(0.3f, 0.3f);
    litQuad.SetPosition(x, y);
}

// An out-of-range view is ignored: SetView(-1) arrives as 65535 and changes nothing. Switching to
// the current view still runs its Leave and Enter.
void CTervokMate::SwitchView(uint16_t view)
{
    if (view > VIEW_MINIGAME)
        return;
    if (CView* current = GetViewObject(m_currentView))
        current->Leave();
    m_currentView = view;
    if (CView* next = GetViewObject(m_currentView))
        next->Enter();
}

// The minigame view's own Reset is empty; a game on screen is stopped by the Leave that SwitchView
// calls.
void CTervokMate::Reset()
{
    for (auto& view : m_views)
        if (view)
            view->Reset();
    SwitchView(VIEW_MAP);
    ResetTracking();
}

// Without a selected game the current view stays, so a clue page is still there after the device
// has been put away.
void CTervokMate::ShowFirstView()
{
    if (m_selectedMiniGame == -1)
        return;
    // The selection stays for the next time; leaving the view stops it.
    SwitchView(VIEW_MAP);
}

// Stops the game while it is still selected, then clears the selection. ProcessInput will not open
// the minigame again until SelectMiniGame is called.
void CTervokMate::StopMiniGame()
{
    if (CMiniGameView* games = GetMiniGameView())
        games->StopSelected();
    m_selectedMiniGame = -1;
    SwitchView(VIEW_MAP);
}

bool CTervokMate::GetNearestType1Icon(CVector3f& where, CVector3f& direction) const
{
    const CMapView* map = GetMapView();
    return map && map->GetNearestIcon(1, where, direction);
}

// An index outside the target markers is ignored; the negative test comes before the cast to an
// unsigned size.
void CTervokMate::SetMarkerPosition(int32_t index, const CVector3f& where)
{
    CMapView* map = GetMapView();
    if (!map || index < 0 || size_t(index) >= map->GetTargetMarkers().size())
        return;
    map->GetTargetMarkers()[size_t(index)]->position = where;
}

// Slots 0 to 9 are counted; any other slot is still passed on to the sound library.
void CTervokMate::PlayGuiSound(int32_t slot)
{
    // The count records what the device asked for, heard or not.
    if (slot >= 0 && size_t(slot) < m_guiSounds.size())
        ++m_guiSounds[size_t(slot)];
    NSoundLibrary::PlayGuiSound(slot);
}

int32_t CTervokMate::GetGuiSoundCount(int32_t slot) const
{
    return slot >= 0 && size_t(slot) < m_guiSounds.size() ? m_guiSounds[size_t(slot)] : 0;
}

CTervokMate* GetPlayerTervokMate()
{
    const CItemManager* items = CItemManager::GetInstance();
    auto* inventory = items ? dynamic_cast<CInventory*>(items->GetInventory()) : nullptr;
    return inventory ? inventory->GetTervokMate() : nullptr;
}

void ResetPlayerTervokMate()
{
    if (CTervokMate* device = GetPlayerTervokMate())
    {
        // Holds a reference so that the device outlives Reset even if something in it drops the
        // inventory's own.
        const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
        device->Reset();
    }
}

// Adds to the position markers, a separate list from the target markers that the functions below
// address. Returns -1 when there is no map.
int32_t MarkPositionOnPlayerTervokMate(const CVector3f& where)
{
    CTervokMate* device = GetPlayerTervokMate();
    CMapView* map = device ? device->GetMapView() : nullptr;
    if (!map)
        return -1;
    device->PlayGuiSound(4);
    return map->AddMarker(map->GetPositionMarkers(), where);
}

// The result is an index into the target markers, to be used for moving or removing the marker
// later; -1 means none was added.
int32_t AddPlayerTervokMateMarker(const CVector3f& where)
{
    CTervokMate* device = GetPlayerTervokMate();
    CMapView* map = device ? device->GetMapView() : nullptr;
    if (!map)
        return -1;
    device->PlayGuiSound(4);
    return map->AddMarker(map->GetTargetMarkers(), where);
}

void SetPlayerTervokMateMarkerPosition(int32_t index, const CVector3f& where)
{
    if (CTervokMate* device = GetPlayerTervokMate())
        device->SetMarkerPosition(index, where);
}

// The marker is switched off but stays in the list, so the indices held for other markers remain
// valid.
void RemovePlayerTervokMateMarker(int32_t index)
{
    CTervokMate* device = GetPlayerTervokMate();
    CMapView* map = device ? device->GetMapView() : nullptr;
    if (map && index >= 0 && size_t(index) < map->GetTargetMarkers().size())
        map->GetTargetMarkers()[size_t(index)]->active = false;
}

// Without a device the range is 0, not kDefaultRange.
float GetPlayerTervokMateRange()
{
    const CTervokMate* device = GetPlayerTervokMate();
    return device ? device->GetRange() : 0.0f;
}
