#include "Game/Equipment/Item/TervokMate/TervokMate.h"

#include "Base/PropertyContainer.h"

namespace
{
uint32_t MateKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

void CTervokMate::ReadSettings(const CPropertyContainer& settings)
{
    settings.GetFloat(MateKey("clue_id_distance"), m_range);
    int32_t hand = 0;
    settings.GetInt(MateKey("attach_hand"), hand);
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    std::string model;
    if (settings.GetString(MateKey("model"), model) && !model.empty() && !GetItemModel())
        CreateModel(model);
}

void CTervokMate::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    SetEnabled(true);
}
