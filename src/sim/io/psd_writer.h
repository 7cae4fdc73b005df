#pragma once
// Writing the simulated editor's Photoshop documents as Adobe's "Photoshop File Formats
// Specification" lays a file out: the file header, an empty colour mode data section, the image
// resources (the resolution and, when the document embeds one, its ICC profile), the layer and
// mask information, and the merged image data, one channel after the other. Pixel data is
// stored raw (compression 0), so a file's size is known before a pixel is written.
//
// The layers go bottom first, each with its name (a Pascal name and the Unicode name block
// 'luni'), id ('lyid'), visibility, opacity, blend mode, colour label ('lclr') and layer mask
// (channel -2, its bounds the smallest rectangle outside which it holds one default colour,
// black or white). Adjustment layers carry the blocks Photoshop writes for them ('curv', 'levl',
// 'hue2', 'mixr', 'expA', 'nvrt') and empty colour and transparency channels; pixel layers
// cover the document, with a transparency channel (-1) unless they are the Background. In a
// 16-bit document the layers are stored in the 'Lr16' block, the plain layer info left empty,
// as Photoshop does. The editor has no clipping masks: every layer is written as a base layer.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "sim/model/layer.h"

namespace vireola::sim {

// The limits of the two formats: PSD at most 30,000 pixels a side and 2 GB, PSB (the large
// document format) at most 300,000 pixels a side.
inline constexpr int PSD_MAX_SIDE = 30000;
inline constexpr std::uint64_t PSD_MAX_BYTES = 2147483648ull;  // 2 GB
inline constexpr int PSB_MAX_SIDE = 300000;

struct PsdImage {
  int width = 0;
  int height = 0;
  int bits = 8;              // 8 or 16 bits per channel
  int channels = 3;          // 3: RGB, 1: greyscale (a layer's first colour channel is stored)
  double resolution = 72.0;  // pixels per inch
  // The merged image: interleaved samples in 16-bit levels (0..65535) whatever `bits`, row by
  // row, top first.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> icc_profile;  // empty: none embedded
  // Bottom first; their pixels, coverage and masks the document's size. Empty: the merged
  // image alone, which Photoshop opens as one background layer.
  std::vector<Layer> layers;
};

// The size the file will have, in bytes (the merged samples need not be there yet).
std::uint64_t psd_file_size(const PsdImage& image, bool large_document);

// Writes `image` to `file` as PSD (or, `large_document`, PSB). The file appears only once it is
// complete, so a failed or killed save leaves an existing file untouched and any name the
// folder takes can be saved: it is written into an unnamed file in the target's folder (which
// a killed process leaves nothing of), named when complete and renamed into place. Where the
// file system has no unnamed files, a named temporary file stands in; its name carries the
// writer's process id, and every save into a folder first removes those of writers no longer
// running. Throws std::invalid_argument for an image the format cannot hold (a side over the
// limit, a PSD over 2 GB, a depth or channel count it does not take, samples or layer pixels
// that do not match the size, a curve of more than MAX_CURVE_POINTS points) and
// std::runtime_error when the file cannot be written.
void write_psd(const std::filesystem::path& file, const PsdImage& image,
               bool large_document = false);

// For the tests of both ways: false makes write_psd take the named temporary file wherever it
// could write an unnamed one; and whether this thread's last successful write_psd wrote into an
// unnamed file.
void allow_unnamed_temporary_files(bool allowed);
bool last_psd_save_was_unnamed();

}  // namespace vireola::sim
