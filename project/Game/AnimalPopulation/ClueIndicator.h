#pragma once

// The clue indicators take their colour from the key "color" followed by
// this index.
inline int g_clueIndicatorColor = 0;
