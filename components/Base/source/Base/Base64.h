#pragma once
#include <string>
#include <string_view>

// Decodes Base64 text (RFC 4648 alphabet) into bytes. Decoding stops at the
// first "=" or character outside the alphabet; what came before is decoded
// as the final group, so missing padding is accepted and a lone trailing
// character adds nothing.
std::string Base64Decode(std::string_view text);

// Encodes bytes as Base64 text: RFC 4648's standard alphabet, "=" padding,
// no line breaks.
std::string Base64Encode(std::string_view bytes);
