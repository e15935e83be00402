// Smart-object action settings: every container of the file is loaded into
// each action kind the game registers.
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/WorldObjects/ContextActions.h"

namespace
{
// Loads the node into a new object of each action kind, then does the same for its children. The
// root is depth 0 and nodes at depth 8 are still loaded, but their children are not, so recursion
// stops after nine levels however deep the file nests.
void LoadEveryAction(const CPropertyContainer& node, int depth)
{
    CSmartObjectAction plain;
    plain.Load(node);
    CAIAnimationAction animation;
    animation.Load(node);
    CHuntingTowerAction tower;
    tower.Load(node);
    CMessageBoxAction message;
    message.Load(node);
    if (depth >= 8)
        return;
    for (auto at = node.FirstChild(); at != node.End(); at = node.NextChild(at))
        LoadEveryAction(node.ChildAt(at), depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static CEventSystem events;
    // The initialiser of a static local runs once, so the event system is installed on the first
    // input only; being static itself, it stays valid for later ones.
    static const bool installed = [] {
        CEventSystem::SetInstance(&events);
        return true;
    }();
    (void)installed;
    CPropertyContainer root;
    NPopulationFiles::ParseBytes(data, size, "actions.bin", root);
    LoadEveryAction(root, 0);
    return 0;
}
