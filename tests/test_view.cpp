// The display's view: its arithmetic (zoom around a point, pan, reset, the
// way back from window to picture) and its image (drawn from the picture,
// moved by whole pixels, plotted into).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/view.h"

namespace {

using platform::view::Point;
using platform::view::View;
using platform::view::ViewImage;
using platform::view::ViewImages;

constexpr int kWidth = 312, kHeight = 279;
constexpr std::uint32_t kOutside = 0x123456;

View PictureSized() {
  View view;
  view.SetArea(kWidth, kHeight);
  view.SetWindow(kWidth, kHeight);
  return view;
}

// A picture whose every pixel is different.
std::vector<std::uint32_t> Numbered(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i);
  return pixels;
}

TEST(View, AtScaleOneAWindowOfThePicturesSizeShowsItPixelForPixel) {
  const View view = PictureSized();
  EXPECT_TRUE(view.AtPicture());
  for (const Point p : {Point{0, 0}, Point{155.5, 17.25}, Point{311.99, 278.5}}) {
    EXPECT_EQ(view.ToWindow(p).x, p.x);
    EXPECT_EQ(view.ToWindow(p).y, p.y);
  }
  const std::vector<std::uint32_t> picture = Numbered(kWidth, kHeight);
  ViewImage image;
  image.Render(view, 1.0, picture.data(), kWidth, kHeight, kOutside);
  EXPECT_EQ(image.Pixels(), picture);
}

TEST(View, ZoomKeepsThePointUnderThePointerAndStaysWithinItsScales) {
  struct Case {
    double factor;
    double scale;
  };
  const Case cases[] = {{2, 2}, {8, 8}, {64, 64}, {1000, 64}, {0.5, 1}, {1, 1}};
  for (const Case c : cases) {
    View view = PictureSized();
    const Point pointer{100, 60};
    const Point under = view.ToPicture(pointer);
    view.ZoomAt(pointer, c.factor);
    EXPECT_EQ(view.Scale(), c.scale) << c.factor;
    if (c.scale > 1) {
      EXPECT_NEAR(view.ToPicture(pointer).x, under.x, 1e-9) << c.factor;
      EXPECT_NEAR(view.ToPicture(pointer).y, under.y, 1e-9) << c.factor;
      EXPECT_FALSE(view.AtPicture());
    } else {
      EXPECT_TRUE(view.AtPicture());
    }
    view.Reset();
    EXPECT_TRUE(view.AtPicture());
  }
}

TEST(View, PanningStopsWithThePicturesEdgeAtTheCentre) {
  View view = PictureSized();
  view.PanBy(50, 0);  // at scale 1 the picture stays centred
  EXPECT_TRUE(view.AtPicture());
  view.ZoomAt({kWidth / 2.0, kHeight / 2.0}, 4);
  view.PanBy(40, -20);
  EXPECT_DOUBLE_EQ(view.Centre().x, kWidth / 2.0 - 10);
  EXPECT_DOUBLE_EQ(view.Centre().y, kHeight / 2.0 + 5);
  view.PanBy(1e9, -1e9);
  EXPECT_EQ(view.Centre().x, 0);
  EXPECT_EQ(view.Centre().y, kHeight);
}

TEST(View, AWindowOfAnotherSizeShowsThePictureFittedWhole) {
  struct Case {
    double width, height, fit;
  };
  const Case cases[] = {{624, 558, 2}, {624, 279, 1}, {156, 400, 0.5}};
  for (const Case c : cases) {
    View view;
    view.SetArea(kWidth, kHeight);
    view.SetWindow(c.width, c.height);
    EXPECT_EQ(view.Fit(), c.fit);
    const Point centre = view.ToWindow({kWidth / 2.0, kHeight / 2.0});
    EXPECT_EQ(centre.x, c.width / 2);
    EXPECT_EQ(centre.y, c.height / 2);
  }
}

// Moving the view's image by whole pixels (a drag, a followed star) must
// show what drawing it anew there shows.
TEST(View, AnImageMovedShowsWhatOneDrawnThereShows) {
  const std::vector<std::uint32_t> picture = Numbered(kWidth, kHeight);
  struct Case {
    double scale, ratio;
    Point to;
  };
  const Case cases[] = {
      {2, 1, {120, 100}}, {2, 2, {200, 180}}, {8, 1, {150.3, 139.9}}, {8, 1.5, {10, 270}}, {64, 1, {-50, 500}},
  };
  for (const Case c : cases) {
    View moved = PictureSized();
    moved.ZoomAt({kWidth / 2.0, kHeight / 2.0}, c.scale);
    ViewImage image;
    image.Render(moved, c.ratio, picture.data(), kWidth, kHeight, kOutside);
    image.Follow(moved, c.to, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_NEAR(moved.Centre().x, std::min(std::max(c.to.x, 0.0), double{kWidth}), 1 / (c.scale * c.ratio));
    ViewImage fresh;
    fresh.Render(moved, c.ratio, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_EQ(image.Pixels(), fresh.Pixels()) << c.scale << " " << c.to.x;
  }
}

TEST(View, APointPlottedLandsWhereTheViewShowsItsPicturePixel) {
  const std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (const double scale : {1.0, 2.0, 8.0}) {
    View view = PictureSized();
    view.ZoomAt({50, 40}, scale);
    ViewImage image;
    image.Render(view, 1.0, picture.data(), kWidth, kHeight, kOutside);
    const Point at{55.25, 43.75};
    image.Plot(static_cast<float>(at.x), static_cast<float>(at.y), 7);
    const Point shown = view.ToWindow(at);
    const auto index =
        static_cast<std::size_t>(shown.y) * static_cast<std::size_t>(image.Width()) + static_cast<std::size_t>(shown.x);
    EXPECT_EQ(image.Pixels()[index], 7u) << scale;
    // Outside the picture nothing is plotted.
    image.Plot(-1, 10, 9);
    image.Plot(kWidth, 10, 9);
    for (const std::uint32_t pixel : image.Pixels()) ASSERT_NE(pixel, 9u);
  }
}

// Home after a zoom shows what was shown before it, pixel for pixel: the
// points plotted at the screen's resolution before and during the zoom,
// not the picture drawn anew in blocks of device pixels.
TEST(View, ResetAfterAZoomShowsTheWholeViewAsItWasShownWithEveryPointSince) {
  struct Case {
    double width, height, ratio;
  };
  // The display shown twice as large, on a screen of 2 and 3 device pixels
  // per pixel, and shown smaller than its picture.
  const Case cases[] = {{624, 558, 1}, {312, 279, 2}, {312, 279, 3}, {200, 180, 1.5}};
  const std::vector<std::uint32_t> blank(static_cast<std::size_t>(kWidth) * kHeight, 0);
  // Points between picture pixels, as a run plots them: the picture keeps
  // only their pixel, the view's image their place at its resolution.
  const std::array<Point, 3> before{Point{100.25, 60.75}, Point{200.5, 100.5}, Point{30.75, 250.25}};
  const std::array<Point, 2> whileZoomed{Point{150.75, 140.25}, Point{10.5, 10.5}};
  for (const Case c : cases) {
    View view;
    view.SetArea(kWidth, kHeight);
    view.SetWindow(c.width, c.height);
    std::vector<std::uint32_t> picture = blank;
    ViewImages images;
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    ViewImage expected;
    expected.Render(view, c.ratio, blank.data(), kWidth, kHeight, kOutside);
    const auto plot = [&](Point p, std::uint32_t colour) {
      picture[static_cast<std::size_t>(p.y) * kWidth + static_cast<std::size_t>(p.x)] = colour;
      images.Plot(static_cast<float>(p.x), static_cast<float>(p.y), colour);
      expected.Plot(static_cast<float>(p.x), static_cast<float>(p.y), colour);
    };
    for (const Point p : before) plot(p, 5);
    EXPECT_EQ(images.Image().Pixels(), expected.Pixels()) << c.ratio;

    view.ZoomAt({c.width / 3, c.height / 3}, 8);
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_NE(images.Image().Pixels(), expected.Pixels()) << c.ratio;
    for (const Point p : whileZoomed) plot(p, 6);
    view.Reset();
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_EQ(images.Image().Pixels(), expected.Pixels()) << c.ratio;
    // What drawing it anew from the picture would have shown instead: each
    // picture pixel a block, where a block is more than one device pixel.
    ViewImage redrawn;
    redrawn.Render(view, c.ratio, picture.data(), kWidth, kHeight, kOutside);
    if (view.Factor() * c.ratio >= 2) {
      EXPECT_NE(redrawn.Pixels(), expected.Pixels()) << c.ratio;
    }

    // A while at another size, shown as the picture itself or from an image
    // drawn for it, and back: the whole view as it was, with every point.
    for (const double other : {1.0, 1.5}) {
      view.SetWindow(kWidth * other, kHeight * other);
      images.Show(view, 1, other == 1.0, picture.data(), kWidth, kHeight, kOutside);
      EXPECT_EQ(images.Shown(), other != 1.0);
      plot({40.25, 50.75}, 7);
      view.SetWindow(c.width, c.height);
      images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
      EXPECT_EQ(images.Image().Pixels(), expected.Pixels()) << c.ratio << " after " << other;
    }
    redrawn.Render(view, c.ratio, picture.data(), kWidth, kHeight, kOutside);

    // A wipe, or a window of another size, leaves nothing to keep: the view
    // is drawn from the picture.
    view.ZoomAt({c.width / 2, c.height / 2}, 4);
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    images.Forget();
    view.Reset();
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_EQ(images.Image().Pixels(), redrawn.Pixels()) << c.ratio;
    view.ZoomAt({c.width / 2, c.height / 2}, 4);
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    view.SetWindow(c.width + 10, c.height);
    view.Reset();
    images.Show(view, c.ratio, false, picture.data(), kWidth, kHeight, kOutside);
    ViewImage resized;
    resized.Render(view, c.ratio, picture.data(), kWidth, kHeight, kOutside);
    EXPECT_EQ(images.Image().Pixels(), resized.Pixels()) << c.ratio;
    images.Forget();
    EXPECT_FALSE(images.Holds());
    EXPECT_EQ(images.Bytes(), 0u);
  }
}

TEST(View, AClickNamesTheNearestStarWithinReach) {
  // Slot 0 the central star at the picture's centre; slot 2 has no mass.
  const std::array<double, 4> xs{500, 520, 530, 400};
  const std::array<double, 4> ys{500, 490, 490, 500};
  const std::array<double, 4> masses{1, 1, 0, 1};
  const auto at = [&](int i) {
    return platform::view::StarInPicture(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)], xs[0], ys[0],
                                         kWidth, kHeight);
  };
  EXPECT_EQ(at(0).x, kWidth / 2.0);
  EXPECT_EQ(at(1).y, kHeight / 2.0 + 10);  // y is turned over
  for (const int slot : {0, 1, 3}) {
    EXPECT_EQ(platform::view::NearestStar(xs.data(), ys.data(), masses.data(), 3, at(slot), 3, kWidth, kHeight), slot);
  }
  EXPECT_EQ(platform::view::NearestStar(xs.data(), ys.data(), masses.data(), 3, at(2), 3, kWidth, kHeight),
            std::nullopt);
  EXPECT_EQ(platform::view::NearestStar(xs.data(), ys.data(), masses.data(), 2, at(3), 3, kWidth, kHeight),
            std::nullopt);
}

}  // namespace
