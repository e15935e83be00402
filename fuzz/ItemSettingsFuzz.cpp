// Item settings (".item" entries of item archives): what the item manager
// makes of an entry that reads, through the factories and the ammunition
// table, as the streamer's creator hands it over.
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/AnimalCaller.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemSettingsResource.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer root;
    if (!CItemSettingsResource::ReadSettings("fuzz.item", data, uint32_t(size), root))
        return 0;
    std::string className;
    root.GetString(CPropertyContainer::MakeKey("class"), className);
    const CPropertyContainer& settings = root.GetChild(CPropertyContainer::MakeKey("settings"));

    static CItemManager manager;
    const std::shared_ptr<CItem> item = manager.CreateItemObject(className, settings, 3);
    if (item && item->GetItemIndex() != 3)
        std::abort();
    // A caller's recorders score with positive tolerances and never hold more
    // entries than they have room for.
    if (auto* caller = dynamic_cast<CAnimalCaller*>(item.get()))
    {
        for (int frame = 0; frame < 8; ++frame)
            caller->UpdateHeldItem(0.25f, false);
        for (const SCallRecord& record : caller->GetCallRecords())
        {
            const CCallSequence& recorder = record.recorder;
            if (!(recorder.GetNoteTolerance() > 0.0f) || !(recorder.GetPauseTolerance() > 0.0f) ||
                recorder.GetOptimalCount() > CCallSequence::kMaxEntries ||
                recorder.GetRecordedCount() > CCallSequence::kMaxEntries)
                std::abort();
        }
    }
    CAmmunitionManager ammunition;
    if (ammunition.AddAmmunitionType(40, settings) != 0 || ammunition.FindType(40) != 0)
        std::abort();
    return 0;
}
