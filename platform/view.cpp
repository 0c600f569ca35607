/*
 * Holds the arithmetic that maps the run's picture into a window, and the device-pixel images that
 * show it. View keeps the area size, window size, scale and centre. Factor (Fit × scale) converts
 * picture pixels to window pixels. Every mutator ends in Clamp or Reset, so at scale 1 the view is
 * always the picture centred. ViewImage::Map caches that mapping in device pixels; FillFromPicture
 * and Plot read the cache, so Map must run first after any change to the view. ViewImages chooses
 * between two kept whole-view images, keyed by Size, and one zoomed image.
 */
#include "platform/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::view {

namespace {

// If least exceeds greatest, the result is greatest, because min is applied last.
double Within(double value, double least, double greatest) { return std::min(std::max(value, least), greatest); }

// Device pixels of a window side: at least 1, and a bounded count for any
// size and ratio (a window is never near this).
int DevicePixels(double logical, double ratio) {
  // 32768 per side keeps the int conversion, and width × height later, well inside range.
  constexpr double kMost = 1 << 15;
  const double pixels = std::round(logical * ratio);
  // The negated test catches NaN as well as small sizes: logical 0.3 at ratio 1 rounds to 0 and
  // gives 1.
  if (!(pixels >= 1.0)) return 1;
  return static_cast<int>(std::min(pixels, kMost));
}

}  // namespace

void View::SetArea(int width, int height) {
  const int w = std::max(width, 1);
  const int h = std::max(height, 1);
  // An unchanged size keeps the zoom; a new size resets, since the old centre may lie off the new
  // area.
  if (w == areaWidth_ && h == areaHeight_) return;
  areaWidth_ = w;
  areaHeight_ = h;
  Reset();
}

void View::SetWindow(double width, double height) {
  // NaN fails the comparison and becomes 1 as well.
  windowWidth_ = width >= 1.0 ? width : 1.0;
  windowHeight_ = height >= 1.0 ? height : 1.0;
  Clamp();
}

// The smaller ratio makes the picture fit both ways: area 800×600 in a 400×400 window gives
// min(0.5, 0.667) = 0.5.
double View::Fit() const { return std::min(windowWidth_ / areaWidth_, windowHeight_ / areaHeight_); }

bool View::AtPicture() const {
  // Exact equality holds because Reset and Clamp assign exactly these halves.
  return scale_ == 1.0 && centre_.x == areaWidth_ / 2.0 && centre_.y == areaHeight_ / 2.0;
}

Point View::ToWindow(Point picture) const {
  const double k = Factor();
  // With fit 0.5, scale 1, centre (400, 300) and a 400×400 window, picture (0, 0) maps to (0, 50).
  return {(picture.x - centre_.x) * k + windowWidth_ / 2.0, (picture.y - centre_.y) * k + windowHeight_ / 2.0};
}

// This is the inverse of ToWindow. k is never 0, since both sizes are at least 1 and the scale is
// at least 1.
Point View::ToPicture(Point window) const {
  const double k = Factor();
  return {(window.x - windowWidth_ / 2.0) / k + centre_.x, (window.y - windowHeight_ / 2.0) / k + centre_.y};
}

void View::ZoomAt(Point window, double factor) {
  // Non-positive, NaN or infinite inputs are dropped, so nothing non-finite reaches scale_ or
  // centre_.
  if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(window.x) || !std::isfinite(window.y)) return;
  const Point fixed = ToPicture(window);
  scale_ = Within(scale_ * factor, kLeastScale, kGreatestScale);
  // At scale 1, Clamp would force the centre anyway, so the fixed point is not kept.
  if (scale_ == kLeastScale) {
    Reset();
    return;
  }
  // The picture point under `window` stays under it.
  const double k = Factor();
  // Solves ToWindow(fixed) = window with the new k. At fit 1 in a 400-wide window, doubling at x =
  // 300 from centre 200 gives centre 300 − 100/2 = 250, and (300 − 250)·2 + 200 = 300.
  centre_ = {fixed.x - (window.x - windowWidth_ / 2.0) / k, fixed.y - (window.y - windowHeight_ / 2.0) / k};
  Clamp();
}

void View::PanBy(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const double k = Factor();
  // Dragging right by dx moves the centre left by dx/k picture pixels, so the contents follow the
  // pointer.
  centre_ = {centre_.x - dx / k, centre_.y - dy / k};
  Clamp();
}

void View::CentreOn(Point picture) {
  if (!std::isfinite(picture.x) || !std::isfinite(picture.y)) return;
  centre_ = picture;
  Clamp();
}

void View::Reset() {
  scale_ = 1.0;
  centre_ = {areaWidth_ / 2.0, areaHeight_ / 2.0};
}

// The centre stays on the picture, so some of it is always in view; at
// scale 1 the picture is shown whole and centred.
void View::Clamp() {
  if (scale_ == 1.0) {
    centre_ = {areaWidth_ / 2.0, areaHeight_ / 2.0};
    return;
  }
  // Both bounds are inclusive: the centre may sit on the picture's far edge.
  centre_ = {Within(centre_.x, 0.0, areaWidth_), Within(centre_.y, 0.0, areaHeight_)};
}

Point StarInPicture(double starX, double starY, double centralX, double centralY, double pictureWidth,
                    double pictureHeight) {
  // Star y grows upward and picture y downward. With central (0, 0) and an 800×600 picture, star
  // (10, 20) lands at (410, 280).
  return {(starX - centralX) + pictureWidth / 2.0, (pictureHeight / 2.0 - starY) + centralY};
}

std::optional<int> NearestStar(const double* xs, const double* ys, const double* masses, int last, Point picture,
                               double radius, double pictureWidth, double pictureHeight) {
  std::optional<int> nearest;
  // Squared distances avoid a square root. Any star within the reach can win, including one
  // exactly on its edge.
  const double reach = std::max(radius, 1.5);
  double best = reach * reach;
  for (int i = 0; i <= last; ++i) {
    // The negated test also skips NaN masses.
    if (!(masses[i] > 0.0)) continue;
    const Point at = StarInPicture(xs[i], ys[i], xs[0], ys[0], pictureWidth, pictureHeight);
    const double dx = at.x - picture.x;
    const double dy = at.y - picture.y;
    const double squared = dx * dx + dy * dy;
    // With `<=`, a later slot at an equal distance replaces an earlier one.
    if (squared <= best) {
      best = squared;
      nearest = i;
    }
  }
  return nearest;
}

void ViewImage::Map(const View& view) {
  width_ = DevicePixels(view.WindowWidth(), deviceRatio_);
  height_ = DevicePixels(view.WindowHeight(), deviceRatio_);
  // factor_ is in device pixels per picture pixel. The half sizes come from the rounded device
  // size, so the image's centre shows centreX_ and centreY_.
  factor_ = view.Factor() * deviceRatio_;
  centreX_ = view.Centre().x;
  centreY_ = view.Centre().y;
  halfWidth_ = width_ / 2.0;
  halfHeight_ = height_ / 2.0;
  areaWidth_ = view.AreaWidth();
  areaHeight_ = view.AreaHeight();
}

void ViewImage::Render(const View& view, double deviceRatio, const std::uint32_t* picture, int pictureWidth,
                       int pictureHeight, std::uint32_t outside) {
  deviceRatio_ = deviceRatio > 0.0 && std::isfinite(deviceRatio) ? deviceRatio : 1.0;
  Map(view);
  // Sizes the buffer to the current device size; FillFromPicture then writes every pixel.
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), outside);
  FillFromPicture(0, 0, width_, height_, picture, pictureWidth, pictureHeight, outside);
}

// Each device pixel takes the picture pixel under its centre.
void ViewImage::FillFromPicture(int left, int top, int right, int bottom, const std::uint32_t* picture,
                                int pictureWidth, int pictureHeight, std::uint32_t outside) {
  // Picture pixels outside both the picture and the area show as `outside`.
  const int shownWidth = std::min(pictureWidth, areaWidth_);
  const int shownHeight = std::min(pictureHeight, areaHeight_);
  std::vector<int> columns(static_cast<std::size_t>(std::max(right - left, 0)));
  for (int x = left; x < right; ++x) {
    // Samples at the device pixel's centre. floor, unlike truncation, sends −0.5 to −1, which the
    // range test rejects. At factor 2, halfWidth 200 and centreX 100, x = 0 gives 0.25, so column
    // 0.
    const double px = std::floor((x + 0.5 - halfWidth_) / factor_ + centreX_);
    columns[static_cast<std::size_t>(x - left)] = px >= 0.0 && px < shownWidth ? static_cast<int>(px) : -1;
  }
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    const double py = std::floor((y + 0.5 - halfHeight_) / factor_ + centreY_);
    // The negated test also rejects NaN.
    if (!(py >= 0.0 && py < shownHeight)) {
      std::fill(row + left, row + right, outside);
      continue;
    }
    const std::uint32_t* source =
        picture + static_cast<std::size_t>(static_cast<int>(py)) * static_cast<std::size_t>(pictureWidth);
    for (int x = left; x < right; ++x) {
      const int column = columns[static_cast<std::size_t>(x - left)];
      row[x] = column >= 0 ? source[column] : outside;
    }
  }
}

void ViewImage::Follow(View& view, Point centre, const std::uint32_t* picture, int pictureWidth, int pictureHeight,
                       std::uint32_t outside) {
  const Point before = view.Centre();
  view.CentreOn(centre);
  // A move by whole device pixels keeps every point drawn so far where it
  // belongs: the contents shift, and only the uncovered strips are drawn
  // from the picture.
  const double wantedX = (before.x - view.Centre().x) * factor_;
  const double wantedY = (before.y - view.Centre().y) * factor_;
  // Moves as large as the image, and NaN, are fully redrawn; this also keeps lround in range.
  const double limit = std::max(width_, height_);
  // An empty buffer means nothing has been rendered yet.
  if (!(std::fabs(wantedX) < limit && std::fabs(wantedY) < limit) || pixels_.empty()) {
    Render(view, deviceRatio_, picture, pictureWidth, pictureHeight, outside);
    return;
  }
  const int sx = static_cast<int>(std::lround(wantedX));
  const int sy = static_cast<int>(std::lround(wantedY));
  if (std::abs(sx) >= width_ || std::abs(sy) >= height_) {
    Render(view, deviceRatio_, picture, pictureWidth, pictureHeight, outside);
    return;
  }
  // The centre is moved by the rounded shift, so the drawn pixels stay exact. At factor 4, a
  // wanted shift of 10.3 becomes 10, a move of 2.5 picture pixels.
  view.CentreOn({before.x - sx / factor_, before.y - sy / factor_});
  const Point now = view.Centre();
  if (now.x != before.x - sx / factor_ || now.y != before.y - sy / factor_) {
    // Held at the picture's edge by less than a device pixel.
    Render(view, deviceRatio_, picture, pictureWidth, pictureHeight, outside);
    return;
  }
  // Nothing is copied; Map still brings the cache up to date with the view.
  if (sx == 0 && sy == 0) {
    Map(view);
    return;
  }
  // Contents move by (sx, sy): row y takes the old row y - sy, column x the
  // old column x - sx.
  const auto w = static_cast<std::size_t>(width_);
  // The rectangle that keeps old pixels: sx = 3 in a 100-wide image keeps columns 3 to 99, and sx
  // = −3 keeps 0 to 96.
  const int keepLeft = std::max(0, sx), keepRight = std::min(width_, width_ + sx);
  const int keepTop = std::max(0, sy), keepBottom = std::min(height_, height_ + sy);
  const auto span = static_cast<std::size_t>(keepRight - keepLeft) * sizeof(std::uint32_t);
  // With sy > 0 each destination row lies below its source, so rows go bottom-up to read each
  // source before it is overwritten; memmove handles overlap within a row.
  if (sy > 0) {
    for (int y = keepBottom - 1; y >= keepTop; --y) {
      std::memmove(&pixels_[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(keepLeft)],
                   &pixels_[static_cast<std::size_t>(y - sy) * w + static_cast<std::size_t>(keepLeft - sx)], span);
    }
  } else {
    for (int y = keepTop; y < keepBottom; ++y) {
      std::memmove(&pixels_[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(keepLeft)],
                   &pixels_[static_cast<std::size_t>(y - sy) * w + static_cast<std::size_t>(keepLeft - sx)], span);
    }
  }
  // Map runs before the fills because they read the new centre.
  Map(view);
  // Top and bottom strips span the full width; the two calls after them fill the sides of the kept
  // rows, so together they cover everything outside the kept rectangle.
  FillFromPicture(0, 0, width_, keepTop, picture, pictureWidth, pictureHeight, outside);
  FillFromPicture(0, keepBottom, width_, height_, picture, pictureWidth, pictureHeight, outside);
  FillFromPicture(0, keepTop, keepLeft, keepBottom, picture, pictureWidth, pictureHeight, outside);
  FillFromPicture(keepRight, keepTop, width_, keepBottom, picture, pictureWidth, pictureHeight, outside);
}

void ViewImage::Release() {
  // Swapping with an empty vector frees the capacity, so Bytes drops to 0, which clear would not
  // do.
  std::vector<std::uint32_t>().swap(pixels_);
  width_ = height_ = 0;
}

void ViewImages::Show(const View& view, double deviceRatio, bool plain, const std::uint32_t* picture, int pictureWidth,
                      int pictureHeight, std::uint32_t outside) {
  const Size wanted{view.WindowWidth(), view.WindowHeight(), deviceRatio, view.AreaWidth(), view.AreaHeight()};
  shownWhole_ = -1;
  // Plain: the page shows the picture itself. Otherwise the zoomed image is drawn anew, while any
  // kept whole images stay as they are.
  if (plain || !view.AtPicture()) {
    zoomed_ = !plain;
    if (zoomed_) {
      // A new zoom or pan starts from the picture; the whole view, where
      // kept, stays as it was shown and goes on taking every point.
      zoomedImage_.Render(view, deviceRatio, picture, pictureWidth, pictureHeight, outside);
    } else {
      zoomedImage_.Release();
    }
    // Kept whole images still count, so plots keep reaching them while they are hidden.
    holds_ = zoomed_ || wholes_[0].kept || wholes_[1].kept;
    return;
  }
  zoomed_ = false;
  zoomedImage_.Release();
  int chosen = -1;
  for (std::size_t k = 0; k < wholes_.size(); ++k) {
    if (wholes_[k].kept && wholes_[k].size == wanted) chosen = static_cast<int>(k);
  }
  if (chosen < 0) {
    // Drawn from the picture, in place of the one shown longest ago.
    chosen = wholes_[0].shownAt <= wholes_[1].shownAt ? 0 : 1;
    Whole& whole = wholes_[static_cast<std::size_t>(chosen)];
    whole.image.Render(view, deviceRatio, picture, pictureWidth, pictureHeight, outside);
    whole.size = wanted;
    whole.kept = true;
  }
  // shows_ only grows, so shownAt orders the two images by their last showing.
  wholes_[static_cast<std::size_t>(chosen)].shownAt = ++shows_;
  shownWhole_ = chosen;
  holds_ = true;
}

void ViewImages::Forget() {
  for (Whole& whole : wholes_) {
    whole.image.Release();
    whole.kept = false;
    // Zeroing shownAt makes the next replacement start from slot 0 again.
    whole.shownAt = 0;
  }
  shownWhole_ = -1;
  zoomedImage_.Release();
  zoomed_ = false;
  holds_ = false;
}

void ViewImages::Follow(View& view, Point centre, const std::uint32_t* picture, int pictureWidth, int pictureHeight,
                        std::uint32_t outside) {
  if (!zoomed_) {
    // Without a zoomed image only the view moves, and at scale 1 Clamp keeps it centred.
    view.CentreOn(centre);
    return;
  }
  zoomedImage_.Follow(view, centre, picture, pictureWidth, pictureHeight, outside);
}

std::size_t ViewImages::Bytes() const {
  // Counts capacity, so released images contribute nothing.
  return wholes_[0].image.Bytes() + wholes_[1].image.Bytes() + zoomedImage_.Bytes();
}

}  // namespace platform::view
