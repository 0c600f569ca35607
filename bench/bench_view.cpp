// The display's view: one point plotted into its image, and the image drawn
// anew from the picture (a zoom, a resize), at the scales a user picks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/view.h"

namespace {

constexpr int kWidth = 312, kHeight = 279;

platform::view::View Zoomed(double scale) {
  platform::view::View view;
  view.SetArea(kWidth, kHeight);
  view.SetWindow(kWidth, kHeight);
  view.ZoomAt({kWidth / 2.0, kHeight / 2.0}, scale);
  return view;
}

// 1000 points spread over the picture, as one pass of 1000 stars plots.
void BM_ViewPlotPass(benchmark::State& state) {
  const std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth) * kHeight, 0xF0F0F0);
  platform::view::ViewImage image;
  image.Render(Zoomed(static_cast<double>(state.range(0))), 1.0, picture.data(), kWidth, kHeight, 0);
  std::vector<float> xs, ys;
  for (int i = 0; i < 1000; ++i) {
    xs.push_back(static_cast<float>((i * 37) % kWidth) + 0.25F);
    ys.push_back(static_cast<float>((i * 53) % kHeight) + 0.75F);
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); ++i) image.Plot(xs[i], ys[i], static_cast<std::uint32_t>(i));
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_ViewPlotPass)->Arg(1)->Arg(2)->Arg(8);

void BM_ViewRender(benchmark::State& state) {
  const std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth) * kHeight, 0xF0F0F0);
  const platform::view::View view = Zoomed(static_cast<double>(state.range(0)));
  platform::view::ViewImage image;
  for (auto _ : state) {
    image.Render(view, 2.0, picture.data(), kWidth, kHeight, 0);
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_ViewRender)->Arg(1)->Arg(8);

}  // namespace
