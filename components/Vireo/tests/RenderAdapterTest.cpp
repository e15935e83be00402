/*
 * Checks what a render adapter hears from the kernel: the calls of an apply pass, and the
 * destruction of elements. A logging adapter writes each callback to a string list, and the tests
 * compare the list with the expected order. The adapter is connected by its construction alone,
 * and its lifetime decides which calls arrive.
 */
#include "VireoTestSupport.h"

#include "Framework/VRRenderAdapter.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vireo;

namespace
{
class CLoggingAdapter : public CRenderAdapter
{
public:
    // The log also serves as the render context, which lets the test check that the pointer comes
    // back unchanged.
    CLoggingAdapter(CKernel* kernel, std::vector<std::string>* log) : CRenderAdapter(kernel, log), m_Log(log)
    {
    }

    void OnBeginApply() override { m_Log->push_back("begin"); }
    void OnApplyPresentation(CPresentation* presentation) override
    {
        m_Log->push_back(std::string("apply:") + presentation->GetName());
    }
    void OnEndApply() override { m_Log->push_back("end"); }
    void OnElementDestroyed(CElement* element) override
    {
        // Looks the element up in the hub during the callback. The suffix ":live" shows that an
        // adapter can still read the element at this point.
        const bool live = GetElementHub()->ContainsElement(element->GetId());
        m_Log->push_back(std::string("destroyed:") + element->GetClassRecord()->name + (live ? ":live" : ""));
    }

private:
    std::vector<std::string>* m_Log;
};
} // namespace

class RenderAdapterTest : public VireoTest::CPoolChecked
{
protected:
    RenderAdapterTest() : m_Kernel(std::make_unique<CKernel>()) {}
    // The kernel goes first, while the log it may still reach through an adapter exists.
    ~RenderAdapterTest() override { m_Kernel.reset(); }

    std::vector<std::string> m_Log;
    std::unique_ptr<CKernel> m_Kernel;
};

TEST_F(RenderAdapterTest, ApplyReachesTheAdapterAsBeginPresentationsEnd)
{
    CPresentation* menu = m_Kernel->CreatePresentation("menu");
    CPresentation* hud = m_Kernel->CreatePresentation("hud");
    {
        CLoggingAdapter adapter(m_Kernel.get(), &m_Log);
        EXPECT_EQ(adapter.GetRenderContext(), &m_Log);
        m_Kernel->Apply(nullptr);
        // This notification must leave no line in the log.
        m_Kernel->Notify(CKernel::NOTIFY_FOCUS_POPPING, menu);
    }
    // The adapter is gone by now, so a second pass must add nothing.
    m_Kernel->Apply(nullptr);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"begin", "apply:menu", "apply:hud", "end"}));
    m_Kernel->DeletePresentation(menu);
    m_Kernel->DeletePresentation(hud);
}

TEST_F(RenderAdapterTest, OnlyBufferElementsAreReportedWhenDestroyed)
{
    CElementHub& hub = *m_Kernel->GetElementHub();
    CLoggingAdapter adapter(m_Kernel.get(), &m_Log);
    std::vector<ELEMENTREF> elements;
    // "buffer" and "node" are the counter-examples: they are deleted like the others but must not
    // appear in the log.
    for (const char* className : {"modelbuffer", "imagebuffer", "buffer", "node"})
        elements.push_back(hub.CreateElement(className, -1)->GetId());
    EXPECT_TRUE(m_Log.empty());
    for (const ELEMENTREF element : elements)
        hub.DeleteElement(element);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"destroyed:modelbuffer:live", "destroyed:imagebuffer:live"}));
}
