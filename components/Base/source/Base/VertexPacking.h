#pragma once
// Vertex attributes packed into single floats, as vertex programs unpack them.

// A unit normal as one float: byte(x)/256 + byte(y) + byte(z) x 256 with
// byte(t) = the low 8 bits of trunc((t + 1) x 127).
float PackNormalToFloat(float x, float y, float z);
// The inverse, each component in [-1, 1).
void UnpackNormalFromFloat(float packed, float& x, float& y, float& z);
// Four values in [0, 1] at 6 bits each: a in the fraction, then b, c, d.
float PackUnitFloatsTo6Bit(float a, float b, float c, float d);
// Three values in [0, 1] as one float: floor(255 c) x 256 + floor(255 b) +
// floor(255 a) / 256, so that c, b and a come back as the high, middle and
// fractional parts.
float PackRgbToFloat(float a, float b, float c);
