/*
 * Derives a language's own variant of a file name, without checking that such a file exists.
 */
#include "Game/Gui/LocalizedFileName.h"

#include "GameSystem/Text/Locator.h"

std::string GetLocalizedFileName(const std::string& name)
{
    const CLocator* locator = CLocator::GetInstance();
    if (!locator || locator->GetLanguage() == CLocator::E_LANGUAGE_EN)
        return name;
    const std::string suffix = std::string("_") + locator->GetLanguageCode();
    // Only the last dot counts: with code "fr", "a.b.dds" becomes "a.b_fr.dds".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}
