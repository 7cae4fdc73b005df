/*
 * Opens, describes, builds and applies ICC profiles held as byte vectors, keeping a LittleCMS
 * handle only for the length of a call. The conversion first compares the embedded description
 * with the working space's name, then transforms the pixels in place, row by row, and last
 * replaces the profile bytes. A profile that cannot be opened gives an empty result or false, with
 * the image untouched.
 */
#include "sim/io/color_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>

namespace vireola::sim {
namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile open_profile(const std::vector<std::uint8_t>& icc) {
  if (icc.empty()) return Profile(nullptr);
  return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

Profile make_working() {
  Profile p(cmsCreate_sRGBProfile());
  if (!p) return p;
  // The built-in sRGB profile's own description is replaced by WORKING_RGB_NAME, because
  // convert_to_working_rgb knows the working space by that text alone; an image it has tagged is
  // then not converted again.
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", WORKING_RGB_NAME);
  cmsWriteTag(p.get(), cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  return p;
}

}  // namespace

std::optional<std::string> profile_description(const std::vector<std::uint8_t>& icc) {
  Profile p = open_profile(icc);
  if (!p) return std::nullopt;
  // The length counts the terminating zero, so 1 means an empty description.
  cmsUInt32Number n = cmsGetProfileInfoASCII(p.get(), cmsInfoDescription, "en", "US", nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::string text(n, '\0');
  cmsGetProfileInfoASCII(p.get(), cmsInfoDescription, "en", "US", text.data(), n);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

std::vector<std::uint8_t> working_rgb_profile() {
  Profile p = make_working();
  cmsUInt32Number n = 0;
  if (!p || !cmsSaveProfileToMem(p.get(), nullptr, &n)) return {};
  std::vector<std::uint8_t> bytes(n);
  if (!cmsSaveProfileToMem(p.get(), bytes.data(), &n)) return {};
  return bytes;
}

bool convert_to_working_rgb(ImageData& image) {
  if (image.mode != ColorMode::RGB || image.icc_profile.empty()) return false;
  if (profile_description(image.icc_profile) == std::string(WORKING_RGB_NAME)) return false;
  Profile from = open_profile(image.icc_profile);
  if (!from || cmsGetColorSpace(from.get()) != cmsSigRgbData) return false;
  Profile to = make_working();
  if (!to) return false;
  cmsHTRANSFORM t =
      cmsCreateTransform(from.get(), TYPE_RGB_16, to.get(), TYPE_RGB_16,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (!t) return false;
  auto& px = image.pixels;
  std::vector<std::uint16_t> converted(std::size_t(px.width) * 3);
  for (int y = 0; y < px.height; ++y) {
    std::uint16_t* row = px.samples.data() + std::size_t(y) * std::size_t(px.width) * 3;
    cmsDoTransform(t, row, converted.data(), cmsUInt32Number(px.width));
    std::copy(converted.begin(), converted.end(), row);
  }
  cmsDeleteTransform(t);
  if (image.bits == 8) {
    // Brings 8-bit images back to multiples of 257, rounding to the nearest: 1000 gives 1128 / 257
    // = 4, stored as 1028.
    for (auto& v : px.samples) v = std::uint16_t((v + 128) / 257 * 257);
  }
  image.icc_profile = working_rgb_profile();
  return true;
}

}  // namespace vireola::sim
