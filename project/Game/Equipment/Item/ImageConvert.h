#pragma once
#include <cstdint>
#include <string>

// Converts an image file to the format of the destination's extension: read
// in whatever format the file holds, made 24-bit, rescaled (bicubic) to
// width x height when both are above 0, saved (JPEG at good quality,
// optimised). False with a diagnostic when any step fails; a partly written
// destination is deleted.
bool ConvertImageFile(const std::string& source, const std::string& destination, int32_t width,
                      int32_t height);
