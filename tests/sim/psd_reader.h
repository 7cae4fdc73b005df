#pragma once
// A minimal reader of Photoshop documents for the tests, written from Adobe's description of
// the format and sharing no code with the editor's writer: the header, the image resources and
// the merged image data (raw).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireola::sim::testing {

// What a minimal reader finds in a Photoshop document.
struct ReadPsd {
  int version = 0;
  int channels = 0;
  int height = 0;
  int width = 0;
  int depth = 0;
  int mode = 0;
  std::map<int, std::vector<std::uint8_t>> resources;
  int compression = -1;
  std::vector<std::vector<std::uint16_t>> planes;  // per channel, row by row
  std::size_t size = 0;
};

inline ReadPsd read_psd(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = 0;
  auto need = [&](std::size_t n) {
    if (at + n > b.size()) throw std::runtime_error("truncated");
  };
  auto be = [&](int n) {
    need(std::size_t(n));
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at++];
    return v;
  };
  ReadPsd r;
  r.size = b.size();
  need(4);
  if (std::string(b.begin(), b.begin() + 4) != "8BPS") throw std::runtime_error("signature");
  at = 4;
  r.version = int(be(2));
  for (int i = 0; i < 6; ++i) {
    if (be(1) != 0) throw std::runtime_error("reserved bytes");
  }
  r.channels = int(be(2));
  r.height = int(be(4));
  r.width = int(be(4));
  r.depth = int(be(2));
  r.mode = int(be(2));
  at += std::size_t(be(4));  // colour mode data
  const std::size_t resources_end = std::size_t(be(4)) + at;
  while (at < resources_end) {
    need(4);
    if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) != "8BIM") {
      throw std::runtime_error("resource signature");
    }
    at += 4;
    const int id = int(be(2));
    const std::size_t name = std::size_t(be(1));
    at += name + ((name + 1) & 1);  // Pascal string padded to even
    const std::size_t length = std::size_t(be(4));
    need(length);
    r.resources[id].assign(b.begin() + long(at), b.begin() + long(at + length));
    at += length + (length & 1);
  }
  at = resources_end;
  at += std::size_t(be(r.version == 2 ? 8 : 4));  // layer and mask information
  r.compression = int(be(2));
  if (r.compression != 0) throw std::runtime_error("only raw data is read here");
  const int bytes = r.depth / 8;
  for (int c = 0; c < r.channels; ++c) {
    std::vector<std::uint16_t> plane;
    for (int i = 0; i < r.width * r.height; ++i) plane.push_back(std::uint16_t(be(bytes)));
    r.planes.push_back(std::move(plane));
  }
  if (at != b.size()) throw std::runtime_error("bytes after the image data");
  return r;
}

}  // namespace vireola::sim::testing
