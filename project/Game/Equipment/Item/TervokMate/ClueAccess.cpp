#include "Game/Equipment/Item/TervokMate/ClueAccess.h"

// Until the clue table exists no clue reaches the device: these answer as
// for a retired clue.
int32_t GetClueSerial(const SClue&) { return -1; }
CVector3f GetClueWorldPosition(const SClue&) { return CVector3f(); }
int32_t GetClueIndicatorKind(const SClue&) { return 0; }
