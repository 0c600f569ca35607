#include "python/run_thread.h"

#include <unistd.h>

#include <new>

#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/saved_run.h"

namespace starsim::python {

struct RunThread::Shared {
  // One public call at a time.
  std::mutex callMutex;

  // The run's thread and its callers meet here.
  std::mutex mutex;
  std::condition_variable wake;  // the run's thread waits for work
  std::condition_variable done;  // callers wait for it to be done
  std::function<void()> task;    // to run between two passes
  bool taskDone = false;
  bool go = false;      // leave the park and make passes
  bool quit = false;    // stop the run and end the thread
  long long parks = 0;  // times the thread stood still, in a run or after it
  // The same, and whether work waits (task, go or quit), for a look without
  // the lock: a short spin before sleeping (Spin).
  std::atomic<long long> parksSeen{0};
  std::atomic<bool> workWaits{false};
  bool finished = false;  // the thread's work is over (after quit, or a failed start)
  std::exception_ptr startFailure;

  // Set by a caller before `go`, read by the run's thread until it parks.
  long long target = 0;  // park after this pass
  long long every = 0;   // series rows, 0: none
  std::atomic<bool> interrupt{false};
  std::atomic<bool> passesEnded{false};  // EndPasses

  std::atomic<bool> running{true};
  std::atomic<long long> passes{0};
  const SimulationState* state = nullptr;  // the run's thread's own

  // The run's thread alone.
  bool stopping = false;
  long long lastRow = -1;
  std::vector<formats::SeriesRow> rows;

  pid_t process = ::getpid();
  std::thread thread;
};

namespace {

// A handover between two threads through the lock and a condition variable
// costs two wake-ups of a sleeping thread, tens of microseconds on a busy
// machine: more than a pass of ten stars. The side that waits for the other
// first looks again for a moment without sleeping, handing its processor to
// any other thread that waits for one (the other side, on a busy machine);
// a loop of advance(1) then keeps both threads awake. Returns whether `done`
// came true.
template <typename Done>
bool Spin(Done done) {
  // (Checks close together with a pause instruction between them did worse
  // on a busy machine: the other side waited for the processor meanwhile.)
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

void PressStop(bool& stopping) {
  stopping = true;
  platform::memory::Click(Form1.CommandEnd);
}

void KeepRow(std::vector<formats::SeriesRow>& rows, long long& lastRow, long long pass) {
  if (pass == lastRow) return;
  // Rows of every run count as run 1: a RunThread holds one run.
  rows.push_back(formats::TakeSeriesRow(1, pass));
  lastRow = pass;
}

}  // namespace

// Stands still until a caller says go on (or quit), doing the tasks handed
// over meanwhile. On the run's thread.
void RunThread::Park(Shared& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  ++s.parks;
  s.parksSeen.store(s.parks);
  s.done.notify_all();
  for (;;) {
    const auto work = [&s] { return s.task != nullptr || s.go || s.quit; };
    if (!work()) {
      lock.unlock();
      Spin([&s] { return s.workWaits.load(); });
      lock.lock();
    }
    s.wake.wait(lock, work);
    s.workWaits.store(false);
    if (s.task) {
      const std::function<void()> task = std::move(s.task);
      s.task = nullptr;
      lock.unlock();
      task();
      lock.lock();
      s.taskDone = true;
      s.done.notify_all();
      continue;
    }
    if (s.quit) {
      // Handlers run on this thread only: Stop is pressed here.
      if (s.running.load() && !s.stopping) PressStop(s.stopping);
      return;
    }
    s.go = false;
    return;
  }
}

// After every pass, inside the run's yield. On the run's thread.
void RunThread::AfterPass(Shared& s) {
  const long long pass = s.passes.load() + 1;
  s.passes.store(pass);
  if (s.stopping) return;
  try {
    if (s.every > 0 && pass % s.every == 0) KeepRow(s.rows, s.lastRow, pass);
    if (pass < s.target && !s.interrupt.load()) return;
    if (s.every > 0) KeepRow(s.rows, s.lastRow, pass);
  } catch (const std::bad_alloc&) {
    // No room for a row: the run ends here rather than losing rows unseen.
    PressStop(s.stopping);
    return;
  }
  Park(s);
}

void RunThread::Start(std::function<void()> body) {
  shared_ = std::make_unique<Shared>();
  Shared& s = *shared_;
  s.thread = std::thread([&s, body = std::move(body)] {
    s.state = &Sim;
    try {
      body();
    } catch (...) {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.startFailure = std::current_exception();
    }
    s.running.store(false);
    // After the run (or a failed start) the thread keeps its state for
    // reading and serves tasks until it is told to quit.
    for (;;) {
      Park(s);
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.quit || s.startFailure) break;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished = true;
    s.done.notify_all();
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  s.done.wait(lock, [&s] { return s.parks > 0 || s.finished; });
  if (s.startFailure) {
    const std::exception_ptr failure = s.startFailure;
    lock.unlock();
    {
      std::lock_guard<std::mutex> quit(s.mutex);
      s.quit = true;
      s.workWaits.store(true);
      s.wake.notify_all();
    }
    s.thread.join();
    shared_.reset();
    std::rethrow_exception(failure);
  }
}

RunThread::RunThread(const drive::RunSetup& setup) {
  Start([this, setup] {
    Shared& s = *shared_;
    drive::SetUpProgram(setup);
    drive::RunPasses(
        drive::kUntilStopped, [&s](long long) { AfterPass(s); }, [&s] { Park(s); });
  });
}

RunThread::RunThread(const formats::Snapshot& saved) {
  Start([this, &saved] {
    Shared& s = *shared_;
    StartProgram();
    ApplySnapshot(saved);
    s.passes.store(saved.context.passCount);
    const RunContext context = saved.context;
    drive::ResumePasses([&context] { ResumeSimulation(context); }, drive::kUntilStopped,
                        [&s](long long) { AfterPass(s); }, [&s] { Park(s); });
  });
}

RunThread::~RunThread() {
  if (!shared_) return;
  Shared& s = *shared_;
  if (s.process != ::getpid()) {
    // A forked copy: the thread is not in this process, and its locks may be
    // held for ever. Let the copy go.
    (void)shared_.release();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quit = true;
    s.workWaits.store(true);
    s.wake.notify_all();
  }
  s.thread.join();
}

void RunThread::Post(std::function<void()> task) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.taskDone = false;
  s.task = std::move(task);
  s.workWaits.store(true);
  s.wake.notify_all();
  s.done.wait(lock, [&s] { return s.taskDone; });
}

long long RunThread::Advance(long long passes, long long every, const std::function<bool()>& interrupted,
                             std::chrono::milliseconds poll) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> call(s.callMutex);
  const long long before = s.passes.load();
  if (passes <= 0 || !s.running.load() || s.passesEnded.load()) return 0;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.target = passes > drive::kUntilStopped - before ? drive::kUntilStopped : before + passes;
  s.every = every;
  s.interrupt.store(s.passesEnded.load());
  const long long parks = s.parks;
  s.go = true;
  s.workWaits.store(true);
  s.wake.notify_all();
  const auto parked = [&s, parks] { return s.parks > parks; };
  // A few passes are over before a sleeping thread would have woken.
  lock.unlock();
  Spin([&s, parks] { return s.parksSeen.load() > parks; });
  lock.lock();
  while (!s.done.wait_for(lock, poll, parked)) {
    if (!interrupted) continue;
    lock.unlock();
    const bool stop = interrupted();
    lock.lock();
    if (stop) s.interrupt.store(true);
  }
  s.every = 0;
  return s.passes.load() - before;
}

void RunThread::EndPasses() {
  shared_->passesEnded.store(true);
  shared_->interrupt.store(true);
}

bool RunThread::Running() const { return shared_->running.load(); }
long long RunThread::Passes() const { return shared_->passes.load(); }

void RunThread::Run(const std::function<void()>& task) {
  std::lock_guard<std::mutex> call(shared_->callMutex);
  Post(task);
}

void RunThread::Read(const std::function<void(const SimulationState&)>& reader) {
  std::lock_guard<std::mutex> call(shared_->callMutex);
  reader(*shared_->state);
}

std::vector<formats::SeriesRow> RunThread::TakeRows() {
  return Call([this] { return std::exchange(shared_->rows, {}); });
}

void RunThread::Stop() {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> call(s.callMutex);
  if (!s.running.load()) return;
  Post([&s] {
    if (s.running.load() && !s.stopping) PressStop(s.stopping);
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  const long long parks = s.parks;
  s.go = true;
  s.workWaits.store(true);
  s.wake.notify_all();
  // The run ends after its pass and the thread stands still after it.
  s.done.wait(lock, [&s, parks] { return s.parks > parks; });
}

}  // namespace starsim::python
