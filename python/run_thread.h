// A run on a thread of its own, driven from other threads: the Python
// module's runs.
//
// Everything a run reads and writes (the state, the windows, the toolkit's
// fields and picture, the generator, the pace) is one per thread
// (engine/state.h). So each RunThread starts the program afresh on a new
// thread, and that thread alone ever touches its run: it presses Simulate
// (or puts a saved run back) and then, at the yield after every pass, either
// goes on or stands still ("parked") until told to make more passes.
// Whatever a caller wants of the run (its dump, picture, star table, a
// snapshot) is handed to that thread as a task and done there between two
// passes: at the next yield while the run advances, at once while it stands
// still. So a look at a run that another thread advances waits for at most
// one pass, and two runs never share a bit, whichever threads drive them.
//
// The methods may be called from any thread, by several threads at once.
// Every wait for the run's thread takes an `interrupted` test (may be empty)
// that it asks every `poll`: when it says true, the wait gives up and throws
// Interrupted, after withdrawing a task that has not begun (one that has is
// waited for: it is short). The Python module's test looks for Ctrl+C. A
// caller holding a lock that the test or a task takes must not hold it while
// calling (the Python module lets go of the interpreter lock first).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/state.h"
#include "formats/series.h"
#include "formats/snapshot.h"
#include "tools/pass_driver.h"
#include "windows/star_ids.h"

namespace starsim::python {

// A wait given up because the caller's `interrupted` test said so.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

class RunThread {
 public:
  using Test = std::function<bool()>;
  static constexpr std::chrono::milliseconds kPoll{100};

  // A fresh run: the program set up on a new thread as `setup` says and
  // Simulate pressed. Returns once the run is set up, before its first pass.
  // Throws what the set-up threw (out of memory for a huge display).
  explicit RunThread(const drive::RunSetup& setup);
  // A saved run put back on a new thread (ApplySnapshot); returns once it
  // stands before its next pass. Throws formats::Error when it is refused.
  explicit RunThread(const formats::Snapshot& saved);
  // A run from a setup (drive::SetupPasses) on a new thread; returns once
  // it stands before its first pass. Throws formats::Error when the setup
  // is refused.
  explicit RunThread(const formats::Setup& setup);
  // Stops the run and ends its thread.
  ~RunThread();
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;

  // Makes up to `passes` more passes and returns how many were made: fewer
  // when the run has ended (a Stop), when EndPasses was called, or when
  // `interrupted` says so, in which case the run stands still after its
  // current pass, ready for more, and Interrupted is thrown. With `every`
  // above 0, a series row is kept after every pass whose number is a
  // multiple of `every` and after the last pass made (TakeRows). One advance
  // at a time: a second waits for the first.
  long long Advance(long long passes, long long every, const Test& interrupted = {},
                    std::chrono::milliseconds poll = kPoll);
  // No more passes: an Advance going on in another thread ends after its
  // current pass, and later ones make none. Does not wait.
  void EndPasses();
  // The rows kept and not yet taken, in pass order (those of an interrupted
  // advance included).
  std::vector<formats::SeriesRow> TakeRows(const Test& interrupted = {});
  // The star events since the last call, their passes given (ids::TakeEvents).
  std::vector<ids::StarEvent> TakeEvents(const Test& interrupted = {});

  // Presses Stop: the run ends after its current pass (one that has not made
  // its first pass yet makes that one, as after a Stop during a run's start),
  // also while another thread advances it. Returns once it has ended.
  void Stop(const Test& interrupted = {});
  bool Running() const;
  // Passes made since the run started (a saved run's included): the pass
  // number of series rows, not saturating as the run's passCount does.
  long long Passes() const;

  // Calls `reader` with the run's state and star ids between two passes (or
  // after the run): on the calling thread at once while the run's thread
  // stands still (a copy of the star table without a handover), else as a
  // task at the next yield.
  template <typename Reader>
  std::invoke_result_t<Reader&, const SimulationState&, const ids::StarIds&> ReadState(Reader reader,
                                                                                       const Test& interrupted = {}) {
    using Result = std::invoke_result_t<Reader&, const SimulationState&, const ids::StarIds&>;
    std::optional<Result> result;
    if (ReadStanding([&] { result.emplace(reader(State(), Ids())); })) return std::move(*result);
    return Call([&] { return reader(State(), Ids()); }, interrupted);
  }

  // Runs `task` on the run's thread, between two passes or after the run,
  // and gives back its result or its exception.
  template <typename Task>
  std::invoke_result_t<Task&> Call(Task task, const Test& interrupted = {}) {
    using Result = std::invoke_result_t<Task&>;
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
      Run(
          [&] {
            try {
              task();
            } catch (...) {
              error = std::current_exception();
            }
          },
          interrupted);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<Result> result;
      Run(
          [&] {
            try {
              result.emplace(task());
            } catch (...) {
              error = std::current_exception();
            }
          },
          interrupted);
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  }

 private:
  struct Shared;
  struct Task;
  void Start(std::function<void()> body);
  // Hands `body` to the run's thread and waits until it is done; `body` must
  // not throw.
  void Run(const std::function<void()>& body, const Test& interrupted);
  // Runs `read` on this thread, with the lock, if the run's thread stands
  // still; false (and nothing done) if it does not.
  bool ReadStanding(const std::function<void()>& read);
  // The run's thread's own state and ids.
  const SimulationState& State() const;
  const ids::StarIds& Ids() const;
  static void Park(Shared& s);
  static void AfterPass(Shared& s);
  static bool Serve(Shared& s, std::unique_lock<std::mutex>& lock);

  // Held by pointer: a process forked while a run lives (Python's
  // multiprocessing) has a copy of the run without its thread, and must
  // neither wait for that thread nor take its locks; it lets the copy go.
  std::unique_ptr<Shared> shared_;
};

}  // namespace starsim::python
