#include "Base/ConvertToHashedKeys.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFileText.h"

namespace
{
// As the text form reads names: "0x" and eight hex digits stand for the key itself.
uint32_t HashedKeyOfName(const std::string& name)
{
    uint32_t key = 0;
    return NPropertyFileText::ParseKeyName(name, key) ? key : MakeKeyFromString(name);
}
} // namespace

void ConvertToHashedKeys(const CPropertyContainerIdString& source, CPropertyContainer& destination)
{
    using CSource = CPropertyContainerIdString;
    auto child = source.FirstChild();
    auto value = source.FirstValue();
    // Children and values together in the source's key order, so that two
    // names with one hash resolve as they always did: the later id wins.
    while (child != source.End() || value != source.End())
    {
        const bool takeValue =
            child == source.End() || (value != source.End() && PropertyKeyBits(CSource::KeyAt(value)) <
                                                                   PropertyKeyBits(CSource::KeyAt(child)));
        if (takeValue)
        {
            destination.SetValue(HashedKeyOfName(CSource::KeyAt(value).GetText()), source.ValueAt(value));
            value = source.NextValue(value);
            continue;
        }
        CPropertyContainer& converted =
            destination.CreateChild(HashedKeyOfName(CSource::KeyAt(child).GetText()));
        ConvertToHashedKeys(source.ChildAt(child), converted);
        child = source.NextChild(child);
    }
}
