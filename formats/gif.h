// Animated GIF pictures of the display, written frame by frame: what
// starsim-batch --gif writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "platform/runtime.h"

namespace starsim::formats {

// The GIF's colour table: the 16 palette colours at indices 0 to 15, the
// display's background at 16, black filling 17 to 31 (a GIF table holds a
// power of two). Every colour the display shows is in it, so every frame is
// the picture exactly, with no dithering or quantising. Index 31 is the
// transparent index of the frames after the first.
inline constexpr int kGifColors = 32;
inline constexpr int kGifBackgroundIndex = 16;
inline constexpr int kGifTransparentIndex = 31;
platform::Color GifTableColor(int index);

// An animation of a width x height picture encoded in memory, with no file:
// the header when constructed, each frame when added, the trailer at
// Finish. The bytes gather until taken, so a writer can hand them to a file
// frame by frame and the page can keep them. It keeps the previous frame and
// one line of codes, so apart from the untaken bytes its memory does not
// grow with the number of frames. Its own LZW coder writes exactly the
// bytes giflib's encoder writes for the same frames, and needs no library,
// so the desktop, the runner and the page share it.
//
// The first frame covers the picture; every later frame covers only the
// rectangle in which the picture changed since the frame before (a 1 x 1
// frame when nothing changed) and is laid over the frames before it, with
// the pixels in it that did not change left transparent. Frame k
// (from 0) is shown until (k + 1) * 100 / fps hundredths of a second after
// the start, rounded to the nearest hundredth, so the frame rate holds on
// average also where 100 / fps is not whole. The animation loops for ever.
class GifEncoder {
 public:
  // The lowest and highest frame rates: a frame stays at most 100 s, and at
  // least 2/100 s, which is the shortest delay viewers honour.
  static constexpr double kLowestFps = 0.01;
  static constexpr double kHighestFps = 50.0;

  // Throws std::invalid_argument for a size outside 1..65535 or a rate
  // outside kLowestFps..kHighestFps.
  GifEncoder(int width, int height, double fps);
  GifEncoder(GifEncoder&&) noexcept;
  GifEncoder& operator=(GifEncoder&&) noexcept;
  ~GifEncoder();

  // Adds the picture (0x00RRGGBB, row by row, width * height of them) as the
  // next frame. Throws std::invalid_argument, with the reason and nothing
  // added, when the picture has another size or a colour that is not in
  // the table.
  void AddFrame(const std::vector<platform::Color>& pixels);

  // Ends the animation: the trailer. Nothing may be added afterwards.
  void Finish();

  // The bytes encoded since the last take (all of them the first time).
  std::string TakeBytes();
  // How many bytes have been encoded in all, taken or not.
  long long size() const;

  long long frames() const;
  int width() const;
  int height() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An animation written as a stream through OutputFile: a GifEncoder whose
// bytes go to the file as each frame is added.
class GifWriter {
 public:
  static constexpr double kLowestFps = GifEncoder::kLowestFps;
  static constexpr double kHighestFps = GifEncoder::kHighestFps;

  // Throws Error when the file cannot be opened or written, and
  // std::invalid_argument for a size outside 1..65535 or a rate outside
  // kLowestFps..kHighestFps.
  GifWriter(std::string path, int width, int height, double fps);
  GifWriter(GifWriter&&) noexcept;
  GifWriter& operator=(GifWriter&&) noexcept;
  ~GifWriter();

  // Adds the picture as the next frame. Throws formats::Error when writing
  // fails or the picture has another size or a colour that is not in the
  // table; after a throw the animation cannot go on, and destroying it
  // removes what was written.
  void AddFrame(const std::vector<platform::Color>& pixels);

  // Ends the animation and finishes the file. Throws Error.
  void Commit();

  long long frames() const;

 private:
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<GifEncoder> encoder_;
};

}  // namespace starsim::formats
