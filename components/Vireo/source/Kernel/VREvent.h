#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CElementHub;

// Events are elements of the classes derived from "event". These read the
// event's own values only, never an ancestor's, with the defaults of an
// event that holds none.
bool IsEventElement(const CElement* element);
bool IsEventRefElement(const CElement* element);
bool IsLogicEventElement(const CElement* element);

const TString& GetEventName(const CElement* event);
void SetEventName(CElement* event, const char* name);
void SetEventClass(CElement* event, const char* eventClass);
bool GetEventAutoDelete(const CElement* event);
void SetEventAutoDelete(CElement* event, bool autoDelete);
const ELEMENTREF& GetEventTarget(const CElement* event);
void SetEventTarget(CElement* event, const ELEMENTREF& target);
bool GetEventTargetList(const CElement* event, const ELEMENTREF** first, int32_t* count);
const ELEMENTREF& GetEventActiveElement(const CElement* event);
bool IsEventBubbly(const CElement* event);
int32_t GetEventBubbleType(const CElement* event);
bool IsEventGlobal(const CElement* event);
void SetEventGlobal(CElement* event, bool global);

// Presentation id -1: owned by no presentation.
CElement* CreateEvent(CElementHub* hub, const ELEMENTREF& target, const char* name, const char* eventClass,
                      int32_t presentation);
CElement* CreateLogicEvent(CElementHub* hub, const CAttributeMap* templateMap, int32_t presentation);
int32_t GetLogicEventResults(const CElement* event, const ELEMENTREF** first);
void SetLogicEventResults(CElement* event, const ELEMENTREF* results, int32_t count);
CElement* CreateElementOfClass(CElementHub* hub, const CAttributeMap* templateMap, int32_t presentation,
                               uint32_t classKey);
// Unlinks the element from the tree and destroys it.
bool DeleteElement(CElementHub* hub, const ELEMENTREF& reference);
} // namespace Vireo
