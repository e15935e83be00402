#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace NSoundLibrary
{
class ISoundInstance;

struct SCharacterSoundRef
{
    int32_t soundBankId = -1;
    int32_t soundId = -1;
    int32_t connectionSetupId = -1;
};

struct SCharacterPrimarySound
{
    SCharacterSoundRef defaultRef;
    std::map<int32_t, SCharacterSoundRef> slotMap;
    std::vector<int32_t> secondaries;
};

struct SCharacterSecondarySound
{
    SCharacterSoundRef ref;
    // An input that must be above 0 for the sound to play; -1 always plays.
    int32_t controlId = -1;
};

// One character's sounds: its mode, the slot (ground material) its events
// play, its inputs and place, and the sounds it plays. Main thread only.
class CSMod_CharacterController
{
public:
    enum EInput
    {
        E_INPUT_FOCUS = 0,
        E_INPUT_SPEED = 1,
        E_INPUT_CHARACTER = 2,
        E_INPUT_DISTANCE = 4,
    };
    // The instance made for the controller's current sound, and its setup id.
    using CreatePrimaryCallback = std::shared_ptr<ISoundInstance> (*)(CSMod_CharacterController& controller,
                                                                      void* context, int32_t& setupId);
    // Starts the secondary sounds of the current primary description.
    using CreateSecondariesCallback = void (*)(CSMod_CharacterController& controller, void* context);
    using ApplyInputsCallback = void (*)(const CSMod_CharacterController& controller, ISoundInstance& instance,
                                         int32_t setupId, void* context);

    struct SCallbacks
    {
        CreatePrimaryCallback createPrimary = nullptr;
        CreateSecondariesCallback createSecondaries = nullptr;
        ApplyInputsCallback applyInputs = nullptr;
        void* context = nullptr;
    };

    CSMod_CharacterController(const void* owner, const SCallbacks& callbacks);
    virtual ~CSMod_CharacterController();

    void SetVelocity(const CVector3f& velocity);
    void SetPosition(const CVector3f& position);
    void SetSlot(int32_t slot);
    void SetInput(int32_t input, float value) { m_inputs[input] = value; }
    float GetInput(int32_t input) const;
    bool HasInput(int32_t input) const { return m_inputs.count(input) != 0; }
    const std::map<int32_t, float>& GetInputs() const { return m_inputs; }

    // Plays a description on this controller (the module's queued events).
    void PlayEvent(int32_t uid, int32_t focusTargetId, int32_t slot);
    // Follows the focus target and the listener; drops what no longer plays.
    void Update();

    const void* GetOwner() const { return m_owner; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetSlot() const { return m_slot; }
    int32_t GetCurrentUid() const { return m_currentUid; }
    int32_t GetSetupId() const { return m_setupId; }
    int32_t GetFocusTargetId() const { return m_focusTargetId; }
    const CVector3f& GetPosition() const { return m_position; }
    TSoundFIFO<ISoundInstance>& GetPrimaryInstances() { return m_primary; }
    TSoundFIFO<ISoundInstance>& GetSecondaryInstances() { return m_secondary; }

    // Starts a placed instance with the inputs of a setup; true when it plays.
    bool StartInstance(const std::shared_ptr<ISoundInstance>& instance, int32_t setupId);

private:
    friend class CSMod_Characters;
    void SetModeLimits(int32_t mode);
    void Detach() { m_callbacks = SCallbacks(); }

    SCallbacks m_callbacks;
    TSoundFIFO<ISoundInstance> m_primary;
    TSoundFIFO<ISoundInstance> m_secondary;
    const void* m_owner;
    CVector3f m_position;
    int32_t m_mode = -1;
    int32_t m_slot = -1;
    int32_t m_currentUid = -1;
    int32_t m_setupId = -1;
    std::map<int32_t, float> m_inputs;
    int32_t m_focusTargetId = -1;
};

// The sounds of moving characters: animation events name sound descriptions
// that play on the sender's controller, in the slot its ground material
// gives. Controllers are ranked by distance, and only the nearest are heard.
class CSMod_Characters : public CSMod_Base
{
public:
    static constexpr size_t kQueueLimit = 4;

    class IController
    {
    public:
        virtual ~IController() = default;
    };

    // What a character holds: its mode and its inner controller.
    class CController : public IController
    {
    public:
        explicit CController(std::shared_ptr<CSMod_CharacterController> controller)
            : m_controller(std::move(controller))
        {
        }
        // 0 or 1 other characters, 2 the player's own.
        void SetMode(int32_t mode);
        CSMod_CharacterController& GetController() const { return *m_controller; }
        const std::shared_ptr<CSMod_CharacterController>& GetSharedController() const { return m_controller; }

    private:
        std::shared_ptr<CSMod_CharacterController> m_controller;
    };

    struct SCharacterEventEntry
    {
        CSendEvent handle;
        int32_t soundSetId = -1;
        int32_t interactionParam = -1;
        int32_t focusTargetId = -1;
    };

    // Queues the plays of the events it hears, from any thread.
    class CEventHandlerComponent : public NEvent::CEventHandler
    {
    public:
        CEventHandlerComponent(CSMod_Characters& module, EventSenderReader reader);
        ~CEventHandlerComponent() override;
        void HandleEvent(CEventChannel* channel, void* data) override;

        // The entry is subscribed; empty names or a negative set are refused.
        bool AddEntry(const std::string& names, int32_t soundSetId, int32_t interactionParam,
                      int32_t focusTargetId);
        // Plays what was queued (main thread).
        void PlayQueued();
        size_t GetEntryCount() const { return m_entries.size(); }
        size_t GetQueuedCount();

    private:
        struct SPendingPlay
        {
            std::weak_ptr<CSMod_CharacterController> controller;
            const SCharacterEventEntry* entry = nullptr;
        };

        CSMod_Characters& m_module;
        EventSenderReader m_reader;
        std::vector<std::unique_ptr<SCharacterEventEntry>> m_entries;
        std::mutex m_queueLock;
        std::vector<SPendingPlay> m_queue;
        size_t m_queueLimit = kQueueLimit;
    };

    CSMod_Characters(bool enabled, uint32_t pauseCount, EventSenderReader reader = nullptr);
    ~CSMod_Characters() override;

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void UpdateEx(float dt) override;

    // Always gives a controller; the owner key is what the character's events carry.
    std::shared_ptr<CController> CreateController(const void* owner);
    // The live controller of an owner key, or empty.
    std::shared_ptr<CSMod_CharacterController> FindController(const void* owner);

    float GetFocusValue() const;
    float GetFocusGain() const { return m_focusGain; }
    float GetFocusMin() const { return m_focusMin; }
    const std::map<int32_t, SCharacterPrimarySound>& GetPrimarySounds() const { return m_primarySounds; }
    const std::map<int32_t, SCharacterSecondarySound>& GetSecondarySounds() const { return m_secondarySounds; }
    const std::set<int32_t>& GetBankIds() const { return m_bankIds; }
    CEventHandlerComponent* GetEventComponent() const { return m_events.get(); }
    const CConnectionSetups& GetConnectionSetups() const { return m_setups; }
    uint32_t GetPlayedEventCount() const { return m_playedEvents; }

private:
    static std::shared_ptr<ISoundInstance> CreatePrimary(CSMod_CharacterController& controller, void* context,
                                                         int32_t& setupId);
    static void CreateSecondaries(CSMod_CharacterController& controller, void* context);
    static void ApplyInputs(const CSMod_CharacterController& controller, ISoundInstance& instance, int32_t setupId,
                            void* context);
    void ReadDescriptions(const CPropertyContainer& descriptions);
    bool ReadRef(const CPropertyContainer& container, SCharacterSoundRef& out);
    void ReadEventTable(const CPropertyContainer& table);
    void CountPlayedEvent(const CSMod_CharacterController& controller);

    CConnectionSetups m_setups;
    std::vector<std::weak_ptr<CController>> m_controllers;
    std::map<int32_t, SCharacterPrimarySound> m_primarySounds;
    std::map<int32_t, SCharacterSecondarySound> m_secondarySounds;
    std::set<int32_t> m_bankIds;
    std::mutex m_lock;
    EventSenderReader m_reader;
    std::unique_ptr<CEventHandlerComponent> m_events;
    float m_focusGain = 1.0f;
    float m_focusMin = 0.0f;
    uint32_t m_playedEvents = 0;
};

// The character module of the running sound system's sfx group, or null.
CSMod_Characters* GetCharacterSoundModule();
} // namespace NSoundLibrary
