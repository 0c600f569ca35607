// Recording the run as an animated GIF, whoever shows it (the desktop's
// display, the page's): a frame of the display's run picture after every
// N-th pass of a run and after its last one, encoded as it comes (the
// runner's encoder, formats/gif.h). Recording with N from the start of a
// run gives the bytes of starsim-batch --gif --every N for the same run.
// A pass made while the run stands paused (a step) gives no frame: pausing
// pauses the recording. Taking a frame only reads the picture: a run
// computes the same bits with or without it. No toolkit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "platform/picture.h"

namespace starsim::recording {

// The choices the dialog offers: a frame every 1 to kMostEvery passes, at
// the encoder's frame rates.
inline constexpr long long kMostEvery = 1000000;
inline constexpr double kDefaultFps = 25;

struct Choice {
  long long every = 1;
  double fps = kDefaultFps;
};

// What the dialog suggests for a run going at `passesPerSecond` (the pace,
// or the rate measured where the run goes as fast as it can; 0 or less when
// unknown): the animation plays at the speed the run is watched, up to
// kDefaultFps frames a second, with a frame for every pass below that.
Choice SuggestedChoice(double passesPerSecond);

// The reason `every` and `fps` cannot be recorded with, or nothing.
std::optional<std::string> CheckChoice(long long every, double fps);

// One recording. `byteLimit` (0: none) bounds what it holds: once the
// encoded frames reach it, it takes no more and says so (the page keeps the
// whole animation in memory until it is downloaded).
class Recorder {
 public:
  Recorder(Choice choice, long long byteLimit = 0);
  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  ~Recorder();

  using PictureSource = std::function<platform::Picture()>;

  // After pass `pass` of a run (its pass count), the run standing paused or
  // not. Takes the picture when a frame is due. Throws std::invalid_argument
  // when the picture changed size since the first frame (a run on another
  // display) and std::bad_alloc.
  void AfterPass(long long pass, bool paused, const PictureSource& picture);
  // Where recording stops (the run stopped after pass `pass`, or Stop
  // recording during a run): the frame of that pass unless it has one, as
  // the runner's last frame. No pass yet (0): nothing.
  void LastPass(long long pass, const PictureSource& picture);

  // Ends the animation; nothing is taken afterwards.
  void Finish();
  // The bytes encoded since the last take.
  std::string TakeBytes();

  long long frames() const;
  long long bytes() const;  // encoded in all, taken or not
  bool full() const;        // the byte limit is reached
  bool finished() const;
  const Choice& choice() const { return choice_; }

 private:
  void Take(long long pass, const PictureSource& picture);

  Choice choice_;
  long long byteLimit_;
  std::unique_ptr<formats::GifEncoder> encoder_;  // from the first frame, in its size
  long long lastFramePass_ = -1;
  bool finished_ = false;
};

// The status the display shows while recording: "● REC 12 frames".
std::string StatusText(const Recorder& recorder);

}  // namespace starsim::recording
