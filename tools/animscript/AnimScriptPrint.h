#pragma once
#include <string>

namespace NAnimScript
{
// Reads an animation script from its bytes as the game does and describes
// each constraint: kind, name, weight keys, the boxes in evaluation order
// and the value slots, then every report of the reader. False when the
// file itself is refused.
bool DescribeScript(const std::string& bytes, const std::string& name, std::string& out);
} // namespace NAnimScript
