#pragma once
#include "Physics/PfxRigidBodyBuilder.h"

#include <cstdint>
#include <memory>

class CPfxBreakable;
class pfxAiData;

// Breakables (file type 5): the rigid-body builder's body and the damage
// structure stored under "DamageStructure".
class CPfxBreakableBuilder : public CPfxRigidBodyBuilder
{
public:
    using CPfxRigidBodyBuilder::CPfxRigidBodyBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

    // Writing: the part list that SaveToHkStream stores under "DamageStructure".
    void SetPartListObject(uint32_t index) { m_partList = index; }
    // The vehicles' driving-controller data: loaded from "AiData", and
    // stored there on writing.
    const std::shared_ptr<pfxAiData>& GetAiData() const { return m_aiData; }
    void SetAiData(std::shared_ptr<pfxAiData> data) { m_aiData = std::move(data); }

protected:
    bool IsRefused() const { return m_refused; }
    // For the vehicle builders: a loaded "AiData" replaces the held data (an
    // absent one leaves it); the held data is written under that name.
    void ExtractAiData();
    void InsertAiData();
    std::shared_ptr<pfxAiData> m_aiData;
    // Hands the loaded parts, their descriptions and the extra children to the breakable.
    void FillParts(CPfxBreakable& breakable);

private:

    uint32_t m_partList = kPfxNoObject;
    bool m_refused = false;
};
