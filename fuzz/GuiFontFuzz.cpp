// The engine windows' ".abc" glyph file: what it accepts holds the counts
// its header gives, and nothing else is kept.
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Gui/GuiFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CGuiFont font;
    if (!font.Read(data, size))
    {
        if (font.GetGlyphCount() != 0 || !font.GetCharacterTable().empty())
            __builtin_trap();
        return 0;
    }
    if (font.GetCharacterTable().size() != size_t(font.GetCharacterCount()) + 1 ||
        CGuiFont::kHeaderSize + 2 * font.GetCharacterTable().size() + 4 +
                CGuiFont::kGlyphFileSize * font.GetGlyphCount() >
            size)
        __builtin_trap();
    return 0;
}
