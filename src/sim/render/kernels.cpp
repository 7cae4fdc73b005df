#include "sim/render/kernels.h"

#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VIREOLA_HAVE_AVX2_GATHER 1
#endif

// Not under ThreadSanitizer: the loader runs the clones' resolvers before its runtime is up.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define VIREOLA_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VIREOLA_ROW_LOOP
#endif
// The rows of one call never overlap; GCC needs telling when they come in a struct.
#if defined(__GNUC__) && !defined(__clang__)
#define VIREOLA_IVDEP _Pragma("GCC ivdep")
#else
#define VIREOLA_IVDEP
#endif

namespace vireola::sim::render::kernels {
namespace {

inline float limit01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float max3(float a, float b, float c) {
  const float m = a > b ? a : b;
  return m > c ? m : c;
}
inline float min3(float a, float b, float c) {
  const float m = a < b ? a : b;
  return m < c ? m : c;
}
inline float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// W3C SetLum(C, l), ClipColor included, on one pixel in place; selects instead of branches.
inline void set_lum(float& r, float& g, float& b, float l) {
  const float d = l - lum(r, g, b);
  r += d;
  g += d;
  b += d;
  const float L = lum(r, g, b);
  const float n = min3(r, g, b);
  const bool low = n < 0.0f;
  const float k1 = L / (low ? L - n : 1.0f);
  r = low ? L + (r - L) * k1 : r;
  g = low ? L + (g - L) * k1 : g;
  b = low ? L + (b - L) * k1 : b;
  const float x = max3(r, g, b);
  const bool high = x > 1.0f;
  const float k2 = (1.0f - L) / (high ? x - L : 1.0f);
  r = high ? L + (r - L) * k2 : r;
  g = high ? L + (g - L) * k2 : g;
  b = high ? L + (b - L) * k2 : b;
}

template <class F>
inline void mix_channels(const RowRef& c, const RowRef& s, const float* __restrict w, int n, F f) {
  float* __restrict cr = c.r;
  float* __restrict cg = c.g;
  float* __restrict cb = c.b;
  const float* __restrict sr = s.r;
  const float* __restrict sg = s.g;
  const float* __restrict sb = s.b;
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    const float k = w[x];
    cr[x] += (f(cr[x], sr[x]) - cr[x]) * k;
    cg[x] += (f(cg[x], sg[x]) - cg[x]) * k;
    cb[x] += (f(cb[x], sb[x]) - cb[x]) * k;
  }
}

// Color (source_hue = true): SetLum(source, Lum(backdrop)); Luminosity: SetLum(backdrop,
// Lum(source)).
template <bool SourceHue>
inline void mix_non_separable(const RowRef& c, const RowRef& s, const float* __restrict w, int n) {
  float* __restrict cr = c.r;
  float* __restrict cg = c.g;
  float* __restrict cb = c.b;
  const float* __restrict sr = s.r;
  const float* __restrict sg = s.g;
  const float* __restrict sb = s.b;
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    const float br = cr[x], bg = cg[x], bb = cb[x];
    float r = SourceHue ? sr[x] : br, g = SourceHue ? sg[x] : bg, b = SourceHue ? sb[x] : bb;
    set_lum(r, g, b, SourceHue ? lum(br, bg, bb) : lum(sr[x], sg[x], sb[x]));
    const float k = w[x];
    cr[x] = br + (r - br) * k;
    cg[x] = bg + (g - bg) * k;
    cb[x] = bb + (b - bb) * k;
  }
}

VIREOLA_ROW_LOOP void mix_normal(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_channels(c, s, w, n, [](float, float v) { return v; });
}
VIREOLA_ROW_LOOP void mix_divide(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_channels(c, s, w, n, [](float b, float v) {
    const bool by_zero = !(v > 0.0f);
    const float q = b / (by_zero ? 1.0f : v);
    return by_zero ? 1.0f : (q < 1.0f ? q : 1.0f);
  });
}
VIREOLA_ROW_LOOP void mix_darken(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_channels(c, s, w, n, [](float b, float v) { return b < v ? b : v; });
}
VIREOLA_ROW_LOOP void mix_screen(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_channels(c, s, w, n, [](float b, float v) { return b + v - b * v; });
}
VIREOLA_ROW_LOOP void mix_color(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_non_separable<true>(c, s, w, n);
}
VIREOLA_ROW_LOOP void mix_luminosity(const RowRef& c, const RowRef& s, const float* w, int n) {
  mix_non_separable<false>(c, s, w, n);
}

}  // namespace

namespace {

inline float table_at(const float* t, float value) {
  float pos = value * float(LUT_INTERVALS);
  pos = pos > 0.0f ? (pos < float(LUT_INTERVALS) ? pos : float(LUT_INTERVALS)) : 0.0f;
  const int i = int(pos);
  const float f = pos - float(i);
  return t[i] + f * (t[i + 1] - t[i]);
}

#if defined(VIREOLA_HAVE_AVX2_GATHER)
// The compiler does not gather on its own: eight pixels per step by hand, with the same
// arithmetic as table_at (no fused multiply-add), so both paths give the same numbers.
__attribute__((target("avx2"))) void table_avx2(const float* t, float* v, int n) {
  const __m256 scale = _mm256_set1_ps(float(LUT_INTERVALS));
  const __m256 zero = _mm256_setzero_ps();
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 pos = _mm256_mul_ps(_mm256_loadu_ps(v + x), scale);
    pos = _mm256_min_ps(_mm256_max_ps(pos, zero), scale);  // NaN reads as 0
    const __m256i i = _mm256_cvttps_epi32(pos);
    const __m256 f = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(i));
    const __m256 a = _mm256_i32gather_ps(t, i, 4);
    const __m256 b = _mm256_i32gather_ps(t + 1, i, 4);
    _mm256_storeu_ps(v + x, _mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a))));
  }
  for (; x < n; ++x) v[x] = table_at(t, v[x]);
}

const bool use_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void table(const ChannelLut& lut, float* v, int n) {
  const float* t = lut.v.data();
#if defined(VIREOLA_HAVE_AVX2_GATHER)
  if (use_avx2) return table_avx2(t, v, n);
#endif
  for (int x = 0; x < n; ++x) v[x] = table_at(t, v[x]);
}

VIREOLA_ROW_LOOP void invert(float* __restrict v, int n) {
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) v[x] = 1.0f - v[x];
}

VIREOLA_ROW_LOOP void exposure(float gain, float offset, float power, float* __restrict v, int n) {
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    const float e = limit01(v[x] * gain + offset);
    v[x] = power == 1.0f ? e : std::pow(e, power);
  }
}

VIREOLA_ROW_LOOP void mixer(const float (&m)[3][4], const RowRef& rows, int n) {
  float* __restrict pr = rows.r;
  float* __restrict pg = rows.g;
  float* __restrict pb = rows.b;
  const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
  const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
  const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    const float r = pr[x], g = pg[x], b = pb[x];
    pr[x] = limit01(m00 * r + m01 * g + m02 * b + m03);
    pg[x] = limit01(m10 * r + m11 * g + m12 * b + m13);
    pb[x] = limit01(m20 * r + m21 * g + m22 * b + m23);
  }
}

VIREOLA_ROW_LOOP void saturation_lightness(float gain, float light, const RowRef& rows, int n) {
  float* __restrict pr = rows.r;
  float* __restrict pg = rows.g;
  float* __restrict pb = rows.b;
  const bool saturate = gain != 1.0f;
  // Lightness +N: c + (1 - c) N; -N: c (1 - N); as c x scale + lift.
  const float lift = light > 0.0f ? light : 0.0f;
  const float scale = light > 0.0f ? 1.0f - light : 1.0f + light;
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    float r = pr[x], g = pg[x], b = pb[x];
    if (saturate) {
      const float mx = max3(r, g, b), mn = min3(r, g, b);
      const float l = 0.5f * (mx + mn);
      const float room = 1.0f - std::fabs(2.0f * l - 1.0f);
      const float chroma = mx - mn;
      // s = chroma / room becomes min(1, s x gain): distances from l scale by gain, or by
      // room / chroma where that would pass s = 1. A grey pixel (chroma 0) stays.
      const bool grey = !(chroma > 0.0f && room > 0.0f);
      const float capped = room / (grey ? 1.0f : chroma);
      const float k = grey ? 1.0f : (chroma * gain <= room ? gain : capped);
      r = grey ? r : l + (r - l) * k;
      g = grey ? g : l + (g - l) * k;
      b = grey ? b : l + (b - l) * k;
    }
    pr[x] = limit01(r * scale + lift);
    pg[x] = limit01(g * scale + lift);
    pb[x] = limit01(b * scale + lift);
  }
}

void mix(BlendMode mode, const RowRef& composite, const RowRef& source, const float* weight,
         int n) {
  switch (mode) {
    case BlendMode::Normal:
      return mix_normal(composite, source, weight, n);
    case BlendMode::Divide:
      return mix_divide(composite, source, weight, n);
    case BlendMode::Darken:
      return mix_darken(composite, source, weight, n);
    case BlendMode::Screen:
      return mix_screen(composite, source, weight, n);
    case BlendMode::Color:
      return mix_color(composite, source, weight, n);
    case BlendMode::Luminosity:
      return mix_luminosity(composite, source, weight, n);
  }
}

VIREOLA_ROW_LOOP void fetch(const std::uint16_t* __restrict rgb, const RowRef& out, int n) {
  constexpr float scale = 1.0f / 65535.0f;
  float* __restrict r = out.r;
  float* __restrict g = out.g;
  float* __restrict b = out.b;
  VIREOLA_IVDEP
  for (int x = 0; x < n; ++x) {
    r[x] = float(rgb[3 * x]) * scale;
    g[x] = float(rgb[3 * x + 1]) * scale;
    b[x] = float(rgb[3 * x + 2]) * scale;
  }
}

VIREOLA_ROW_LOOP void weights(const std::uint16_t* __restrict mask,
                              const std::uint16_t* __restrict coverage, float k,
                              float* __restrict w, int n) {
  constexpr float scale = 1.0f / 65535.0f;
  if (mask && coverage) {
    for (int x = 0; x < n; ++x) w[x] = k * (float(mask[x]) * scale) * (float(coverage[x]) * scale);
  } else if (mask || coverage) {
    const std::uint16_t* __restrict m = mask ? mask : coverage;
    for (int x = 0; x < n; ++x) w[x] = k * (float(m[x]) * scale);
  } else {
    for (int x = 0; x < n; ++x) w[x] = k;
  }
}

}  // namespace vireola::sim::render::kernels
