#include "tone/kernels_u16.h"

#if defined(__SSE2__) || defined(_M_X64)
#define VIREOLA_TONE_SSE2 1
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VIREOLA_TARGET_SSSE3
#define VIREOLA_TARGET_AVX2
#else
#define VIREOLA_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VIREOLA_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

#include <algorithm>
#include <bit>

namespace vireola::tone::detail {

#ifndef VIREOLA_TONE_SSE2

bool have_u16_kernels() { return false; }
void nm_pass_u16(const ImageView16&, ExactSums&, std::int64_t&, DeviationTable&) {}
void lc_histogram_u16(const ImageView16&, std::array<std::int64_t, 256>&) {}

#else

namespace {

// Pixels per chunk: the planar copies stay in the first-level cache, and 32-bit lane sums of a
// chunk cannot overflow (512 / 4 x 2 samples of at most 65535 per lane).
constexpr std::size_t CHUNK = 512;

// Samples ahead of the split that are asked into the cache: two chunks of RGB.
constexpr std::size_t PREFETCH_AHEAD = 2 * 3 * CHUNK;

bool cpu_has_ssse3() {
#if defined(_MSC_VER) && !defined(__clang__)
  int info[4] = {0, 0, 0, 0};
  __cpuid(info, 1);
  return (info[2] & (1 << 9)) != 0;
#else
  return __builtin_cpu_supports("ssse3");
#endif
}

bool cpu_has_avx2() {
#if defined(_MSC_VER) && !defined(__clang__)
  int info[4] = {0, 0, 0, 0};
  __cpuid(info, 1);
  const bool os_saves_ymm =
      (info[2] & (1 << 27)) != 0 && (info[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
  if (!os_saves_ymm) return false;
  __cpuidex(info, 7, 0);
  return (info[1] & (1 << 5)) != 0;
#else
  return __builtin_cpu_supports("avx2");
#endif
}

// Splits n interleaved RGB pixels (n a multiple of 8) into three planes, 8 at a time.
VIREOLA_TARGET_SSSE3 void split_rgb_ssse3(const std::uint16_t* p, std::size_t n, std::uint16_t* r,
                                          std::uint16_t* g, std::uint16_t* b) {
  // Byte shuffles that pick the 16-bit lanes of one channel out of each of the three source
  // vectors (a: r0 g0 b0 r1 g1 b1 r2 g2, b: b2 r3 g3 b3 r4 g4 b4 r5, c: g5 b5 r6 g6 b6 r7 g7 b7);
  // -1 clears a byte.
  const __m128i ra = _mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1);
  const __m128i rc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 10, 11);
  const __m128i ga = _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i gb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, 10, 11, -1, -1, -1, -1, -1, -1);
  const __m128i gc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13);
  const __m128i ba = _mm_setr_epi8(4, 5, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bb = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1);
  const __m128i bc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15);
  for (std::size_t i = 0; i < n; i += 8, p += 24) {
    // The analyses compute between chunks, which leaves the hardware prefetcher idle: asking
    // for the data a few chunks ahead keeps the memory busy meanwhile.
    _mm_prefetch(reinterpret_cast<const char*>(p + PREFETCH_AHEAD), _MM_HINT_T0);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    _mm_store_si128(reinterpret_cast<__m128i*>(r + i),
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ra), _mm_shuffle_epi8(bv, rb)),
                                 _mm_shuffle_epi8(c, rc)));
    _mm_store_si128(reinterpret_cast<__m128i*>(g + i),
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ga), _mm_shuffle_epi8(bv, gb)),
                                 _mm_shuffle_epi8(c, gc)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b + i),
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ba), _mm_shuffle_epi8(bv, bb)),
                                 _mm_shuffle_epi8(c, bc)));
  }
}

const bool use_ssse3 = cpu_has_ssse3();
// Eight lanes of the same IEEE single-precision operations: the same numbers in half the steps.
// VIREOLA_TONE_NO_AVX2 keeps the baseline kernels, so that tests can check them on any machine.
const bool use_avx2 = cpu_has_avx2() && std::getenv("VIREOLA_TONE_NO_AVX2") == nullptr;

// One chunk of a row as three planes, padded with black pixels to a multiple of 8.
struct Planes {
  alignas(16) std::uint16_t r[CHUNK];
  alignas(16) std::uint16_t g[CHUNK];
  alignas(16) std::uint16_t b[CHUNK];
  std::size_t count = 0;   // real pixels
  std::size_t padded = 0;  // multiple of 8

  void load(const std::uint16_t* p, std::size_t n, std::size_t channels) {
    std::size_t i = 0;
    if (channels == 3 && use_ssse3) {
      i = n & ~std::size_t{7};
      split_rgb_ssse3(p, i, r, g, b);
      p += 3 * i;
    }
    for (; i < n; ++i, p += channels) {
      r[i] = p[0];
      g[i] = p[1];
      b[i] = p[2];
    }
    count = n;
    padded = (n + 7) & ~std::size_t{7};
    for (std::size_t j = n; j < padded; ++j) r[j] = g[j] = b[j] = 0;
  }
};

// Calls fn(planes) for every chunk of every row of `v`.
template <class Fn>
void for_each_chunk(const ImageView16& v, Fn&& fn) {
  Planes planes;
  for (std::size_t y = 0; y < v.height; ++y) {
    const std::uint16_t* row = v.row(y);
    for (std::size_t x = 0; x < v.width; x += CHUNK) {
      const std::size_t n = std::min(CHUNK, v.width - x);
      planes.load(row + x * v.channels, n, v.channels);
      fn(planes);
    }
  }
}

std::uint64_t lanes_sum(__m128i v) {
  alignas(16) std::uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return std::uint64_t{l[0]} + l[1] + l[2] + l[3];
}

std::int64_t lanes_sum_signed(__m128i v) {
  alignas(16) std::int32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return std::int64_t{l[0]} + l[1] + l[2] + l[3];
}

// Midtone test of 8 pixels: 3 x 30326 <= R + G + B <= 3 x 36494, as two 32-bit masks, with
// the channels widened to 32 bits.
struct Eight {
  __m128i r0, r1, g0, g1, b0, b1, mid0, mid1;
};

inline Eight load_eight(const Planes& pl, std::size_t i) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_set1_epi32(3 * 30326 - 1), hi = _mm_set1_epi32(3 * 36494 + 1);
  const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.r + i));
  const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.g + i));
  const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.b + i));
  Eight e;
  e.r0 = _mm_unpacklo_epi16(r, zero);
  e.r1 = _mm_unpackhi_epi16(r, zero);
  e.g0 = _mm_unpacklo_epi16(g, zero);
  e.g1 = _mm_unpackhi_epi16(g, zero);
  e.b0 = _mm_unpacklo_epi16(b, zero);
  e.b1 = _mm_unpackhi_epi16(b, zero);
  const __m128i s0 = _mm_add_epi32(_mm_add_epi32(e.r0, e.g0), e.b0);
  const __m128i s1 = _mm_add_epi32(_mm_add_epi32(e.r1, e.g1), e.b1);
  e.mid0 = _mm_and_si128(_mm_cmpgt_epi32(s0, lo), _mm_cmpgt_epi32(hi, s0));
  e.mid1 = _mm_and_si128(_mm_cmpgt_epi32(s1, lo), _mm_cmpgt_epi32(hi, s1));
  return e;
}

// Appends the chunk indices of the midtone pixels among the 8 at `i`.
inline std::size_t compact_midtones(const Eight& e, std::size_t i, std::uint16_t* idx,
                                    std::size_t k) {
  unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(e.mid0))) |
                  static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(e.mid1))) << 4;
  while (bits) {
    idx[k++] = static_cast<std::uint16_t>(i + static_cast<std::size_t>(std::countr_zero(bits)));
    bits &= bits - 1;
  }
  return k;
}

// The midtone pixels of a chunk, gathered as single-precision planes (padded to 8).
struct Midtones {
  alignas(32) std::int32_t r[CHUNK + 8];
  alignas(32) std::int32_t g[CHUNK + 8];
  alignas(32) std::int32_t b[CHUNK + 8];
  std::size_t count = 0;

  void gather(const Planes& pl, const std::uint16_t* idx, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
      r[j] = pl.r[idx[j]];
      g[j] = pl.g[idx[j]];
      b[j] = pl.b[idx[j]];
    }
    for (std::size_t j = k; j < ((k + 7) & ~std::size_t{7}); ++j) r[j] = g[j] = b[j] = 0;
    count = k;
  }
  __m128 red(std::size_t j) const { return as_float(r + j); }
  __m128 green(std::size_t j) const { return as_float(g + j); }
  __m128 blue(std::size_t j) const { return as_float(b + j); }

 private:
  static __m128i load(const std::int32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128 as_float(const std::int32_t* p) { return _mm_cvtepi32_ps(load(p)); }
};

// s = sqrt((((R - m)^2 + (G - m)^2) + (B - m)^2) / 3) with m = ((R + G) + B) / 3, 4 at a time.
inline __m128 deviation4(__m128 r, __m128 g, __m128 b) {
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 m = _mm_div_ps(_mm_add_ps(_mm_add_ps(r, g), b), three);
  const __m128 dr = _mm_sub_ps(r, m), dg = _mm_sub_ps(g, m), db = _mm_sub_ps(b, m);
  const __m128 ss =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
  return _mm_sqrt_ps(_mm_div_ps(ss, three));
}

VIREOLA_TARGET_AVX2 inline __m256i widen8i(const std::uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

VIREOLA_TARGET_AVX2 std::uint64_t lanes_sum8(__m256i v) {
  alignas(32) std::uint32_t l[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), v);
  std::uint64_t sum = 0;
  for (const auto x : l) sum += x;
  return sum;
}

// The selection of nm_pass_u16 below, eight pixels per step: adds the grey midtones and the
// midtone count, lists the midtones in `idx` and returns how many.
VIREOLA_TARGET_AVX2 std::size_t nm_select_avx2(const Planes& pl, ExactSums& neutral,
                                               std::int64_t& midtones, std::uint16_t* idx) {
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i spread_max = _mm_set1_epi16(6424);  // (12850 - 1) / 2
  const __m256i lo = _mm256_set1_epi32(3 * 30326 - 1), hi = _mm256_set1_epi32(3 * 36494 + 1);
  __m256i sr = _mm256_setzero_si256(), sg = sr, sb = sr, cnt = sr, mids = sr;
  std::size_t k = 0;
  for (std::size_t i = 0; i < pl.padded; i += 8) {
    const __m256i r = widen8i(pl.r + i), g = widen8i(pl.g + i), b = widen8i(pl.b + i);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(r, g), b);
    const __m256i mid = _mm256_and_si256(_mm256_cmpgt_epi32(sum, lo), _mm256_cmpgt_epi32(hi, sum));
    unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mid)));
    if (bits == 0) continue;
    const __m128i r16 =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.r + i)), bias);
    const __m128i g16 =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.g + i)), bias);
    const __m128i b16 =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.b + i)), bias);
    const __m128i spread = _mm_sub_epi16(_mm_max_epi16(_mm_max_epi16(r16, g16), b16),
                                         _mm_min_epi16(_mm_min_epi16(r16, g16), b16));
    const __m128i grey = _mm_cmpeq_epi16(_mm_subs_epu16(spread, spread_max), _mm_setzero_si128());
    const __m256i sel = _mm256_and_si256(mid, _mm256_cvtepi16_epi32(grey));
    sr = _mm256_add_epi32(sr, _mm256_and_si256(r, sel));
    sg = _mm256_add_epi32(sg, _mm256_and_si256(g, sel));
    sb = _mm256_add_epi32(sb, _mm256_and_si256(b, sel));
    cnt = _mm256_sub_epi32(cnt, sel);
    mids = _mm256_sub_epi32(mids, mid);
    while (bits) {
      idx[k++] = static_cast<std::uint16_t>(i + static_cast<std::size_t>(std::countr_zero(bits)));
      bits &= bits - 1;
    }
  }
  neutral.r += lanes_sum8(sr);
  neutral.g += lanes_sum8(sg);
  neutral.b += lanes_sum8(sb);
  // The counts are at most 64 per lane: as unsigned they sum the same.
  neutral.count += static_cast<std::int64_t>(lanes_sum8(cnt));
  midtones += static_cast<std::int64_t>(lanes_sum8(mids));
  return k;
}

// Deviation bins of the gathered midtones as in nm_pass_u16 below, eight pixels per step.
VIREOLA_TARGET_AVX2 void nm_bins_avx2(const Midtones& mt, std::size_t k, std::int32_t* bins,
                                      std::int32_t* on_bin) {
  const __m256 three = _mm256_set1_ps(3.0f);
  for (std::size_t j = 0; j < k; j += 8) {
    const __m256 r =
        _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mt.r + j)));
    const __m256 g =
        _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mt.g + j)));
    const __m256 b =
        _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mt.b + j)));
    const __m256 m = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(r, g), b), three);
    const __m256 dr = _mm256_sub_ps(r, m), dg = _mm256_sub_ps(g, m), db = _mm256_sub_ps(b, m);
    const __m256 ss = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)),
                                    _mm256_mul_ps(db, db));
    const __m256 s = _mm256_sqrt_ps(_mm256_div_ps(ss, three));
    const __m256i bin = _mm256_cvttps_epi32(s);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bins + j), bin);
    _mm256_store_si256(reinterpret_cast<__m256i*>(on_bin + j),
                       _mm256_castps_si256(_mm256_cmp_ps(s, _mm256_cvtepi32_ps(bin), _CMP_EQ_OQ)));
  }
}

}  // namespace

bool have_u16_kernels() { return true; }

void nm_pass_u16(const ImageView16& rows, ExactSums& neutral, std::int64_t& midtones,
                 DeviationTable& table) {
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i spread_max = _mm_set1_epi16(6424);  // (12850 - 1) / 2
  const __m128i zero = _mm_setzero_si128();
  alignas(16) std::uint16_t idx[CHUNK];
  Midtones mt;
  alignas(32) std::int32_t bins[CHUNK + 8];
  alignas(32) std::int32_t on_bin[CHUNK + 8];  // s is exactly its bin's whole number
  DeviationBin* all = table.all.data();
  DeviationBin* exact = table.exact.data();

  auto add_to_table = [&](std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
      const auto r = static_cast<std::uint32_t>(mt.r[j]);
      const auto g = static_cast<std::uint32_t>(mt.g[j]);
      const auto b = static_cast<std::uint32_t>(mt.b[j]);
      DeviationBin& bin = all[bins[j]];
      ++bin.count;
      bin.r += r;
      bin.g += g;
      bin.b += b;
      if (on_bin[j]) {
        DeviationBin& on = exact[bins[j]];
        ++on.count;
        on.r += r;
        on.g += g;
        on.b += b;
      }
    }
  };

  for_each_chunk(rows, [&](const Planes& pl) {
    if (use_avx2) {
      const std::size_t k = nm_select_avx2(pl, neutral, midtones, idx);
      if (k == 0) return;
      mt.gather(pl, idx, k);
      nm_bins_avx2(mt, k, bins, on_bin);
      add_to_table(k);
      return;
    }
    __m128i sr = zero, sg = zero, sb = zero, cnt = zero, mids = zero;
    std::size_t k = 0;
    for (std::size_t i = 0; i < pl.padded; i += 8) {
      const Eight e = load_eight(pl, i);
      // Most pictures have long runs without midtones: nothing else to do for them.
      if (_mm_movemask_epi8(_mm_or_si128(e.mid0, e.mid1)) == 0) continue;
      // Largest minus smallest channel: u16 order through a signed bias, exact modulo 2^16.
      const __m128i r =
          _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.r + i)), bias);
      const __m128i g =
          _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.g + i)), bias);
      const __m128i b =
          _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(pl.b + i)), bias);
      const __m128i spread = _mm_sub_epi16(_mm_max_epi16(_mm_max_epi16(r, g), b),
                                           _mm_min_epi16(_mm_min_epi16(r, g), b));
      const __m128i grey = _mm_cmpeq_epi16(_mm_subs_epu16(spread, spread_max), zero);
      const __m128i sel0 = _mm_and_si128(e.mid0, _mm_unpacklo_epi16(grey, grey));
      const __m128i sel1 = _mm_and_si128(e.mid1, _mm_unpackhi_epi16(grey, grey));
      sr = _mm_add_epi32(sr, _mm_add_epi32(_mm_and_si128(e.r0, sel0), _mm_and_si128(e.r1, sel1)));
      sg = _mm_add_epi32(sg, _mm_add_epi32(_mm_and_si128(e.g0, sel0), _mm_and_si128(e.g1, sel1)));
      sb = _mm_add_epi32(sb, _mm_add_epi32(_mm_and_si128(e.b0, sel0), _mm_and_si128(e.b1, sel1)));
      cnt = _mm_sub_epi32(_mm_sub_epi32(cnt, sel0), sel1);
      mids = _mm_sub_epi32(_mm_sub_epi32(mids, e.mid0), e.mid1);
      k = compact_midtones(e, i, idx, k);
    }
    neutral.r += lanes_sum(sr);
    neutral.g += lanes_sum(sg);
    neutral.b += lanes_sum(sb);
    neutral.count += lanes_sum_signed(cnt);
    midtones += lanes_sum_signed(mids);
    if (k == 0) return;

    mt.gather(pl, idx, k);
    for (std::size_t j = 0; j < k; j += 4) {
      const __m128 s = deviation4(mt.red(j), mt.green(j), mt.blue(j));
      // s >= 0 and below 65535 for 16-bit samples: truncation is the bin.
      const __m128i bin = _mm_cvttps_epi32(s);
      _mm_store_si128(reinterpret_cast<__m128i*>(bins + j), bin);
      _mm_store_si128(reinterpret_cast<__m128i*>(on_bin + j),
                      _mm_castps_si128(_mm_cmpeq_ps(s, _mm_cvtepi32_ps(bin))));
    }
    add_to_table(k);
  });
}

namespace {

VIREOLA_TARGET_AVX2 inline __m256 widen8(const std::uint16_t* p) {
  return _mm256_cvtepi32_ps(
      _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p))));
}

// The bins of one chunk as in lc_histogram_u16 below, eight pixels per step.
VIREOLA_TARGET_AVX2 void lc_bins_avx2(const Planes& pl, std::int32_t* bins) {
  const __m256 wr = _mm256_set1_ps(0.299f), wg = _mm256_set1_ps(0.587f);
  const __m256 wb = _mm256_set1_ps(0.114f), d257 = _mm256_set1_ps(257.0f);
  const __m256 top = _mm256_set1_ps(255.0f), zerof = _mm256_setzero_ps();
  const __m256 scale = _mm256_set1_ps(256.0f / 255.0f), sixteenth = _mm256_set1_ps(1.0f / 256.0f);
  const __m256 width = _mm256_set1_ps(255.0f / 256.0f);
  const __m256i one = _mm256_set1_epi32(1), last = _mm256_set1_epi32(255);
  const __m256i none = _mm256_set1_epi32(256);
  for (std::size_t i = 0; i < pl.padded; i += 8) {
    const __m256 v = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wr, widen8(pl.r + i)),
                                                               _mm256_mul_ps(wg, widen8(pl.g + i))),
                                                 _mm256_mul_ps(wb, widen8(pl.b + i))),
                                   d257);
    const __m256i counted = _mm256_castps_si256(
        _mm256_and_ps(_mm256_cmp_ps(v, zerof, _CMP_GE_OQ), _mm256_cmp_ps(v, top, _CMP_LE_OQ)));
    const __m256i k0 = _mm256_cvttps_epi32(_mm256_mul_ps(v, scale));
    const __m256 e0 = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_slli_epi32(k0, 8), k0)), sixteenth);
    const __m256 e1 = _mm256_add_ps(e0, width);
    __m256i k = _mm256_add_epi32(k0, _mm256_castps_si256(_mm256_cmp_ps(v, e0, _CMP_LT_OQ)));
    k = _mm256_sub_epi32(k, _mm256_castps_si256(_mm256_cmp_ps(v, e1, _CMP_GE_OQ)));
    k = _mm256_sub_epi32(k, _mm256_and_si256(_mm256_cmpgt_epi32(k, last), one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i), _mm256_blendv_epi8(none, k, counted));
  }
}

}  // namespace

void lc_histogram_u16(const ImageView16& rows, std::array<std::int64_t, 256>& hist) {
  // Four interleaved tables, so that runs of one level do not wait on one counter.
  std::vector<std::int64_t> tables(4 * 257, 0);
  alignas(16) std::int32_t bins[CHUNK];
  const __m128 wr = _mm_set1_ps(0.299f), wg = _mm_set1_ps(0.587f), wb = _mm_set1_ps(0.114f);
  const __m128 d257 = _mm_set1_ps(257.0f), top = _mm_set1_ps(255.0f), zerof = _mm_setzero_ps();
  const __m128 scale = _mm_set1_ps(256.0f / 255.0f), sixteenth = _mm_set1_ps(1.0f / 256.0f);
  const __m128 width = _mm_set1_ps(255.0f / 256.0f);
  const __m128i one = _mm_set1_epi32(1), last = _mm_set1_epi32(255), none = _mm_set1_epi32(256);
  const __m128i zero = _mm_setzero_si128();
  auto bin4 = [&](__m128i r, __m128i g, __m128i b) {
    const __m128 v = _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, _mm_cvtepi32_ps(r)),
                                                      _mm_mul_ps(wg, _mm_cvtepi32_ps(g))),
                                           _mm_mul_ps(wb, _mm_cvtepi32_ps(b))),
                                d257);
    const __m128i counted =
        _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(v, zerof), _mm_cmple_ps(v, top)));
    // An estimate at most one bin off; the exact edges k x 255 / 256 of the estimate and of the
    // next bin (k x 255 and the quotient by 256 are exact in float, and so is the sum) decide.
    const __m128i k0 = _mm_cvttps_epi32(_mm_mul_ps(v, scale));
    const __m128 e0 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_slli_epi32(k0, 8), k0)), sixteenth);
    const __m128 e1 = _mm_add_ps(e0, width);
    __m128i k = _mm_add_epi32(k0, _mm_castps_si128(_mm_cmplt_ps(v, e0)));
    k = _mm_sub_epi32(k, _mm_castps_si128(_mm_cmpge_ps(v, e1)));
    k = _mm_sub_epi32(k, _mm_and_si128(_mm_cmpgt_epi32(k, last), one));  // 255 itself: last bin
    return _mm_or_si128(_mm_and_si128(counted, k), _mm_andnot_si128(counted, none));
  };
  auto lc_bins_sse2 = [&](const Planes& pl) {
    for (std::size_t i = 0; i < pl.padded; i += 8) {
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.r + i));
      const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.g + i));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pl.b + i));
      _mm_store_si128(reinterpret_cast<__m128i*>(bins + i),
                      bin4(_mm_unpacklo_epi16(r, zero), _mm_unpacklo_epi16(g, zero),
                           _mm_unpacklo_epi16(b, zero)));
      _mm_store_si128(reinterpret_cast<__m128i*>(bins + i + 4),
                      bin4(_mm_unpackhi_epi16(r, zero), _mm_unpackhi_epi16(g, zero),
                           _mm_unpackhi_epi16(b, zero)));
    }
  };
  for_each_chunk(rows, [&](const Planes& pl) {
    if (use_avx2) {
      lc_bins_avx2(pl, bins);
    } else {
      lc_bins_sse2(pl);
    }
    std::int64_t* t = tables.data();
    std::size_t i = 0;
    for (; i + 4 <= pl.count; i += 4) {
      ++t[bins[i]];
      ++t[257 + bins[i + 1]];
      ++t[514 + bins[i + 2]];
      ++t[771 + bins[i + 3]];
    }
    for (; i < pl.count; ++i) ++t[bins[i]];
  });
  for (std::size_t k = 0; k < 256; ++k) {
    hist[k] += tables[k] + tables[257 + k] + tables[514 + k] + tables[771 + k];
  }
}

#endif

}  // namespace vireola::tone::detail
