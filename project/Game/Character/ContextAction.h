#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"

#include <cstdint>
#include <string>

namespace Input
{
class CInputActionMap;
}

namespace NCharacterSystem
{
class CCharacterBase;

// Something a character can do because of where it is or what it looks at;
// the concrete actions start and update themselves.
class CContextAction : public CRtti
{
    RTTI_CLASS_IDENTITY("CContextAction", CRtti)

public:
    // Settings keys, stored in files as their hashed texts.
    static constexpr uint32_t kActivationMessageKey = 0xF6D62EA4u;
    static constexpr uint32_t kExecuteInputKey = 0xEECA5657u;
    static constexpr uint32_t kPriorityKey = 0x43676E89u;
    static constexpr uint32_t kCameraIdKey = 0x742CDD23u;
    static constexpr uint32_t kAlwaysExecuteKey = 0x2CF00DCBu;
    static constexpr uint32_t kExclusiveKey = 0x70F24645u;

    static constexpr int32_t kDefaultExecuteInput = 666;
    static constexpr const char* kDefaultMessage = "Missing message in CContextAction";

    CContextAction() = default;
    ~CContextAction() override = default;

    virtual int32_t GetExecuteInput() const { return m_executeInput; }
    virtual bool IsAvailable(const CCharacterBase& character) const
    {
        (void)character;
        return true;
    }
    // True in the frame the execute input's press began.
    virtual bool IsTriggered(Input::CInputActionMap& actions) const;
    virtual void Start() = 0;
    virtual void Update(CCharacterBase& character, Input::CInputActionMap& actions, float dt) = 0;
    // A missing key, or one holding another type, keeps the member as it is.
    virtual void Load(const CPropertyContainer& node);
    virtual int32_t GetPriority() const { return m_priority; }
    virtual void SetCameraId(int32_t id) { m_cameraId = id; }
    virtual int32_t GetCameraId() const { return m_cameraId; }

    const std::string& GetActivationMessage() const { return m_activationMessage; }
    int32_t GetActivationMessageId() const { return m_activationMessageId; }
    bool IsAlwaysExecuted() const { return m_alwaysExecute; }
    bool IsExclusive() const { return m_exclusive; }
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    // A pending action starts without its trigger (an AI agent's choice).
    bool IsPending() const { return m_pending; }
    void SetPending(bool pending) { m_pending = pending; }
    bool IsInterrupted() const { return m_interrupted; }
    void SetInterrupted(bool interrupted) { m_interrupted = interrupted; }

private:
    std::string m_activationMessage = kDefaultMessage;
    int32_t m_activationMessageId = 0;
    int32_t m_executeInput = kDefaultExecuteInput;
    int32_t m_priority = 1;
    int32_t m_cameraId = -1;
    bool m_alwaysExecute = false;
    bool m_running = false;
    bool m_exclusive = true;
    bool m_interrupted = false;
    bool m_pending = false;
};
} // namespace NCharacterSystem
