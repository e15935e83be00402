#include "VrPres.h"

#include "Framework/VRLuaContext.h"
#include "Framework/VRPresentationLoader.h"
#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRComponentContext.h"
#include "Kernel/VRContractContext.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <memory>

namespace NVrPres
{
namespace
{
// Every line scripts print, output or fail with, marked by its kind.
class CRunListener : public Vireo::CLuaContext::IEvents
{
public:
    explicit CRunListener(std::string& out) : m_Out(out) {}
    void Print(const Vireo::TString& line) override { Add("print", line); }
    void Output(const Vireo::TString& line) override { Add("output", line); }
    void Error(const Vireo::TString& line) override { Add("error", line); }

private:
    void Add(const char* kind, const Vireo::TString& line)
    {
        m_Out += kind;
        m_Out += ": ";
        m_Out.append(line.data(), line.size());
        m_Out += "\n";
    }

    std::string& m_Out;
};

constexpr int32_t kFrameMilliseconds = 16;
} // namespace

bool Run(const std::string& path, int frames, const std::vector<std::string>& events, std::string& out,
         int fireFrame)
{
    Vireo::CKernel kernel;
    // The contexts come before the presentation they serve and go after it.
    Vireo::CSceneGraphContext sceneGraph(&kernel);
    Vireo::CComponentContext components(&kernel);
    Vireo::CLogicContext logic(&kernel);
    Vireo::CContractContext contracts(&kernel);
    Vireo::CAnimationTrackContext tracks(&kernel);
    Vireo::CLuaContext lua(&kernel);
    CRunListener listener(out);
    lua.AddListener(&listener);

    Vireo::CPresentation* presentation = kernel.CreatePresentation(path.c_str());
    // The file name's extension chooses the reader, XML or binary.
    Vireo::CPresentationLoader loader(&kernel);
    kernel.PushFocus(presentation);
    const bool imported = loader.Load(Vireo::TString(path.c_str()), presentation);
    kernel.PopFocus();
    if (!imported)
    {
        const Vireo::TString* error = loader.GetErrorString();
        out += "error: " + std::string(error ? error->c_str() : "no reader takes this file name") + "\n";
        kernel.DeletePresentation(presentation);
        return false;
    }
    // The events go after the first frame, once the scripts have started and
    // the contracts are filed, as a game sends them to a shown screen.
    Vireo::CPresentation* const list[] = {presentation, nullptr};
    for (int frame = 1; frame <= frames; ++frame)
    {
        kernel.Update(frame * kFrameMilliseconds, list);
        kernel.Apply(list);
        if (frame == fireFrame)
            for (const std::string& event : events)
                kernel.FireEvent(event.c_str(), "UIContract");
    }
    kernel.DeletePresentation(presentation);
    return true;
}
} // namespace NVrPres
