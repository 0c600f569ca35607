#include "formats/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace starsim::formats {

namespace {

// Where giflib's output goes first: it hands over a few bytes at a time, and
// each OutputFile::Write is a system call, so a frame's bytes are gathered
// here and written in one piece.
struct Sink {
  std::string pending;
  bool outOfMemory = false;
};

// giflib is C: nothing may be thrown through it, so a failure is noted and
// reported as a short write.
int Collect(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  try {
    sink->pending.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return length;
  } catch (...) {
    sink->outOfMemory = true;
    return 0;
  }
}

// How long frame k (from 0) is shown, in hundredths of a second: the frames
// up to it end at (k + 1) * 100 / fps, rounded to the nearest hundredth.
// Worked in doubles, so no frame count can overflow an integer.
int FrameDelay(long long k, double fps) {
  const double perFrame = 100.0 / fps;
  const double end = std::floor(static_cast<double>(k + 1) * perFrame + 0.5);
  const double start = std::floor(static_cast<double>(k) * perFrame + 0.5);
  return static_cast<int>(std::clamp(end - start, 1.0, 65535.0));
}

}  // namespace

platform::Color GifTableColor(int index) {
  if (index >= 0 && index < 16) return platform::PaletteColor(index);
  if (index == kGifBackgroundIndex) return platform::kDisplayBackground;
  return 0x000000u;
}

struct GifWriter::State {
  explicit State(std::string path) : file(std::move(path)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
  }

  // Fails with the library's reason when a giflib call did.
  void Check(int status) {
    if (status != GIF_ERROR) return;
    if (sink.outOfMemory) throw std::bad_alloc();
    const char* reason = gif != nullptr ? GifErrorString(gif->Error) : nullptr;
    throw Error("cannot write " + FileInMessage(file.path(), FileUse::Write) +
                ": GIF encoder: " + (reason != nullptr ? reason : "failed"));
  }

  void Flush() {
    if (sink.pending.empty()) return;
    file.Write(sink.pending);
    sink.pending.clear();
  }

  GifPixelType IndexOf(platform::Color color) {
    if (color == lastColor) return lastIndex;
    for (int index = 0; index <= kGifBackgroundIndex; ++index) {
      if (table[static_cast<std::size_t>(index)] == color) {
        lastColor = color;
        lastIndex = static_cast<GifPixelType>(index);
        return lastIndex;
      }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(color & 0xFFFFFFu));
    throw Error("cannot write " + FileInMessage(file.path(), FileUse::Write) + ": the picture holds the colour #" +
                hex + ", which is not one of the display's colours");
  }

  OutputFile file;
  Sink sink;
  GifFileType* gif = nullptr;
  int width = 0;
  int height = 0;
  double fps = 0;
  long long frames = 0;
  std::vector<platform::Color> previous;  // the picture as the frames so far leave it
  std::vector<GifPixelType> line;
  std::array<platform::Color, kGifBackgroundIndex + 1> table{};  // the colours a picture may hold
  platform::Color lastColor = platform::kDisplayBackground;
  GifPixelType lastIndex = kGifBackgroundIndex;
};

GifWriter::GifWriter(std::string path, int width, int height, double fps) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    throw std::invalid_argument("a GIF picture is 1 to 65535 pixels wide and high");
  }
  if (!(fps >= kLowestFps && fps <= kHighestFps)) {
    throw std::invalid_argument("a GIF frame rate is 0.01 to 50 frames per second");
  }
  state_ = std::make_unique<State>(std::move(path));
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.fps = fps;
  s.line.resize(static_cast<std::size_t>(width));

  int error = 0;
  s.gif = EGifOpen(&s.sink, Collect, &error);
  if (s.gif == nullptr) {
    if (error == E_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    throw Error("cannot write " + FileInMessage(s.file.path(), FileUse::Write) +
                ": GIF encoder: " + GifErrorString(error));
  }
  EGifSetGifVersion(s.gif, true);  // frame delays need GIF89a

  std::array<GifColorType, kGifColors> colors{};
  for (int k = 0; k < kGifColors; ++k) {
    const platform::Color c = GifTableColor(k);
    if (k <= kGifBackgroundIndex) s.table[static_cast<std::size_t>(k)] = c;
    colors[static_cast<std::size_t>(k)] =
        GifColorType{static_cast<GifByteType>((c >> 16) & 0xFFu), static_cast<GifByteType>((c >> 8) & 0xFFu),
                     static_cast<GifByteType>(c & 0xFFu)};
  }
  ColorMapObject* map = GifMakeMapObject(kGifColors, colors.data());
  if (map == nullptr) throw std::bad_alloc();
  const int status = EGifPutScreenDesc(s.gif, width, height, 8, kGifBackgroundIndex, map);
  GifFreeMapObject(map);
  s.Check(status);

  // Loop for ever: the application extension browsers and viewers read.
  static constexpr GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoopForEver[] = {1, 0, 0};
  s.Check(EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE));
  s.Check(EGifPutExtensionBlock(s.gif, sizeof kApplication, kApplication));
  s.Check(EGifPutExtensionBlock(s.gif, sizeof kLoopForEver, kLoopForEver));
  s.Check(EGifPutExtensionTrailer(s.gif));
  s.Flush();
}

GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
GifWriter::~GifWriter() = default;

long long GifWriter::frames() const { return state_ ? state_->frames : 0; }

void GifWriter::AddFrame(const std::vector<platform::Color>& pixels) {
  State& s = *state_;
  const auto w = static_cast<std::size_t>(s.width);
  const auto h = static_cast<std::size_t>(s.height);
  if (pixels.size() != w * h)
    throw Error("cannot write " + FileInMessage(s.file.path(), FileUse::Write) + ": the picture's size changed");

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
  const bool first = s.previous.empty();
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // later frames are laid over this one
  control.UserInputFlag = false;
  control.DelayTime = FrameDelay(s.frames, s.fps);
  control.TransparentColor = first ? NO_TRANSPARENT_COLOR : kGifTransparentIndex;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  s.Check(EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  s.Check(EGifPutImageDesc(s.gif, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                           static_cast<int>(bottom - top), false, nullptr));
  for (std::size_t y = top; y < bottom; ++y) {
    const platform::Color* row = &pixels[y * w];
    const platform::Color* was = first ? nullptr : &s.previous[y * w];
    for (std::size_t x = left; x < right; ++x) {
      s.line[x - left] = was != nullptr && was[x] == row[x] ? kGifTransparentIndex : s.IndexOf(row[x]);
    }
    s.Check(EGifPutLine(s.gif, s.line.data(), static_cast<int>(right - left)));
  }
  s.Flush();

  if (s.previous.empty()) {
    s.previous = pixels;
  } else {
    for (std::size_t y = top; y < bottom; ++y) {
      std::copy(&pixels[y * w + left], &pixels[y * w + right], &s.previous[y * w + left]);
    }
  }
  ++s.frames;
}

void GifWriter::Commit() {
  State& s = *state_;
  GifFileType* gif = std::exchange(s.gif, nullptr);
  int error = 0;
  if (EGifCloseFile(gif, &error) == GIF_ERROR || s.sink.outOfMemory) {
    if (s.sink.outOfMemory) throw std::bad_alloc();
    throw Error("cannot write " + FileInMessage(s.file.path(), FileUse::Write) +
                ": GIF encoder: " + GifErrorString(error));
  }
  s.Flush();
  s.file.Commit();
}

}  // namespace starsim::formats
