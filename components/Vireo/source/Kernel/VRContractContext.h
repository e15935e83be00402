#pragma once

#include "Kernel/VRContractTable.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRPresentationDataSet.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CContractContext;
class CElement;
class CElementHub;
class CKernel;
struct CElementCreationTriggers;
struct CElementTraverseTriggers;

// The contract elements of one presentation and its event copier (kind 0):
// an untargeted event whose "class" names a contract is copied once for each
// contract element filed under that name, addressed to it.
class CContractContextData : public CPresentation::IData
{
public:
    static constexpr int32_t kPriority = 0x3FFFFFFF;

    CContractContextData(CContractContext* context, CPresentation* presentation);
    ~CContractContextData() override;
    CContractContextData(const CContractContextData&) = delete;
    CContractContextData& operator=(const CContractContextData&) = delete;

    uint32_t GetKey() const override;
    CPresentation* GetPresentation() const { return m_Presentation; }
    const CContractTable& GetTable() const { return m_Table; }

private:
    friend class CContractContext;
    template <class> friend class TPresentationDataSet;

    static bool OnEvent(const ELEMENTREF* event, void* userData);
    void CopyEvent(const ELEMENTREF& event);
    void Detach();

    CContractContext* m_Context; // null once the context is gone
    CPresentation* m_Presentation;
    CEventProcessorTriggers m_Trigger;
    bool m_TriggerAdded = false;
    CContractTable m_Table;
    TVector<ELEMENTREF> m_Receivers;
};

// Connects the host's contract events ("UIContract") with the contract
// elements of the presentations: each live element of class "contract" is
// filed at the first Apply that reaches it under the name in its
// "_AKContractClass"; deleting it unfiles it. Create it before the
// presentations it serves are added. When it dies it takes its copier out of
// every presentation.
class CContractContext
{
public:
    explicit CContractContext(CKernel* kernel);
    ~CContractContext();
    CContractContext(const CContractContext&) = delete;
    CContractContext& operator=(const CContractContext&) = delete;

    CKernel* GetKernel() const { return m_Kernel; }
    CPresentation* GetFocusedPresentation();
    CContractContextData* GetFocusedData();
    CContractContextData* FindData(const CPresentation* presentation) const;

private:
    friend class CContractContextData;

    static void OnPresentationEvent(int32_t kind, void* data, void* userData);
    static void OnTraverse(int32_t kind, CElement* element, void* userData);
    static void OnContractDeleted(CElement* element, void* userData);
    void SetUp(CPresentation* presentation);
    void FileContract(CElement& element);
    void Forget(CContractContextData* data);

    CKernel* m_Kernel;
    CElementHub* m_Hub;
    CElementTraverseTriggers* m_TraversalTrigger = nullptr;
    CElementCreationTriggers* m_DeletionTrigger = nullptr;
    TPresentationDataSet<CContractContextData> m_Data;
};
} // namespace Vireo
