#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <string>

class CVector2f;
class CVector3f;

// Parameters of the state and condition classes. A value is read only when
// the container holds the key with the expected type; otherwise the field
// keeps what it had. Flags are integers, written as 0 or 1.
namespace NAnimationSystem
{
void ReadFloatKey(const CPropertyContainerIdString& container, const char* key, float& value);
void ReadIntKey(const CPropertyContainerIdString& container, const char* key, int32_t& value);
void ReadFlagKey(const CPropertyContainerIdString& container, const char* key, bool& value);
void ReadTextKey(const CPropertyContainerIdString& container, const char* key, std::string& value);
void ReadVec2Key(const CPropertyContainerIdString& container, const char* key, CVector2f& value);
void ReadVec3Key(const CPropertyContainerIdString& container, const char* key, CVector3f& value);

void WriteFloatKey(CPropertyContainerIdString& container, const char* key, float value);
void WriteIntKey(CPropertyContainerIdString& container, const char* key, int32_t value);
void WriteFlagKey(CPropertyContainerIdString& container, const char* key, bool value);
void WriteTextKey(CPropertyContainerIdString& container, const char* key, const std::string& value);
void WriteVec2Key(CPropertyContainerIdString& container, const char* key, const CVector2f& value);
void WriteVec3Key(CPropertyContainerIdString& container, const char* key, const CVector3f& value);
} // namespace NAnimationSystem
