#pragma once
// The compositor's row loops: plain functions over planar rows of floats, written without
// branches in the loop bodies so that the compiler vectorises them; on x86-64 each is built
// twice (AVX2 and the baseline) and the machine's kind is chosen when the program loads.
// Each loop implements a rule documented in blend.h or adjustments.h, with the same
// arithmetic as the per-pixel functions there.

#include <cstdint>

#include "sim/model/adjustment.h"
#include "sim/render/curve.h"

namespace vireola::sim::render {

// Three planar rows of colour values 0..1.
struct RowRef {
  float* r;
  float* g;
  float* b;
};

namespace kernels {

// In place, one channel: v = table(v).
void table(const ChannelLut& lut, float* v, int n);
void invert(float* v, int n);
// v = limit01(v x gain + offset) ^ power.
void exposure(float gain, float offset, float power, float* v, int n);
// Rows of `m`: percent / 100 of red, green, blue and the constant.
void mixer(const float (&m)[3][4], const RowRef& rows, int n);
// Hue/Saturation without the hue turn: saturation gain (1 + N / 100), then lightness -1..1,
// then limited to 0..1.
void saturation_lightness(float gain, float light, const RowRef& rows, int n);

// composite = composite + (blend(composite, source) - composite) x weight.
void mix(BlendMode mode, const RowRef& composite, const RowRef& source, const float* weight, int n);

// 16-bit interleaved RGB to planar floats 0..1.
void fetch(const std::uint16_t* rgb, const RowRef& out, int n);
// weight = k x mask (x coverage); either may be null.
void weights(const std::uint16_t* mask, const std::uint16_t* coverage, float k, float* w, int n);

}  // namespace kernels
}  // namespace vireola::sim::render
