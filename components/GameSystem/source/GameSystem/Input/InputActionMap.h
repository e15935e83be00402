#pragma once
#include "GameSystem/Input/InputCode.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Input
{
class CInputDeviceManager;

// Binds input codes of devices to action ids and keeps, per action and player
// slot, the state record that the devices drive each frame. Created and found
// by name through CInputDeviceManager::AcquireActionMap; Release gives it up.
class CInputActionMap
{
public:
    static constexpr int kPlayerSlots = 2;

    // How Bind finds its device: the n-th of a kind, or the device of that
    // kind whose first-of-kind list position is n.
    enum EFindMode
    {
        E_FIND_NTH = 0,
        E_FIND_FIRST_OF_KIND = 1,
    };

    CInputActionMap(CInputDeviceManager* owner, const std::string& name, uint32_t actionCount);
    ~CInputActionMap();
    CInputActionMap(const CInputActionMap&) = delete;
    CInputActionMap& operator=(const CInputActionMap&) = delete;

    // Binds an element of the (kind, index) device to an action; false, and
    // the map disabled, when no such device exists.
    bool Bind(uint32_t deviceIndex, uint32_t deviceKind, uint32_t actionId, uint32_t elementClass,
              uint32_t element, uint8_t keyId);
    // Removes the first binding of the action.
    void UnbindAction(uint32_t actionId);
    void ClearBindings();
    // Clears the bindings and forgets every state record.
    void Reset();

    // Never null: disabled actions, actions beyond the count and a disabled
    // map get a shared idle record. Slot -1 picks the slot in use.
    SActionState* GetActionState(uint32_t actionId, int slot);
    void SetActionEnabled(uint32_t actionId, bool enabled);
    void EnableAllActions();
    // Every record idle, stamped with the current frame (play resumes).
    void ResetStates();
    // The key id of the first binding of the action, or -1.
    int GetKeyOfAction(uint32_t actionId) const;
    // Appends every binding's key id to its action's list, in binding order.
    void ForEachBinding(std::map<int32_t, std::vector<int32_t>>& keyMap) const;
    void
    ForEachBinding(const std::function<void(uint32_t actionId, uint8_t keyId, uint32_t code)>& visit) const;

    void AddRef() { ++m_refCount; }
    // Lowers the count; the map is destroyed at 0.
    void Release();

    const std::string& GetName() const { return m_name; }
    uint32_t GetActionCount() const { return m_actionCount; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int GetFindMode() const { return m_findMode; }
    void SetFindMode(int mode) { m_findMode = mode; }
    int GetRefCount() const { return m_refCount; }
    size_t GetBindingCount() const { return m_bindings.size(); }
    const SInputRecord& GetBinding(size_t index) const { return *m_bindings[index]; }

    // Set whenever a binding is added or removed; cleared by whoever has
    // applied the changed bindings.
    bool AreBindingsChanged() const { return m_bindingsChanged; }
    void ClearBindingsChanged() { m_bindingsChanged = false; }

    // The manager that owns the map goes away; holders keep it.
    void Orphan() { m_owner = nullptr; }

private:
    SActionState& StateOf(uint32_t actionId, int slot);
    SActionState* IdleState() const;
    void DetachFromDevice(const SInputRecord& binding) const;

    CInputDeviceManager* m_owner;
    std::string m_name;
    uint32_t m_actionCount;
    std::vector<std::unique_ptr<SInputRecord>> m_bindings;
    std::array<std::vector<std::unique_ptr<SActionState>>, kPlayerSlots> m_states;
    int m_findMode = E_FIND_NTH;
    bool m_enabled = false;
    // The player job reads them while a scenario's lock writes them.
    std::unique_ptr<std::atomic<bool>[]> m_actionEnabled;
    int m_refCount = 0;
    bool m_bindingsChanged = false;
};
} // namespace Input
