// The view of the display: how the run's picture is shown in a window of
// any size, zoomed around a point, panned and centred on a star. For the
// eye only: the picture, what a run plots into and what is saved and
// compared, never changes with it. Plain numbers, no toolkit, so the
// desktop, the page and the tests share one piece of arithmetic.
//
// Coordinates: picture pixels (what a run plots, origin at the picture's
// top left, y down) and window pixels (logical pixels of the window, origin
// at its top left). The window shows the picture fitted whole (`Fit`),
// times the user's scale, around a centre point of the picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::view {

inline constexpr double kLeastScale = 1.0;
inline constexpr double kGreatestScale = 64.0;

struct Point {
  double x = 0, y = 0;
};

class View {
 public:
  // The run's picture, in picture pixels (at least 1 each way).
  void SetArea(int width, int height);
  // The window, in logical pixels (at least 1 each way).
  void SetWindow(double width, double height);

  int AreaWidth() const { return areaWidth_; }
  int AreaHeight() const { return areaHeight_; }
  double WindowWidth() const { return windowWidth_; }
  double WindowHeight() const { return windowHeight_; }

  // The user's zoom, 1 to 64.
  double Scale() const { return scale_; }
  // Window pixels per picture pixel with the picture shown whole.
  double Fit() const;
  // Window pixels per picture pixel: Fit() * Scale().
  double Factor() const { return Fit() * scale_; }
  // The picture point shown at the window's centre.
  Point Centre() const { return centre_; }
  // Scale 1, centred on the picture: the view is the picture fitted whole
  // (the picture itself, pixel for pixel, when the window is its size).
  bool AtPicture() const;

  Point ToWindow(Point picture) const;
  Point ToPicture(Point window) const;

  // Multiplies the scale by `factor` (kept within 1 to 64), the picture
  // point under `window` staying where it is. Back at scale 1 the view is
  // the picture again, centred.
  void ZoomAt(Point window, double factor);
  // Moves what is shown by (dx, dy) window pixels, as a drag does.
  void PanBy(double dx, double dy);
  // Puts a picture point at the window's centre (kept within the picture).
  void CentreOn(Point picture);
  // Scale 1, centred: the picture.
  void Reset();

 private:
  void Clamp();

  int areaWidth_ = 1, areaHeight_ = 1;
  double windowWidth_ = 1, windowHeight_ = 1;
  double scale_ = 1;
  Point centre_{0.5, 0.5};
};

// How far from a star a click still names it, in window pixels (the
// least reach is 1.5 picture pixels).
inline constexpr double kClickReach = 8;

// Where a run plots star i: relative to the central star (slot 0), the
// picture centred on it, y turned over; the same doubles as the plot's.
Point StarInPicture(double starX, double starY, double centralX, double centralY, double pictureWidth,
                    double pictureHeight);

// The star whose plotted position lies nearest `picture` among slots 0 to
// `last` with a mass above 0, if one lies within `radius` picture pixels.
// `xs`, `ys`, `masses`: the run's arrays (at least last + 1 each).
std::optional<int> NearestStar(const double* xs, const double* ys, const double* masses, int last, Point picture,
                               double radius, double pictureWidth, double pictureHeight);

// A view image: the window's device pixels showing the view. The picture
// fitted, zoomed and panned is drawn in once (nearest picture pixel, the
// surroundings in `outside`), then every point plotted is put into it at
// the view's own resolution.
class ViewImage {
 public:
  // Draws the view of `picture` (width * height pixels, row after row, the
  // area's top left part) at `deviceRatio` device pixels per window pixel.
  void Render(const View& view, double deviceRatio, const std::uint32_t* picture, int pictureWidth, int pictureHeight,
              std::uint32_t outside);
  // Moves the contents after the view's centre moved: by whole device
  // pixels, new parts drawn from the picture. Changes `view`'s centre to
  // the nearest one that moves by whole device pixels.
  void Follow(View& view, Point centre, const std::uint32_t* picture, int pictureWidth, int pictureHeight,
              std::uint32_t outside);
  // One point plotted at (x, y) picture pixels.
  void Plot(float x, float y, std::uint32_t colour) {
    // Only what the run's picture holds (a larger canvas has room around it).
    if (!(x >= 0.0F && x < static_cast<float>(areaWidth_) && y >= 0.0F && y < static_cast<float>(areaHeight_))) return;
    const double dx = (static_cast<double>(x) - centreX_) * factor_ + halfWidth_;
    const double dy = (static_cast<double>(y) - centreY_) * factor_ + halfHeight_;
    if (!(dx >= 0.0 && dx < static_cast<double>(width_) && dy >= 0.0 && dy < static_cast<double>(height_))) return;
    pixels_[static_cast<std::size_t>(static_cast<int>(dy)) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(static_cast<int>(dx))] = colour;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }
  std::uint32_t* Data() { return pixels_.data(); }
  // Bytes held by the image.
  std::size_t Bytes() const { return pixels_.capacity() * sizeof(std::uint32_t); }
  void Release();

 private:
  void Map(const View& view);
  void FillFromPicture(int left, int top, int right, int bottom, const std::uint32_t* picture, int pictureWidth,
                       int pictureHeight, std::uint32_t outside);

  int width_ = 0, height_ = 0;
  double deviceRatio_ = 1;
  double factor_ = 1;  // device pixels per picture pixel
  double centreX_ = 0, centreY_ = 0, halfWidth_ = 0, halfHeight_ = 0;
  int areaWidth_ = 0, areaHeight_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// The images a display shows its view from. While the view is not the
// picture itself it is shown from an image of its own (ViewImage), into
// which every point plotted goes too, sharp at the screen's resolution.
// Drawing such an image anew from the picture shows each picture pixel as
// a block of device pixels, so the whole view (scale 1, centred) is kept
// and goes on taking every point while it is not shown: Home and Reset
// view after a zoom show exactly what was shown before it, and so does a
// window that comes back to its size after a while at another (the page's
// layout after the browser's window was resized, a tablet turned twice).
// The whole views of the last two window sizes or pixel ratios are kept.
class ViewImages {
 public:
  // Shows `view` at `deviceRatio` device pixels per window pixel; `plain`
  // when the view is the picture itself. Only an image that is not kept is
  // drawn from `picture`.
  void Show(const View& view, double deviceRatio, bool plain, const std::uint32_t* picture, int pictureWidth,
            int pictureHeight, std::uint32_t outside);
  // The picture changed as a whole (wiped, put back, another size): what
  // the images hold no longer belongs to it.
  void Forget();
  // Moves the zoomed image after the view's centre moved (ViewImage::Follow);
  // at scale 1 the view only keeps its centre.
  void Follow(View& view, Point centre, const std::uint32_t* picture, int pictureWidth, int pictureHeight,
              std::uint32_t outside);
  // One point plotted: into every image held, shown or kept.
  void Plot(float x, float y, std::uint32_t colour) {
    for (Whole& whole : wholes_) {
      if (whole.kept) whole.image.Plot(x, y, colour);
    }
    if (zoomed_) zoomedImage_.Plot(x, y, colour);
  }

  // Whether an image is shown (false: the picture itself).
  bool Shown() const { return zoomed_ || shownWhole_ >= 0; }
  // Whether any image is held, shown or kept: points plotted go into it.
  bool Holds() const { return holds_; }
  // The image shown.
  ViewImage& Image() { return zoomed_ ? zoomedImage_ : wholes_[static_cast<std::size_t>(shownWhole_)].image; }
  const ViewImage& Image() const {
    return zoomed_ ? zoomedImage_ : wholes_[static_cast<std::size_t>(shownWhole_)].image;
  }
  // Bytes held by all the images.
  std::size_t Bytes() const;

 private:
  // What an image of the whole view was drawn for.
  struct Size {
    double windowWidth = 0, windowHeight = 0, ratio = 0;
    int areaWidth = 0, areaHeight = 0;
    bool operator==(const Size&) const = default;
  };
  struct Whole {
    ViewImage image;
    Size size;
    bool kept = false;
    long long shownAt = 0;  // when it was last shown, for which to let go
  };

  std::array<Whole, 2> wholes_;
  int shownWhole_ = -1;  // the whole view shown, if one is
  long long shows_ = 0;
  ViewImage zoomedImage_;
  bool zoomed_ = false;
  bool holds_ = false;
};

}  // namespace platform::view
