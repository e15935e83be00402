#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
// A ramp from one value to another: 0 linear, 1 quadratic ease-in,
// 2 quadratic ease-out, anything else jumps to the target.
struct SFocusRamp
{
    int32_t shape = -1;
    float duration = 0.0f;
    float start = 0.0f;
    float target = 0.0f;

    float Evaluate(float time) const;
};

// A claim on a focus target's attention, owned by whoever asks for it; the
// target only keeps a weak reference.
class CFocusController
{
public:
    virtual ~CFocusController() = default;
    // Ramps linearly from the current value to the target.
    virtual void SetTarget(float target, float duration) = 0;
    virtual float GetValue() const = 0;
};

class CFocusSystem;

// Turns input values into focus controllers through threshold tables.
class CFocusDirector
{
public:
    struct SControllerDesc
    {
        int32_t focusTargetId = -1;
        float maxGain = 1.0f;
        float attackTime = 0.0f;
        float releaseTime = 0.0f;
    };

    class CInput
    {
    public:
        virtual ~CInput() = default;
        virtual void Init(const CPropertyContainer& settings) { (void)settings; }
        virtual void Apply() {}

        float value = 0.0f;
    };

    // Picks the controller description of the highest gate the input reaches.
    class CControllerSelector : public CInput
    {
    public:
        struct SHighpassGate
        {
            float cutOff = 0.0f;
            int32_t value = -1;
        };

        CControllerSelector(CFocusSystem& system, const std::vector<SControllerDesc>& descs)
            : m_system(system), m_descs(descs)
        {
        }
        void Init(const CPropertyContainer& settings) override;
        void Apply() override;

        int32_t GetActiveDesc() const { return m_activeDesc; }
        const std::shared_ptr<CFocusController>& GetActive() const { return m_active; }
        const std::shared_ptr<CFocusController>& GetReleasing() const { return m_releasing; }
        const std::vector<SHighpassGate>& GetGates() const { return m_gates; }

    private:
        void Release(float releaseTime);

        CFocusSystem& m_system;
        const std::vector<SControllerDesc>& m_descs;
        std::shared_ptr<CFocusController> m_active;
        std::shared_ptr<CFocusController> m_releasing;
        int32_t m_activeDesc = -1;
        std::vector<SHighpassGate> m_gates;
    };

    explicit CFocusDirector(CFocusSystem& system) : m_system(system) {}
    virtual ~CFocusDirector() = default;
    CFocusDirector(const CFocusDirector&) = delete;
    CFocusDirector& operator=(const CFocusDirector&) = delete;

    void Init(const CPropertyContainer& settings);
    // Applies only a changed value of an existing input.
    void SetInputValue(int32_t index, float value);

    size_t GetInputCount() const { return m_inputs.size(); }
    CInput* GetInput(size_t index) const { return index < m_inputs.size() ? m_inputs[index].get() : nullptr; }
    const std::vector<SControllerDesc>& GetControllerDescs() const { return m_controllerDescs; }

private:
    CFocusSystem& m_system;
    std::vector<std::unique_ptr<CInput>> m_inputs;
    std::vector<SControllerDesc> m_controllerDescs;
};

// How much of the listener's attention each class of sound gets. Targets
// are ranked; the controllers attached to a target sum into its gain, and
// the focus is handed out from the highest rank down. Main thread only.
class CFocusSystem
{
public:
    static constexpr float kDefaultFocus = 0.75f;
    // Target ids size an array.
    static constexpr int32_t kMaxTargetId = 65535;

    struct SFocusTarget
    {
        int32_t id = -1;
        int32_t rank = 0;
        std::vector<std::weak_ptr<CFocusController>> controllers;
        float focus = 0.0f;
        float gain = 1.0f;
        float gainOnNext = 0.9f;
        // Whether the last distribution counted the target as active.
        bool distributedActive = false;
    };

    class CFocusControllerImpl : public CFocusController
    {
    public:
        void SetTarget(float target, float duration) override;
        float GetValue() const override { return m_ramp.Evaluate(m_time); }
        void Advance(float dt) { m_time += dt; }

    private:
        SFocusRamp m_ramp;
        float m_time = 0.0f;
    };

    CFocusSystem();
    virtual ~CFocusSystem();
    CFocusSystem(const CFocusSystem&) = delete;
    CFocusSystem& operator=(const CFocusSystem&) = delete;

    void Init(const CPropertyContainer& settings);
    void Update(float dt);
    float GetFocusValue(int32_t targetId) const;
    // Empty for an unknown target.
    std::shared_ptr<CFocusController> CreateFocusController(int32_t targetId);

    float GetDefaultFocus() const { return m_defaultFocus; }
    float GetDefaultFocusExaggeration() const { return m_defaultFocusExaggeration; }
    const SFocusTarget* GetTarget(int32_t id) const;
    CFocusDirector* GetDirector() const { return m_director.get(); }

private:
    void Distribute();

    std::vector<std::shared_ptr<SFocusTarget>> m_targetsByRank;
    std::vector<std::shared_ptr<SFocusTarget>> m_targets;
    float m_defaultFocus = kDefaultFocus;
    float m_defaultFocusExaggeration = 1.0f;
    std::unique_ptr<CFocusDirector> m_director;
};
} // namespace NSoundLibrary
