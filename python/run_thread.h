// A run on a thread of its own, driven from other threads: the Python
// module's runs.
//
// Everything a run reads and writes (the state, the windows, the toolkit's
// fields and picture, the generator, the pace) is one per thread
// (engine/state.h). So each RunThread starts the program afresh on a new
// thread, and that thread alone ever touches its run: it presses Simulate
// (or puts a saved run back) and then, at the yield after every pass, stands
// still ("parked") until told to make more passes. Whatever a caller wants of
// the run (its dump, picture, a snapshot) is handed to that thread as a task
// and done there, between two passes, as the headless runner does its
// outputs at the yield after a pass. Two runs therefore never share a bit,
// whichever threads drive them, and several run at once on several cores.
//
// The methods may be called from any thread, one at a time per run (each
// waits for the one before). A caller that holds a lock the `interrupted`
// test of Advance or a ReadState reader takes must not hold it while calling
// (the Python module releases the interpreter lock first).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

namespace starsim::python {

class RunThread {
 public:
  // A fresh run: the program set up on a new thread as `setup` says and
  // Simulate pressed. Returns once the run is set up, before its first pass.
  // Throws what the set-up threw (out of memory for a huge display).
  explicit RunThread(const drive::RunSetup& setup);
  // A saved run put back on a new thread (ApplySnapshot); returns once it
  // stands before its next pass. Throws formats::Error when it is refused.
  explicit RunThread(const formats::Snapshot& saved);
  // Stops the run and ends its thread.
  ~RunThread();
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;

  // Makes up to `passes` more passes and returns how many were made: fewer
  // when the run has ended, or when `interrupted` (asked about every
  // `poll` while the passes go on; may be empty) says so, in which case the
  // run stops at the end of its current pass and stays ready for more.
  // With `every` above 0, a series row is kept after every pass whose
  // number is a multiple of `every` and after the last pass made (TakeRows).
  long long Advance(long long passes, long long every, const std::function<bool()>& interrupted,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(100));
  // No more passes: an Advance going on in another thread ends after its
  // current pass, and later ones make none. Does not wait.
  void EndPasses();
  // The rows kept since the last call, in pass order.
  std::vector<formats::SeriesRow> TakeRows();

  // Presses Stop: the run ends after its current pass (one that has not made
  // its first pass yet makes that one, as after a Stop during a run's start).
  void Stop();
  bool Running() const;
  // Passes made since the run started (a saved run's included): the pass
  // number of series rows, not saturating as the run's passCount does.
  long long Passes() const;

  // Runs `task` on the run's thread, between two passes or after the run,
  // and gives back its result or its exception.
  template <typename Task>
  std::invoke_result_t<Task&> Call(Task task) {
    using Result = std::invoke_result_t<Task&>;
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
      Run([&] {
        try {
          task();
        } catch (...) {
          error = std::current_exception();
        }
      });
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<Result> result;
      Run([&] {
        try {
          result.emplace(task());
        } catch (...) {
          error = std::current_exception();
        }
      });
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  }

  // Calls `reader` on the calling thread with the run's state while the
  // run's thread stands still: a copy of the star table without a task.
  template <typename Reader>
  std::invoke_result_t<Reader&, const SimulationState&> ReadState(Reader reader) {
    std::optional<std::invoke_result_t<Reader&, const SimulationState&>> result;
    Read([&](const SimulationState& state) { result.emplace(reader(state)); });
    return std::move(*result);
  }

 private:
  struct Shared;
  void Start(std::function<void()> body);
  // Hands `task` to the run's thread and waits until it is done; `task` must
  // not throw.
  void Run(const std::function<void()>& task);
  void Post(std::function<void()> task);
  void Read(const std::function<void(const SimulationState&)>& reader);
  static void Park(Shared& s);
  static void AfterPass(Shared& s);

  // Held by pointer: a process forked while a run lives (Python's
  // multiprocessing) has a copy of the run without its thread, and must
  // neither wait for that thread nor take its locks; it lets the copy go.
  std::unique_ptr<Shared> shared_;
};

}  // namespace starsim::python
