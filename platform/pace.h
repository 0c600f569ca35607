// Pace and pause: how many passes a run makes per second, held by the yield
// between two passes. Nothing here changes what a pass computes; it only
// decides when the next pass may start.
//
// The schedule runs against the monotonic clock: pass n since the last
// change of rate is due at origin + n / rate, so a late wake-up is made up by
// the passes that follow and the average holds however coarse the timer is.
// A run that cannot keep up (or was held up by a dialog) catches up by at most
// a tenth of a second's worth of passes, never in one long burst. A pace the
// machine cannot hold is measured: the run then goes as fast as it can, and
// the schedule says how fast that is (Held), so that nobody takes the pace
// asked for the pace made.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class PassSchedule {
 public:
  // Passes per second; 0 means as fast as possible. Rates outside
  // [kLowestRate, kHighestRate] are brought into it; NaN and negative
  // rates mean as fast as possible.
  static constexpr double kLowestRate = 0.1;
  static constexpr double kHighestRate = 10'000'000.0;
  // The most a run that fell behind makes up for, in seconds of passes.
  static constexpr double kCatchUpSeconds = 0.1;

  void SetRate(double rate, double now);
  double Rate() const { return rate_; }

  void Pause();
  // Also what ends a pause with its run: a pause belongs to the run it
  // holds, so Stop and a fresh run (Simulate) resume the schedule.
  void Resume(double now);
  bool Paused() const { return paused_; }
  // Space: during a run, resumes a paused schedule or pauses a running one.
  // With no run going on there is nothing to hold: nothing changes, and
  // false comes back (the caller says so, kNoRunText).
  bool TogglePause(double now, bool runGoingOn);
  // Pauses (if running) and lets exactly one more pass through.
  void Step();
  // The step key: Step during a run. With no run going on there is no pass
  // to make: nothing changes, and false comes back.
  bool StepKey(bool runGoingOn);

  // Seconds until the next pass may start: 0 when it may start now, and
  // infinity while paused with no step granted.
  double Wait(double now) const;
  // The next pass starts now: uses up a step, advances the schedule.
  void Release(double now);
  // A run has just made its first pass (its set-up holds no pass back): the
  // next one is due one interval later, not at once to make up for the time
  // before the run.
  void RunBegan(double now);

  // True when the schedule can hold a pass back at all (paused or paced).
  bool Holds() const { return paused_ || rate_ > 0; }

  // The passes a second a paced run really made over the last measuring
  // interval (about a second) when it made fewer than asked, and started
  // passes late, in this interval and the one before; 0 while the pace is
  // held, while paused or unpaced, and until two intervals have been
  // measured since the last change of pace or pause.
  double Held() const { return held_; }
  static constexpr double kMeasureSeconds = 1.0;

 private:
  void Rebase(double now);

  double rate_ = 0;
  bool paused_ = false;
  bool stepGranted_ = false;
  double origin_ = 0;    // when the pass numbered 0 was due
  double released_ = 0;  // passes released since origin_
  // The measuring interval: its start and the passes released in it; how
  // many intervals in a row the pace was not held in.
  double measureStart_ = 0;
  double measured_ = 0;
  int shortIntervals_ = 0;
  double held_ = 0;
};

// One step along the ladder of rates the keys and the menu move on: as fast
// as possible, 1,000,000, 500,000, 200,000, 100,000, ... 10, 5, 2, 1 per
// second (1, 2 and 5 in every decade, so that the watchable rates between
// 100 and 10,000 a second are a key press apart, not a factor of ten).
// A rate between two rungs moves to the neighbouring rung; below the lowest
// rung Slower keeps the rate (it never speeds up), and Faster goes to 1.
double FasterRate(double rate);
double SlowerRate(double rate);

// The pace a desktop run starts with unless told otherwise: 2,000 passes a
// second. Orbits near the central star then take a few seconds (at the
// start-up seed, a 10-star run's two innermost stars go round in 2.6 and 3 s)
// while a run of 1000 stars, which makes about 600 to 1,300 passes a second
// on a desktop processor, is not held back at all until mergers have thinned
// it out.
inline constexpr double kDefaultRate = 2000.0;

// Whether the overlay names a run going as fast as possible or stays empty.
enum class FullSpeedText { kNone, kNamed };

// What the display's overlay says for a while when Space or Right is
// pressed with no run going on.
inline constexpr const char* kNoRunText = "no run going on \u00b7 Simulate starts one";

// What the display's overlay says, with `pass` the pass count of the run
// going on (negative: none): "2,000 passes/s", "1 pass/s", "0.5 passes/s",
// "1,000,000 passes/s asked · 820,000 held" where the pace cannot be held,
// for a run going as fast as it can nothing at all or "as fast as possible";
// while paused, "paused", the pass count and what Resume will do, as in
// "paused · pass 44,123 · 10,000 passes/s on resume".
std::string DescribePace(const PassSchedule& schedule, long long pass = -1,
                         FullSpeedText fullSpeed = FullSpeedText::kNone);
// The pace alone, as DescribePace says it while not paused (a toolbar's
// pace, which the pause button stands beside).
std::string DescribeRate(const PassSchedule& schedule, FullSpeedText fullSpeed = FullSpeedText::kNone);

// A plain decimal number's text ("-1234.5": sign, digits, perhaps a point
// and a fraction) with a comma between groups of three digits of its whole
// part ("-1,234.5"), whatever the process locale.
std::string GroupThousands(std::string_view plain);
// A count so grouped ("44,123"), and a rate ("1,234.5").
std::string GroupedCount(long long count);
std::string GroupedRate(double rate);

namespace pace {

// The schedule that the toolkits' yield obeys (one per thread, as the run).
PassSchedule& Schedule();

// Who tells the yield that it stands between two passes of a run (and so
// may hold the next one back), and that a waiting yield must return at once
// because the run is to end (Stop, Simulate, quitting). Installed once by the
// program; without it no yield ever waits.
// `run` names the run going on (a number that changes with every run), so
// that a run following another without a yield between them (a saved run
// put back in place of the running one) is still seen to begin.
using Predicate = bool (*)();
using RunToken = long long (*)();
void SetGate(Predicate betweenPasses, Predicate wake, RunToken run = nullptr);

// Called once at the first yield between two passes of every run (after its
// first pass; for a saved run put back, where it stands), before that yield
// may hold the next pass back: where the program starts looking at a run.
using Hook = void (*)();
void SetRunBeganHook(Hook hook);

// True when the current yield may hold the next pass back. Also notes when
// a run has just begun its passes (the first yield between two passes of a
// run), so that the schedule starts from there, and calls the hook above.
bool Gated();
// True when a waiting yield must return now without releasing a pass.
bool WakeRequested();
// True when the current yield stands between two passes of a run, whether
// or not the schedule holds passes back (notes nothing).
bool BetweenPasses();

}  // namespace pace

}  // namespace platform
