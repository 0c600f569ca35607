#include "platform/pace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace platform {

void PassSchedule::Rebase(double now) {
  origin_ = now;
  released_ = 0;
  measureStart_ = now;
  measured_ = 0;
  shortIntervals_ = 0;
  held_ = 0;
}

void PassSchedule::SetRate(double rate, double now) {
  if (!(rate > 0)) {
    rate_ = 0;
  } else {
    rate_ = rate < kLowestRate ? kLowestRate : rate > kHighestRate ? kHighestRate : rate;
  }
  Rebase(now);
}

void PassSchedule::Pause() {
  paused_ = true;
  stepGranted_ = false;
  shortIntervals_ = 0;
  held_ = 0;
}

void PassSchedule::Resume(double now) {
  paused_ = false;
  stepGranted_ = false;
  // No burst of catching up for the time spent paused.
  Rebase(now);
}

bool PassSchedule::TogglePause(double now, bool runGoingOn) {
  if (!runGoingOn) return false;
  if (paused_) {
    Resume(now);
  } else {
    Pause();
  }
  return true;
}

void PassSchedule::Step() {
  paused_ = true;
  stepGranted_ = true;
}

bool PassSchedule::StepKey(bool runGoingOn) {
  if (!runGoingOn) return false;
  Step();
  return true;
}

double PassSchedule::Wait(double now) const {
  if (paused_) return stepGranted_ ? 0.0 : std::numeric_limits<double>::infinity();
  if (rate_ <= 0) return 0.0;
  const double due = origin_ + released_ / rate_;
  return due > now ? due - now : 0.0;
}

void PassSchedule::Release(double now) {
  if (paused_) {
    stepGranted_ = false;
    // After single steps the run goes on at its pace from the moment it is
    // resumed, not from where the steps left the schedule.
    return;
  }
  if (rate_ <= 0) return;
  const double due = origin_ + released_ / rate_;
  // How late this pass starts: a run that cannot make the pace starts
  // every pass late (by about kCatchUpSeconds, once it has fallen behind).
  const double late = now - due;
  if (due < now - kCatchUpSeconds) {
    // Too far behind: make up at most a tenth of a second's worth of passes.
    origin_ = now - kCatchUpSeconds;
    released_ = 0;
  }
  released_ += 1;
  measured_ += 1;
  const double measuredFor = now - measureStart_;
  if (measuredFor >= kMeasureSeconds) {
    // An interval with fewer passes than asked, ending late, is one the
    // pace was not held in; the rate made is told after two in a row. A
    // run held up once (a slow start, a dialog, a busy moment of the
    // machine) has at most one such interval, and says nothing.
    const double made = measured_ / measuredFor;
    const bool notHeld = made < rate_ && late > kCatchUpSeconds / 2;
    shortIntervals_ = notHeld ? shortIntervals_ + 1 : 0;
    held_ = shortIntervals_ >= 2 ? made : 0;
    measureStart_ = now;
    measured_ = 0;
  }
}

void PassSchedule::RunBegan(double now) {
  Rebase(now);
  released_ = 1;
}

namespace {

constexpr std::array<double, 19> kRungs = {1'000'000.0, 500'000.0, 200'000.0, 100'000.0, 50'000.0, 20'000.0, 10'000.0,
                                           5'000.0,     2'000.0,   1'000.0,   500.0,     200.0,    100.0,    50.0,
                                           20.0,        10.0,      5.0,       2.0,       1.0};

// "2,000 passes/s", "1 pass/s", "0.5 passes/s".
std::string RateText(double rate) { return GroupedRate(rate) + (rate == 1 ? " pass/s" : " passes/s"); }

// A measured rate to two significant digits ("820,000", "170", "0.83"): the
// figure changes every second, and its third digit would only flicker.
// `rate` is positive and finite.
std::string MeasuredRate(double rate) {
  // A pass taking more than ten seconds: beyond what the plain form of a
  // rate is written for.
  if (rate < PassSchedule::kLowestRate) return "under 0.1";
  // rate = scaled * 10^exponent with scaled in [10, 100).
  int exponent = 0;
  double scaled = rate;
  while (scaled >= 100) {
    scaled /= 10;
    ++exponent;
  }
  while (scaled < 10) {
    scaled *= 10;
    --exponent;
  }
  double power = 1;  // 10^|exponent|, exact
  for (int k = 0; k < (exponent < 0 ? -exponent : exponent); ++k) power *= 10;
  const double digits = std::round(scaled);
  // Scaled back by an exact power of ten: the text has no trailing noise.
  return GroupedRate(exponent < 0 ? digits / power : digits * power);
}

}  // namespace

std::string GroupThousands(std::string_view plain) {
  const std::size_t first = !plain.empty() && plain.front() == '-' ? 1 : 0;
  const std::size_t point = std::min(plain.find('.'), plain.size());
  std::string text(plain.substr(0, first));
  for (std::size_t k = first; k < point; ++k) {
    if (k > first && (point - k) % 3 == 0) text.push_back(',');
    text.push_back(plain[k]);
  }
  text += plain.substr(point);
  return text;
}

std::string GroupedCount(long long count) { return GroupThousands(std::to_string(count)); }

// Rates lie between 0.1 and 10,000,000: the plain form never takes an
// exponent.
std::string GroupedRate(double rate) { return GroupThousands(NumberToText(rate)); }

double FasterRate(double rate) {
  if (!(rate > 0)) return 0;  // already as fast as possible
  // The next rung above; above the top rung comes "as fast as possible".
  for (auto it = kRungs.rbegin(); it != kRungs.rend(); ++it) {
    if (*it > rate) return *it;
  }
  return 0;
}

double SlowerRate(double rate) {
  if (!(rate > 0)) return kRungs.front();
  for (const double rung : kRungs) {
    if (rung < rate) return rung;
  }
  // At or below the slowest rung Slower goes no further: never back up to
  // the rung above a slower rate given on the command line.
  return rate;
}

std::string DescribeRate(const PassSchedule& schedule, FullSpeedText fullSpeed) {
  const double rate = schedule.Rate();
  if (!(rate > 0)) return fullSpeed == FullSpeedText::kNamed ? "as fast as possible" : "";
  if (schedule.Held() > 0) return RateText(rate) + " asked \u00b7 " + MeasuredRate(schedule.Held()) + " held";
  return RateText(rate);
}

std::string DescribePace(const PassSchedule& schedule, long long pass, FullSpeedText fullSpeed) {
  const double rate = schedule.Rate();
  if (!schedule.Paused()) return DescribeRate(schedule, fullSpeed);
  // While paused the run can be followed pass by pass, and a pace chosen
  // now shows before it takes effect.
  std::string text = "paused";
  if (pass >= 0) text += " \u00b7 pass " + GroupedCount(pass);
  text += " \u00b7 ";
  text += rate > 0 ? RateText(rate) : "as fast as possible";
  text += " on resume";
  return text;
}

namespace pace {

namespace {
// Per thread, as the run the yield belongs to (engine/state.h).
thread_local constinit Predicate g_betweenPasses = nullptr;
thread_local constinit Predicate g_wake = nullptr;
thread_local constinit RunToken g_run = nullptr;
thread_local constinit Hook g_runBegan = nullptr;
}  // namespace

PassSchedule& Schedule() {
  static thread_local constinit PassSchedule schedule;
  return schedule;
}

void SetGate(Predicate betweenPasses, Predicate wake, RunToken run) {
  g_betweenPasses = betweenPasses;
  g_wake = wake;
  g_run = run;
}

void SetRunBeganHook(Hook hook) { g_runBegan = hook; }

bool Gated() {
  static thread_local constinit bool wasBetween = false;
  static thread_local constinit long long lastRun = 0;
  const bool between = g_betweenPasses != nullptr && g_betweenPasses();
  if (between) {
    const long long run = g_run != nullptr ? g_run() : 0;
    if (!wasBetween || run != lastRun) {
      lastRun = run;
      Schedule().RunBegan(MonotonicSeconds());
      if (g_runBegan != nullptr) g_runBegan();
    }
  }
  wasBetween = between;
  return between && Schedule().Holds();
}

bool WakeRequested() { return g_wake != nullptr && g_wake(); }

bool BetweenPasses() { return g_betweenPasses != nullptr && g_betweenPasses(); }

}  // namespace pace

}  // namespace platform
