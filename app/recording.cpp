/*
 * Implements the GIF recorder and the choice of frame spacing and rate it is built with. A
 * Recorder makes its encoder only at the first frame, in that picture's size, and every frame then
 * goes through Take: AfterPass calls it on each N-th pass made while the run is not paused, and
 * LastPass on the final pass. Take skips a pass that already has a frame, and takes nothing once
 * the recorder is finished or full. Callers drain the encoded bytes with TakeBytes as frames come
 * and again after Finish.
 */
#include "app/recording.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/pace.h"

namespace starsim::recording {

Choice SuggestedChoice(double passesPerSecond) {
  Choice choice;
  // Written as !(x > 0) so that NaN, like zero, negative or infinite rates, counts as unknown: the
  // default 25 fps with a frame every 10 passes.
  if (!(passesPerSecond > 0) || !std::isfinite(passesPerSecond)) {
    choice.every = 10;
    return choice;
  }
  // At most 25 passes a second, every pass is a frame and the animation plays at the pace, rounded
  // to hundredths: 3.456 gives 3.46 fps, never below the encoder's lowest.
  if (passesPerSecond <= kDefaultFps) {
    choice.every = 1;
    choice.fps = std::max(formats::GifEncoder::kLowestFps, std::round(passesPerSecond * 100) / 100);
    return choice;
  }
  // Faster runs keep 25 fps and space the frames: 1000 passes a second gives a frame every 40. The
  // cap is tested on the double before the cast, so a huge rate cannot overflow.
  const double every = std::round(passesPerSecond / kDefaultFps);
  choice.every = every >= static_cast<double>(kMostEvery) ? kMostEvery : static_cast<long long>(every);
  return choice;
}

std::optional<std::string> CheckChoice(long long every, double fps) {
  if (every < 1 || every > kMostEvery) return "A frame is taken every 1 to 1,000,000 passes.";
  // The negated test refuses a NaN frame rate too.
  if (!(fps >= formats::GifEncoder::kLowestFps && fps <= formats::GifEncoder::kHighestFps)) {
    return "The frame rate is 0.01 to 50 frames per second.";
  }
  return std::nullopt;
}

Recorder::Recorder(Choice choice, long long byteLimit) : choice_(choice), byteLimit_(byteLimit) {
  if (const auto why = CheckChoice(choice.every, choice.fps)) throw std::invalid_argument(*why);
}

Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

void Recorder::Take(long long pass, const PictureSource& picture) {
  // LastPass on a pass that AfterPass already framed adds no second frame.
  if (finished_ || full() || pass == lastFramePass_) return;
  const platform::Picture shown = picture();
  if (!encoder_) encoder_ = std::make_unique<formats::GifEncoder>(shown.width, shown.height, choice_.fps);
  if (shown.width != encoder_->width() || shown.height != encoder_->height()) {
    throw std::invalid_argument("the display's size changed: an animation keeps the size of its first frame");
  }
  encoder_->AddFrame(shown.pixels);
  lastFramePass_ = pass;
}

void Recorder::AfterPass(long long pass, bool paused, const PictureSource& picture) {
  // A frame every 10 passes takes passes 10, 20, 30 and so on; pass 0 never gives one.
  if (paused || pass < 1 || pass % choice_.every != 0) return;
  Take(pass, picture);
}

void Recorder::LastPass(long long pass, const PictureSource& picture) {
  if (pass < 1) return;
  Take(pass, picture);
}

void Recorder::Finish() {
  if (finished_) return;
  finished_ = true;
  // A second Finish does nothing. With no frame taken there is no encoder, so TakeBytes gives an
  // empty string.
  if (encoder_) encoder_->Finish();
}

std::string Recorder::TakeBytes() { return encoder_ ? encoder_->TakeBytes() : std::string(); }

long long Recorder::frames() const { return encoder_ ? encoder_->frames() : 0; }
long long Recorder::bytes() const { return encoder_ ? encoder_->size() : 0; }
// A limit of 0 means no bound.
bool Recorder::full() const { return byteLimit_ > 0 && bytes() >= byteLimit_; }
bool Recorder::finished() const { return finished_; }

std::string StatusText(const Recorder& recorder) {
  const long long frames = recorder.frames();
  return "\u25CF REC " + platform::GroupedCount(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace starsim::recording
