// The run script: any text parses to commands, each played once.
#include "FuzzSupport/FuzzSupport.h"
#include "Main/RunScript.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t quits = 0;
    CRunScript::SHooks hooks;
    hooks.spawnedAnimals = []() { return 2; };
    hooks.teleport = [](float, float) {};
    hooks.quit = [&quits]() { ++quits; };
    CRunScript script(std::move(hooks));
    script.Parse(text);
    // Text without any newline can still hold one command, hence the extra one: "a\nb" allows two.
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    if (script.GetCommands().size() > lines)
        NFuzz::Fail("more commands than lines", __FILE__, __LINE__);
    // 64 updates of 1.0 each give commands repeated chances to play, so one that wrongly stays
    // pending would show up as extra quits.
    for (int frame = 0; frame < 64; ++frame)
        script.Update(1.0f);
    if (size_t(quits) > script.GetCommands().size())
        NFuzz::Fail("a quit played twice", __FILE__, __LINE__);
    return 0;
}
