// The player definition's health, fatigue, camping and skills settings: every
// container of the file is offered to each reader, then a few frames run.
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/Player/Fatigue.h"
#include "Game/Player/PlayerHealth.h"
#include "Game/Player/PlayerSkills.h"

#include <cmath>

namespace
{
// Walks the property tree depth first and loads each container into new fatigue, health and skills
// objects, so no state passes from one container to the next. Most containers need not match a
// reader, which therefore meets absent settings as well.
void OfferPlayerSettings(const CPropertyContainer& container, int depth)
{
    CFatigue fatigue;
    fatigue.Load(container);
    fatigue.LoadCamping(container);
    CPlayerHealth health;
    health.Load(container, nullptr);
    CPlayerSkills skills;
    skills.Load(container);
    // Runs from -1 to kLayerCount inclusive, so both updates also get an index just outside each
    // end; the sway factor is read only for layers in range.
    for (int32_t layer = -1; layer <= CFatigue::kLayerCount; ++layer)
    {
        fatigue.Update(layer, 0.5f, true, false);
        fatigue.UpdateLayer(layer, 1.0f);
        if (layer >= 0 && layer < CFatigue::kLayerCount && fatigue.GetSwayFactor(layer) < 0.0f)
            NFuzz::Fail("negative sway factor", __FILE__, __LINE__);
    }
    fatigue.StartHoldBreath();
    // A single step of 100 while the breath is held, far longer than the steps above.
    fatigue.Update(0, 100.0f, true, true);
    fatigue.StopHoldBreath(0);
    fatigue.AccumulateCamping(10.0f, 1.0f);
    (void)skills.GetSpottingRate(0);
    // The root is depth 0, so containers at depth 8 are still loaded but their children are not,
    // which bounds the recursion.
    if (depth >= 8)
        return;
    for (auto at = container.FirstChild(); at != container.End(); at = container.NextChild(at))
        OfferPlayerSettings(container.ChildAt(at), depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer root;
    NPopulationFiles::ParseBytes(data, size, "player.bin", root);
    OfferPlayerSettings(root, 0);
    return 0;
}
