#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace Input
{
class CInputActionMap;
class CInputDevice;
} // namespace Input

// The link between a controlled character and the input system: it holds
// an action map, shared with the map's other users.
class CSteering
{
public:
    CSteering() = default;
    virtual ~CSteering();
    CSteering(const CSteering&) = delete;
    CSteering& operator=(const CSteering&) = delete;

    Input::CInputActionMap* GetActionMap() const { return m_actionMap; }

protected:
    // Takes one use of a manager's map; the destructor gives it back.
    void Hold(Input::CInputActionMap* map) { m_actionMap = map; }
    // A map of the steering's own, for use without the input device manager.
    void Own(std::unique_ptr<Input::CInputActionMap> map);

private:
    Input::CInputActionMap* m_actionMap = nullptr;
    std::unique_ptr<Input::CInputActionMap> m_ownMap;
    std::vector<uint32_t> m_entries;
};

// The player's steering: the action map "player", its key maps loaded when
// made, and everything bound again when a game pad arrives.
class CSteeringPlayer final : public CSteering
{
public:
    static constexpr const char* kActionMapName = "player";

    // Without the input device manager the map is the steering's own, so
    // tests and tools can steer without devices.
    CSteeringPlayer();
    ~CSteeringPlayer() override;

    static void OnDeviceAdded(Input::CInputDevice* device, bool flag, void* context);
};
