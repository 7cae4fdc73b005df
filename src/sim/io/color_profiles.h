#pragma once
// Colour profiles of the simulated editor, through LittleCMS: the description Photoshop shows
// for an embedded profile, its working RGB space, and the conversion its colour settings make
// on opening when they are set to convert to the working space.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/document.h"

namespace vireola::sim {

// The name of the working RGB space, as Photoshop's default colour settings have it.
inline constexpr const char* WORKING_RGB_NAME = "sRGB IEC61966-2.1";

// The profile's description tag; none when the bytes are no readable profile or it has no
// description.
std::optional<std::string> profile_description(const std::vector<std::uint8_t>& icc);

// The working RGB space as an ICC profile (sRGB, described by WORKING_RGB_NAME).
std::vector<std::uint8_t> working_rgb_profile();

// Converts an RGB image tagged with a profile other than the working space into the working
// space (relative colorimetric with black point compensation, Photoshop's default) and tags
// it with the working profile. Untagged images, images already in the working space, non-RGB
// images and profiles LittleCMS cannot use are left as they are; returns whether it converted.
bool convert_to_working_rgb(ImageData& image);

}  // namespace vireola::sim
