#pragma once
#include "Base/AppSystem.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/CharacterManagerBase.h"

#include "Base/IdString.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCharacterExpressionCentral;
class CMatrix4f;
class CPlayer;
namespace NAnimationSystem
{
class IRagdollInstance;
}

namespace NCharacterSystem
{
class CCharacterController;
class CCharacterManagerPrePhysicsUpdateCallbackObject;
class CCharacterUpdateGameObject;
} // namespace NCharacterSystem

// Owns the characters and their per-frame update.
class CCharacterManager : public NCharacterSystem::CCharacterManagerBase, public CSingle<CCharacterManager>
{
public:
    // The colour of damaged objects' highlight, 0xAARRGGBB.
    static constexpr uint32_t kDefaultHighlightColour = 0xFFFF4020u;

    CCharacterManager();
    uint32_t GetHighlightColour() const { return m_highlightColour; }
    // Takes the animation state and condition classes out of the registry.
    ~CCharacterManager() override;
    CCharacterManager(const CCharacterManager&) = delete;
    CCharacterManager& operator=(const CCharacterManager&) = delete;

    const char* GetName() const override { return "CCharacterManager"; }
    // The base types and the range, then the game's animation state and
    // condition classes.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Places the player's character at the transform; a null state stands
    // for the standing idle state. Nothing without a player.
    virtual void TeleportPlayer(const CMatrix4f& transform, int32_t flag,
                                const NAnimationSystem::StateIdString* state);

    // The object that steps the characters from the world's update list.
    const std::shared_ptr<NCharacterSystem::CCharacterUpdateGameObject>& GetUpdateObject() const
    {
        return m_update;
    }

    // Internal-organ names; ids follow the internals list.
    struct SInternalId : zvk::TSymbolTableTag<NSymbolNameSpace::CharacterInternalId>
    {
    };
    using InternalIdString = zvk::idstring<SInternalId>;

    // One cell of the damage tables. The loader never sets the flag and the index.
    struct SDamageRecord
    {
        float penetrationThreshold = 0.0f;
        float dotDuration = 0.0f;
        float dotPerSecond = 0.0f;
        bool flag = false;
        int32_t index = -1;
        float multiplier = 1.0f;
        float penetrationLossMultiplier = 1.0f;
        int32_t confirmedKillImageId = 0;
        uint32_t partKey = 0;
    };

    struct SInternalRagdoll
    {
        std::shared_ptr<NAnimationSystem::IRagdollInstance> instance;
        uint32_t fileKey = 0;
        uint32_t groupKey = 0;
    };

    static constexpr size_t kRagdollPartColumns = 64;
    static constexpr const char* kDefaultBodyPartText = "[tvk_gui_body_part_body]";
    static constexpr const char* kDefaultStandState = "S_STAND_IDLE";

    void AddCharacter(NCharacterSystem::CCharacterBase* character) override;
    // Enables or disables the player; only when disabled equals flag does the
    // flag also become the player character's kinematic placement.
    void SetPlayerActive(bool disabled, bool flag) override;
    // Squared distance to the player character; 0 without one.
    float DistanceSquaredToPlayer(const CVector3f& point) const;
    // The player's world position, zero without one.
    CVector3f GetPlayerPosition() const;
    void SetPlayer(const std::shared_ptr<CPlayer>& player) { m_player = player; }
    // The expressions' throttle and event table, loaded with the manager.
    CCharacterExpressionCentral& GetExpressionCentral() const { return *m_expressions; }
    const std::string& GetExpressionsFile() const { return m_expressionsFile; }
    const std::shared_ptr<CPlayer>& GetPlayer() const { return m_player; }
    void UpdatePlayerProxy() override;

    // Files named by the settings; each returns false when it does not open.
    bool LoadSyncResources();
    bool LoadInternalsList();
    bool LoadRagdollGroupsList();
    bool LoadPlayerDefinition();
    bool LoadRagdollPool();
    // The pool's types, the player's reservations and the internal ragdolls
    // from the description's "ragdoll" object.
    void ReadRagdollPool(const CPropertyContainer& ragdoll, void* owner, int32_t group);
    bool LoadAnimalTypes();
    // The same from read files. The sync load answers the names it preloaded
    // (skeletons, state machines) and keeps what loaded: the characters made
    // later, when files are no longer read at once, find them in the caches.
    // The lists answer the names they interned.
    std::pair<int32_t, int32_t> ReadSyncResources(const CPropertyContainer& root);
    static int32_t ReadInternalsList(const CPropertyContainer& root);
    static int32_t ReadRagdollGroupsList(const CPropertyContainer& root);
    void ReadPlayerDefinition(const CPropertyContainer& root);
    void ReadAnimalTypes(const CPropertyContainer& root);

    // Empty when no internal ragdoll has the group.
    std::shared_ptr<const SInternalRagdoll> FindInternalRagdoll(uint32_t groupKey) const;
    // Type ids from 1; the default text for an unknown part or type.
    std::string GetBodyPartTextId(const std::string& partName, int32_t animalTypeId) const;
    // Null outside the table.
    const SDamageRecord* GetInternalDamage(int32_t animalTypeId, int32_t internalId) const;
    // The organ ids of the tables, id 0 (no organ) included.
    size_t GetInternalCount() const { return m_internalColumns; }
    const SDamageRecord* GetRagdollPartDamage(int32_t animalTypeId, size_t position) const;
    // The first record of the type's row, in column order, that holds the
    // part key; false when no column does.
    bool FindRagdollPartDamage(int32_t animalTypeId, uint32_t partKey, SDamageRecord& out) const;

    const std::array<std::string, 4>& GetStateMachineNames() const { return m_stateMachines; }
    float GetHitZoneMultiplier(const std::string& zone) const;
    const std::array<uint8_t, 4>& GetOutlineColour() const { return m_outlineColour; }
    const std::array<uint8_t, 4>& GetHitColour() const { return m_hitColour; }
    float GetOutlineFadeInRate() const { return m_outlineFadeInRate; }
    float GetOutlineFadeOutRate() const { return m_outlineFadeOutRate; }
    float GetHitIndicationFadeRate() const { return m_hitIndicationFadeRate; }
    const std::string& GetAccuracyDefaultsFile() const { return m_accuracyDefaultsFile; }
    const std::string& GetRagdollDescriptionFile() const { return m_ragdollDescriptionFile; }

    // Guard the full-body state-change callbacks of humans and of animals,
    // whose phases may run as jobs; re-entrant.
    std::recursive_mutex& GetHumanStateLock() { return m_humanStateLock; }
    std::recursive_mutex& GetAnimalStateLock() { return m_animalStateLock; }

    // The controller table: one controller of each class under the hash of
    // its class name, sorted by unsigned key.
    struct SControllerEntry
    {
        uint32_t key = 0;
        std::shared_ptr<NCharacterSystem::CCharacterController> controller;
    };
    const std::vector<SControllerEntry>& GetControllers() const { return m_controllers; }
    // Null for a key no controller is filed under (key 0 included).
    std::shared_ptr<NCharacterSystem::CCharacterController> FindController(uint32_t key) const;
    std::shared_ptr<NCharacterSystem::CCharacterController>
    FindControllerByName(const std::string& name) const;
    // The "character_controllers" section: each controller's own child.
    void LoadControllerSettings(const CPropertyContainer& section);
    // The "cameras" section: "FPS" is the first-person controller's camera.
    void SetPlayerControllerCamera(const CPropertyContainer& section);
    // The player's by its controller mode, an animal's by its component.
    std::shared_ptr<NCharacterSystem::CCharacterController>
    ChooseController(NCharacterSystem::CCharacterBase& character) const;
    // A locked controller stays; otherwise the choice replaces another.
    void AssignController(NCharacterSystem::CCharacterBase& character) const;

    static void RegisterAnimationStates();
    static void UnregisterAnimationStates();
    static void RegisterAnimationConditions();
    static void UnregisterAnimationConditions();

private:
    void CreateControllers();

    std::vector<SControllerEntry> m_controllers;
    std::shared_ptr<NCharacterSystem::CCharacterUpdateGameObject> m_update;
    std::unique_ptr<NCharacterSystem::CCharacterManagerPrePhysicsUpdateCallbackObject> m_prePhysics;
    bool m_prePhysicsRegistered = false;
    uint32_t m_highlightColour = kDefaultHighlightColour;

    // Base, upper body, right arm, left arm.
    std::array<std::string, 4> m_stateMachines;
    std::map<int32_t, float> m_hitZones;
    InternalIdString m_internalTableHold;
    NAnimationSystem::RagdollRBGroupIdString m_groupTableHold;
    std::shared_ptr<CPlayer> m_player;
    std::string m_playerDefinitionFile;
    std::array<uint8_t, 4> m_outlineColour{255, 255, 255, 255};
    std::array<uint8_t, 4> m_hitColour{255, 0, 0, 102};
    float m_outlineFadeInRate = 5.0f;
    float m_outlineFadeOutRate = 5.0f;
    // Nothing fades until the player definition sets a rate.
    float m_hitIndicationFadeRate = 0.0f;
    std::string m_accuracyDefaultsFile = "settings\\accuracydefaults";
    std::string m_expressionsFile = "settings\\character_expressions.bin";
    std::unique_ptr<CCharacterExpressionCentral> m_expressions;
    std::string m_ragdollDescriptionFile;
    std::vector<std::shared_ptr<SInternalRagdoll>> m_internalRagdolls;
    std::vector<std::map<uint32_t, std::string>> m_bodyPartTexts;
    size_t m_internalColumns = 0;
    std::vector<SDamageRecord> m_internalDamage;
    std::vector<SDamageRecord> m_ragdollPartDamage;
    std::vector<std::shared_ptr<const void>> m_preloaded;
    std::recursive_mutex m_humanStateLock;
    std::recursive_mutex m_animalStateLock;
};
