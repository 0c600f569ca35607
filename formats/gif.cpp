#include "formats/gif.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace starsim::formats {

namespace {

// How long frame k (from 0) is shown, in hundredths of a second: the frames
// up to it end at (k + 1) * 100 / fps, rounded to the nearest hundredth.
// Worked in doubles, so no frame count can overflow an integer.
int FrameDelay(long long k, double fps) {
  const double perFrame = 100.0 / fps;
  const double end = std::floor(static_cast<double>(k + 1) * perFrame + 0.5);
  const double start = std::floor(static_cast<double>(k) * perFrame + 0.5);
  return static_cast<int>(std::clamp(end - start, 1.0, 65535.0));
}

void PutByte(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFFu)); }

void PutWord(std::string& out, unsigned value) {
  PutByte(out, value);
  PutByte(out, value >> 8);
}

// The table has 32 colours: 5 bits a pixel, the least code size a GIF's
// LZW coder starts from being 2.
constexpr int kBitsPerPixel = 5;
static_assert(1 << kBitsPerPixel == kGifColors);

// The LZW coder of one frame's pixels, with giflib's choices, so that the
// bytes are the ones its encoder writes: a clear code first; a new string
// for every code put out until code 4094 is given, then a clear code (in the
// old width) and the table afresh; the code width grows once the next code
// to give no longer fits. Codes go out least significant bit first, in
// sub-blocks of 255 bytes and a last shorter one, then an empty sub-block.
class LzwCoder {
 public:
  static constexpr int kClearCode = 1 << kBitsPerPixel;
  static constexpr int kEndCode = kClearCode + 1;
  static constexpr int kLastCode = 4095;  // codes are 12 bits at most

  explicit LzwCoder(std::string& out) : out_(out) { next_.assign(std::size_t{kLastCode + 1} << kBitsPerPixel, 0); }

  void Begin() {
    PutByte(out_, kBitsPerPixel);
    block_.clear();
    shifted_ = 0;
    shift_ = 0;
    current_ = -1;
    Reset();
    Put(kClearCode);
  }

  void Add(const std::uint8_t* pixels, std::size_t count) {
    std::size_t i = 0;
    if (current_ < 0 && count > 0) current_ = pixels[i++];
    for (; i < count; ++i) {
      const unsigned pixel = pixels[i];
      const std::size_t key = (static_cast<std::size_t>(current_) << kBitsPerPixel) | pixel;
      const std::uint16_t known = next_[key];
      if (known != 0) {
        current_ = known;
        continue;
      }
      Put(current_);
      current_ = static_cast<int>(pixel);
      if (nextCode_ >= kLastCode) {
        Put(kClearCode);
        Reset();
      } else {
        next_[key] = static_cast<std::uint16_t>(nextCode_++);
      }
    }
  }

  void End() {
    Put(current_);
    Put(kEndCode);
    if (shift_ > 0) PutData(static_cast<unsigned>(shifted_));
    FlushBlock();
    PutByte(out_, 0);  // the empty sub-block ends the data
  }

 private:
  void Reset() {
    // Code 0 is a pixel, never a string's code, so 0 marks "no string".
    std::fill(next_.begin(), next_.end(), std::uint16_t{0});
    nextCode_ = kEndCode + 1;
    bits_ = kBitsPerPixel + 1;
    limit_ = 1 << bits_;
  }

  void Put(int code) {
    shifted_ |= static_cast<std::uint64_t>(code) << shift_;
    shift_ += bits_;
    while (shift_ >= 8) {
      PutData(static_cast<unsigned>(shifted_ & 0xFFu));
      shifted_ >>= 8;
      shift_ -= 8;
    }
    if (nextCode_ >= limit_ && code <= kLastCode) limit_ = 1 << ++bits_;
  }

  void PutData(unsigned byte) {
    if (block_.size() == 255) FlushBlock();
    block_.push_back(static_cast<char>(byte & 0xFFu));
  }

  void FlushBlock() {
    if (block_.empty()) return;
    PutByte(out_, static_cast<unsigned>(block_.size()));
    out_ += block_;
    block_.clear();
  }

  std::string& out_;
  std::vector<std::uint16_t> next_;  // (string's code, pixel) -> the longer string's code
  std::string block_;
  std::uint64_t shifted_ = 0;
  int shift_ = 0;
  int current_ = -1;
  int nextCode_ = 0;
  int bits_ = 0;
  int limit_ = 0;
};

}  // namespace

platform::Color GifTableColor(int index) {
  if (index >= 0 && index < 16) return platform::PaletteColor(index);
  if (index == kGifBackgroundIndex) return platform::kDisplayBackground;
  return 0x000000u;
}

struct GifEncoder::State {
  State() : coder(bytes) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The colour's index, or -1 when the table does not hold it.
  int IndexOf(platform::Color color) {
    if (color == lastColor) return lastIndex;
    for (int index = 0; index <= kGifBackgroundIndex; ++index) {
      if (table[static_cast<std::size_t>(index)] == color) {
        lastColor = color;
        lastIndex = index;
        return index;
      }
    }
    return -1;
  }

  std::string bytes;  // encoded and not yet taken
  long long taken = 0;
  LzwCoder coder;
  int width = 0;
  int height = 0;
  double fps = 0;
  long long frames = 0;
  bool finished = false;
  std::vector<platform::Color> previous;                         // the picture as the frames so far leave it
  std::vector<std::uint8_t> indices;                             // the changed rectangle's pixels, row by row
  std::array<platform::Color, kGifBackgroundIndex + 1> table{};  // the colours a picture may hold
  platform::Color lastColor = platform::kDisplayBackground;
  int lastIndex = kGifBackgroundIndex;
};

GifEncoder::GifEncoder(int width, int height, double fps) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    throw std::invalid_argument("a GIF picture is 1 to 65535 pixels wide and high");
  }
  if (!(fps >= kLowestFps && fps <= kHighestFps)) {
    throw std::invalid_argument("a GIF frame rate is 0.01 to 50 frames per second");
  }
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.fps = fps;

  // GIF89a (frame delays need it); the screen with a global table of 32
  // colours, 8 bits of colour resolution, the background at index 16.
  s.bytes += "GIF89a";
  PutWord(s.bytes, static_cast<unsigned>(width));
  PutWord(s.bytes, static_cast<unsigned>(height));
  PutByte(s.bytes, 0x80u | (7u << 4) | (kBitsPerPixel - 1));
  PutByte(s.bytes, kGifBackgroundIndex);
  PutByte(s.bytes, 0);  // no aspect ratio
  for (int k = 0; k < kGifColors; ++k) {
    const platform::Color c = GifTableColor(k);
    if (k <= kGifBackgroundIndex) s.table[static_cast<std::size_t>(k)] = c;
    PutByte(s.bytes, c >> 16);
    PutByte(s.bytes, c >> 8);
    PutByte(s.bytes, c);
  }

  // Loop for ever: the application extension browsers and viewers read.
  s.bytes += "\x21\xFF\x0B";
  s.bytes += "NETSCAPE2.0";
  s.bytes += std::string("\x03\x01\x00\x00\x00", 5);
}

GifEncoder::GifEncoder(GifEncoder&&) noexcept = default;
GifEncoder& GifEncoder::operator=(GifEncoder&&) noexcept = default;
GifEncoder::~GifEncoder() = default;

long long GifEncoder::frames() const { return state_ ? state_->frames : 0; }
int GifEncoder::width() const { return state_ ? state_->width : 0; }
int GifEncoder::height() const { return state_ ? state_->height : 0; }
long long GifEncoder::size() const { return state_ ? state_->taken + static_cast<long long>(state_->bytes.size()) : 0; }

std::string GifEncoder::TakeBytes() {
  State& s = *state_;
  s.taken += static_cast<long long>(s.bytes.size());
  return std::exchange(s.bytes, std::string());
}

void GifEncoder::AddFrame(const std::vector<platform::Color>& pixels) {
  State& s = *state_;
  if (s.finished) throw std::invalid_argument("the animation has ended");
  const auto w = static_cast<std::size_t>(s.width);
  const auto h = static_cast<std::size_t>(s.height);
  if (pixels.size() != w * h) throw std::invalid_argument("the picture's size changed");

  // The rectangle [left, right) x [top, bottom) that differs from the
  // previous frame; all of it for the first.
  std::size_t top = 0, bottom = h, left = 0, right = w;
  if (!s.previous.empty()) {
    const auto rowDiffers = [&](std::size_t y) {
      return std::memcmp(&s.previous[y * w], &pixels[y * w], w * sizeof(platform::Color)) != 0;
    };
    while (top < h && !rowDiffers(top)) ++top;
    if (top == h) {
      // Nothing changed: one unchanged pixel keeps the frame and its time.
      top = 0;
      bottom = 1;
      right = 1;
    } else {
      while (!rowDiffers(bottom - 1)) --bottom;
      left = w;
      right = 0;
      for (std::size_t y = top; y < bottom; ++y) {
        const platform::Color* was = &s.previous[y * w];
        const platform::Color* now = &pixels[y * w];
        std::size_t l = 0;
        while (l < left && was[l] == now[l]) ++l;
        left = std::min(left, l);
        std::size_t r = w;
        while (r > right && was[r - 1] == now[r - 1]) --r;
        right = std::max(right, r);
      }
    }
  }

  // Inside the rectangle, a pixel that did not change is transparent and
  // shows the frame before: with one point per star per pass the rectangle
  // is soon most of the picture, and runs of one index cost LZW next to
  // nothing, where the unchanged trails would be encoded again every frame.
  // Every colour is looked up before anything is written, so a refused
  // picture leaves the animation as it was.
  const bool first = s.previous.empty();
  s.indices.resize((bottom - top) * (right - left));
  std::uint8_t* index = s.indices.data();
  for (std::size_t y = top; y < bottom; ++y) {
    const platform::Color* row = &pixels[y * w];
    const platform::Color* was = first ? nullptr : &s.previous[y * w];
    for (std::size_t x = left; x < right; ++x) {
      if (was != nullptr && was[x] == row[x]) {
        *index++ = kGifTransparentIndex;
        continue;
      }
      const int found = s.IndexOf(row[x]);
      if (found < 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(row[x] & 0xFFFFFFu));
        throw std::invalid_argument(std::string("the picture holds the colour #") + hex +
                                    ", which is not one of the display's colours");
      }
      *index++ = static_cast<std::uint8_t>(found);
    }
  }

  // The graphic control extension: laid over the frames before (disposal
  // 1), the delay, and the transparent index after the first frame.
  const int delay = FrameDelay(s.frames, s.fps);
  s.bytes += "\x21\xF9\x04";
  PutByte(s.bytes, (1u << 2) | (first ? 0u : 1u));
  PutWord(s.bytes, static_cast<unsigned>(delay));
  PutByte(s.bytes, first ? 0xFFu : static_cast<unsigned>(kGifTransparentIndex));
  PutByte(s.bytes, 0);
  // The image descriptor: the rectangle, no table of its own, not interlaced.
  PutByte(s.bytes, 0x2C);
  PutWord(s.bytes, static_cast<unsigned>(left));
  PutWord(s.bytes, static_cast<unsigned>(top));
  PutWord(s.bytes, static_cast<unsigned>(right - left));
  PutWord(s.bytes, static_cast<unsigned>(bottom - top));
  PutByte(s.bytes, 0);
  s.coder.Begin();
  s.coder.Add(s.indices.data(), s.indices.size());
  s.coder.End();

  if (first) {
    s.previous = pixels;
  } else {
    for (std::size_t y = top; y < bottom; ++y) {
      std::copy(&pixels[y * w + left], &pixels[y * w + right], &s.previous[y * w + left]);
    }
  }
  ++s.frames;
}

void GifEncoder::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  PutByte(s.bytes, 0x3B);
}

GifWriter::GifWriter(std::string path, int width, int height, double fps)
    : encoder_(std::make_unique<GifEncoder>(width, height, fps)) {
  file_ = std::make_unique<OutputFile>(std::move(path));
  file_->Write(encoder_->TakeBytes());
}

GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
GifWriter::~GifWriter() = default;

long long GifWriter::frames() const { return encoder_ ? encoder_->frames() : 0; }

void GifWriter::AddFrame(const std::vector<platform::Color>& pixels) {
  try {
    encoder_->AddFrame(pixels);
  } catch (const std::invalid_argument& refused) {
    throw Error("cannot write " + FileInMessage(file_->path(), FileUse::Write) + ": " + refused.what());
  }
  // A frame's bytes in one piece: each Write is a system call.
  file_->Write(encoder_->TakeBytes());
}

void GifWriter::Commit() {
  encoder_->Finish();
  file_->Write(encoder_->TakeBytes());
  file_->Commit();
}

}  // namespace starsim::formats
