// libFuzzer target: the TIFF reader and the analyses on whatever it returns. Any input either
// fails with TiffError (or a clear argument error of an analysis) or reads to its end. A header
// may ask for more memory than there is: that is std::bad_alloc, which the callers report like
// any other failure, so the allocator is told to fail instead of aborting.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "tone/local_contrast.h"
#include "tone/neutral_midtones.h"
#include "tone/tiff_reader.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vireola::tone;
  // One scratch file per fuzzing process, removed when it ends.
  static const struct Scratch {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vireola_fuzz_" + std::to_string(::getpid()) + ".tif");
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } scratch;
  const std::filesystem::path& path = scratch.path;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    Image img = _read_tiff_16bit(path);
    if (img.ndim() == 3 && img.channels() >= 3 && img.height() > 0 && img.width() > 0) {
      (void)local_contrast_points(img);
      (void)snap_neutral_midtones_P2(img);
    }
  } catch (const TiffError&) {
  } catch (const std::invalid_argument&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
