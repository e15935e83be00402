#pragma once
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ITervokMateServices;
class CView;
class CMapView;
class CMiniGameView;
class CPopulationAnimal;
struct SClue;
namespace NGraphicsEngine
{
class IRenderEngine;
class IRenderPass;
} // namespace NGraphicsEngine

// One tracked animal's trail: up to three identified clues. The slots keep
// the clues' serials, so that a table slot reused for another clue is not
// taken for the one identified.
struct STrail
{
    static constexpr uint16_t kMaxClues = 3;

    CPopulationAnimal* animal = nullptr;
    uint16_t clueCount = 0;
    std::array<const SClue*, kMaxClues> clues{};
    std::array<int32_t, kMaxClues> clueSerials{-1, -1, -1};
    // Seconds since the trail was started.
    float age = 0.0f;

    bool HasClue(const SClue* clue) const;
    // False when full or when the clue is already there.
    bool AddClue(const SClue* clue);
};

// The kill page the menus show after a confirmed kill; the GUI scripts copy
// it whole.
struct SConfirmKillInfo
{
    static constexpr int32_t kHitLines = 5;
    static constexpr int32_t kBodyParts = 31;

    int32_t animalTypeId = 0;
    bool isMale = false;
    std::string speciesLine;
    std::string weightLine;
    std::string sexLine;
    std::array<std::string, 2> spareLines;
    // Newest first; "-" where there is none.
    std::array<std::string, kHitLines> hitLines;
    // 1 for every body part any hit struck.
    std::array<int32_t, kBodyParts> bodyPartsHit{};
};

// The GPS device the player always carries in the inventory's first slot:
// a small screen with four views (map, clue, new-trail question, minigame)
// and the soft keys under it.
class CTervokMate : public CItem
{
    GAMEOBJECT_IDENTITY("CTervokMate", "CTervokMate", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    static constexpr const char* kSettingsFile = "settings\\tervokmate.bin";
    static constexpr float kDefaultRange = 10.0f;
    static constexpr float kKillLockSeconds = 3.0f;

    enum EQuad : int32_t
    {
        QUAD_MAP,
        QUAD_IDENTIFY,
        QUAD_ACCEPT,
        QUAD_CANCEL,
        QUAD_BACK,
        QUAD_PANEL,
        QUAD_IDENTIFY_LIT,
        QUAD_BACK_LIT,
        QUAD_COUNT,
        QUAD_NONE = -1,
    };

    enum EView : uint16_t
    {
        VIEW_MAP = 0,
        VIEW_CLUE = 1,
        VIEW_NEW_TRAIL = 2,
        VIEW_MINIGAME = 3,
    };

    CTervokMate();
    ~CTervokMate() override;

    // The root of "settings\tervokmate.bin".
    void ReadSettings(const CPropertyContainer& settings);
    // The screen's layer passes go under the hand-held pass; without them
    // the screen is built but not drawn.
    void CreateDisplayPasses(NGraphicsEngine::IRenderEngine& engine, NGraphicsEngine::IRenderPass* parent);
    // The renderer's hand-held pass, when there is one, takes the layers.
    void AttachToHandHeldPass();

    int32_t GetObjectCategory() const override { return 10; }
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void PutAway() override;
    void Unequip(int32_t attachPoint) override;
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override;
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t MapKey(int32_t key) const override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    void SwitchView(uint16_t view);
    void Reset();
    void ShowFirstView();
    void StopMiniGame();
    void OnUse();
    void OnAltUse();
    // The map's nearest icon of type 1; false when there is none.
    bool GetNearestType1Icon(CVector3f& where, CVector3f& direction) const;
    void SetMarkerPosition(int32_t index, const CVector3f& where);
    void PlayGuiSound(int32_t slot);

    // "clue_id_distance", metres.
    float GetRange() const { return m_range; }
    float GetRangeClueMaxRadius() const { return m_rangeClueMaxRadius; }
    int32_t GetView() const { return m_currentView; }
    void SetView(int32_t view) { SwitchView(uint16_t(view)); }
    CMapView* GetMapView() const;
    CView* GetViewObject(uint16_t view) const { return view < 4 ? m_views[view].get() : nullptr; }
    SGpsDisplay& GetDisplay() { return m_display; }
    CImageQuad& GetQuad(EQuad quad) { return m_quads[size_t(quad)]; }
    void SetSoftKeys(EQuad left, EQuad right);
    EQuad GetLeftKey() const { return m_leftKey; }
    EQuad GetRightKey() const { return m_rightKey; }

    // -1: none selected.
    int32_t GetSelectedMiniGame() const { return m_selectedMiniGame; }
    void SelectMiniGame(int32_t id) { m_selectedMiniGame = id; }
    // The selected game is open: on its start screen or playing.
    bool IsMiniGameRunning() const;
    CMiniGameView* GetMiniGameView() const;

    bool IsMapAllowed() const { return m_mapAllowed; }
    void SetMapAllowed(bool allowed) { m_mapAllowed = allowed; }
    // A scenario's input lock may take the alternate use away.
    bool IsAlternateUseAllowed() const { return m_altUseAllowed; }
    void SetAlternateUseAllowed(bool allowed) { m_altUseAllowed = allowed; }
    float GetEventLockTime() const { return m_eventLockTime; }
    CPopulationAnimal* GetLookedAtDeadAnimal() const { return m_lookedAtDead; }
    const std::vector<CPopulationAnimal*>& GetConfirmedKills() const { return m_confirmedKills; }

    // Tracking: the clue near enough to identify, whether it was seen
    // before, and the walked distance the map shows.
    const SClue* GetClueInRange() const { return m_clueInRange; }
    void SetClueInRange(const SClue* clue) { m_clueInRange = clue; }
    bool IsClueKnown(const SClue* clue) const;
    bool IsClueKnown(const SClue& clue) const { return IsClueKnown(&clue); }
    void IdentifyClue();
    // Per frame with the active camera's position, unless view 2 asks.
    void UpdateTracking(float dt, const CVector3f& viewer);
    void ListenForAnimals(const CVector3f& viewer);
    void AgeTrails(float dt);
    STrail* FindTrail(const CPopulationAnimal* animal) const;
    void RemoveTrail(const CPopulationAnimal* animal);
    bool IsHeardAnimal(const CPopulationAnimal* animal) const;
    const std::vector<std::unique_ptr<STrail>>& GetTrails() const { return m_trails; }
    STrail* GetFollowedTrail() const { return m_followedTrail; }
    const SClue& GetSoundClue() const { return *m_soundClue; }
    bool IsSoundActive() const { return m_soundActive; }
    float GetSoundAge() const { return m_soundAge; }
    CPopulationAnimal* GetHeardAnimal() const { return m_heardAnimal; }
    const std::vector<int32_t>& GetReportedClueIds() const { return m_reportedClueIds; }

    // Kill confirmation.
    void ConfirmKill(CPopulationAnimal* animal);
    const SConfirmKillInfo& GetConfirmKillInfo() const { return m_confirmKillInfo; }
    // The serial number of the latest confirmed kill; -1 without one.
    int32_t GetLastKillScore() const;
    bool IsConfirmedKill(const CPopulationAnimal* animal) const;

    // Not owned; the game's by default.
    void SetServices(ITervokMateServices& services) { m_services = &services; }
    ITervokMateServices& GetServices() const { return *m_services; }
    float GetDistanceTravelled() const { return m_distanceTravelled; }
    void SetDistanceTravelled(float metres) { m_distanceTravelled = metres; }
    int32_t GetGuiSoundCount(int32_t slot) const;

    // Where the player's camp and the lodge stand and which way they face;
    // the player returns there to rest.
    CVector3f campPosition{0.0f, 0.0f, 0.0f};
    CVector3f campDirection{0.0f, 0.0f, 1.0f};
    CVector3f lodgePosition{0.0f, 0.0f, 0.0f};
    CVector3f lodgeDirection{0.0f, 0.0f, 1.0f};

private:
    void RegisterEvents();
    void UnregisterEvents();
    void LoadQuads();
    void ReleaseDisplayPasses();
    void CreateViews(const CPropertyContainer& settings);
    void PlaceKey(EQuad key, EQuad lit, float x, float y, float dt);
    void RemoveDeadHeardAnimal();
    bool AddClueToTrail(const SClue& clue, bool isSound);
    STrail& NewTrail(CPopulationAnimal* animal);
    void ReportClue(const SClue* clue);
    void ResetTracking();
    void FillKillPage(CPopulationAnimal& animal);

    // Aspect, scale, x and y offset.
    float m_displayValues[4] = {1.0f, 0.069f, -0.035f, -0.015f};
    float m_inverseSoundRange = 0.0f;
    float m_audibleThreshold = 0.0f;
    float m_rangeClueMaxRadius = 100.0f;
    float m_range = kDefaultRange;
    float m_eventLockTime = 0.0f;
    std::array<std::unique_ptr<CView>, 4> m_views;
    uint16_t m_currentView = VIEW_MAP;
    SGpsDisplay m_display;
    std::unique_ptr<CRenderBlockPool> m_pool;
    std::array<CImageQuad, QUAD_COUNT> m_quads;
    EQuad m_leftKey = QUAD_IDENTIFY;
    EQuad m_rightKey = QUAD_MAP;
    CSendEvent m_useEvent;
    CSendEvent m_altUseEvent;
    CSendEvent m_lookAtDeadEvent;
    CSendEvent m_clearLookAtDeadEvent;
    uint32_t m_animModifier = 0;
    ITervokMateServices* m_services;
    const SClue* m_clueInRange = nullptr;
    // The last visual clue reported in range.
    int32_t m_lastInRangeSerial = -1;
    std::unique_ptr<SClue> m_soundClue;
    bool m_soundActive = false;
    float m_soundAge = 0.0f;
    CPopulationAnimal* m_heardAnimal = nullptr;
    std::vector<CPopulationAnimal*> m_heardAnimals;
    std::vector<std::unique_ptr<STrail>> m_trails;
    STrail* m_followedTrail = nullptr;
    std::vector<int32_t> m_reportedClueIds;
    SConfirmKillInfo m_confirmKillInfo;
    CPopulationAnimal* m_lookedAtDead = nullptr;
    bool m_mapAllowed = true;
    bool m_altUseAllowed = true;
    std::vector<CPopulationAnimal*> m_confirmedKills;
    int32_t m_selectedMiniGame = -1;
    float m_distanceTravelled = 0.0f;
    CVector3f m_displayTranslation;
    std::array<int32_t, 10> m_guiSounds{};
    NGraphicsEngine::IRenderEngine* m_passEngine = nullptr;
};

// The player's device, reached through the player character's inventory.
CTervokMate* GetPlayerTervokMate();
void ResetPlayerTervokMate();
int32_t MarkPositionOnPlayerTervokMate(const CVector3f& where);
int32_t AddPlayerTervokMateMarker(const CVector3f& where);
void SetPlayerTervokMateMarkerPosition(int32_t index, const CVector3f& where);
void RemovePlayerTervokMateMarker(int32_t index);
float GetPlayerTervokMateRange();
