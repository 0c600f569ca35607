#include "python/run_thread.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/saved_run.h"

namespace starsim::python {

// A caller's task, on the caller's stack while it waits for it.
struct RunThread::Task {
  const std::function<void()>* body = nullptr;
  bool done = false;
};

struct RunThread::Shared {
  // One advance at a time (timed: a second one waits and still looks for
  // Ctrl+C meanwhile).
  std::timed_mutex advanceMutex;

  // The run's thread and its callers meet here.
  std::mutex mutex;
  std::condition_variable wake;  // the run's thread waits for work
  std::condition_variable done;  // callers wait for it to be done
  std::deque<Task*> tasks;       // to run between two passes, in turn
  bool go = false;               // leave the park and make passes
  bool stopAsked = false;        // press Stop at the next yield
  bool quit = false;             // stop the run and end the thread
  long long parks = 0;           // times the thread stood still, in a run or after it
  // The run's thread stands still in its park, touching nothing of its run
  // (not doing a task): while the lock is held it cannot leave, so a caller
  // holding it may read the run's state directly.
  bool standing = false;
  // Whether a task, a stop or the end waits: the run's thread looks at it
  // (without the lock) at every yield while it advances, and takes the lock
  // only when it is set. Also, with parksSeen, for a short spin before
  // sleeping (Spin).
  std::atomic<bool> attention{false};
  std::atomic<long long> parksSeen{0};
  bool finished = false;  // the thread's work is over (after quit, or a failed start)
  std::exception_ptr startFailure;

  // Set by a caller before `go`, read by the run's thread until it parks.
  long long target = 0;  // park after this pass
  long long every = 0;   // series rows, 0: none
  std::atomic<bool> interrupt{false};
  std::atomic<bool> passesEnded{false};  // EndPasses

  std::atomic<bool> running{true};
  std::atomic<long long> passes{0};
  // The run's thread's own records (thread-local there).
  const SimulationState* state = nullptr;
  const ids::StarIds* ids = nullptr;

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

// Waits on `cv` until `ready`, asking `interrupted` every `poll` without
// the lock. False when it said so first.
template <typename Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready,
               const RunThread::Test& interrupted, std::chrono::milliseconds poll) {
  if (!interrupted) {
    cv.wait(lock, ready);
    return true;
  }
  while (!cv.wait_for(lock, poll, ready)) {
    lock.unlock();
    const bool stop = interrupted();
    lock.lock();
    if (stop) return ready();
  }
  return true;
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

// Does the tasks handed over and a stop asked for; true when Stop was
// pressed (the run ends after this pass). On the run's thread, with the lock.
bool RunThread::Serve(Shared& s, std::unique_lock<std::mutex>& lock) {
  const bool standing = s.standing;
  while (!s.tasks.empty()) {
    Task* task = s.tasks.front();
    s.tasks.pop_front();
    s.standing = false;
    lock.unlock();
    (*task->body)();
    lock.lock();
    s.standing = standing;
    task->done = true;
    s.done.notify_all();
  }
  bool pressed = false;
  if (s.stopAsked || s.quit) {
    s.stopAsked = false;
    // Handlers run on this thread only: Stop is pressed here.
    if (s.running.load() && !s.stopping) {
      PressStop(s.stopping);
      pressed = true;
    }
  }
  s.attention.store(s.quit);
  return pressed;
}

// Stands still until a caller says go on (or stop, or quit), doing the tasks
// handed over meanwhile. On the run's thread.
void RunThread::Park(Shared& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  ++s.parks;
  s.parksSeen.store(s.parks);
  s.standing = true;
  s.done.notify_all();
  for (;;) {
    const auto work = [&s] { return !s.tasks.empty() || s.go || s.stopAsked || s.quit; };
    if (!work()) {
      lock.unlock();
      Spin([&s] { return s.attention.load(); });
      lock.lock();
    }
    s.wake.wait(lock, work);
    // A stop (or the end) lets the run go on to its stop test.
    if (Serve(s, lock) || s.quit || s.go) {
      s.go = false;
      s.standing = false;
      return;
    }
  }
}

// After every pass, inside the run's yield. On the run's thread.
void RunThread::AfterPass(Shared& s) {
  const long long pass = s.passes.load() + 1;
  s.passes.store(pass);
  ids::StampPass(pass);
  if (s.stopping) return;
  try {
    if (s.every > 0 && pass % s.every == 0) KeepRow(s.rows, s.lastRow, pass);
    if (s.attention.load()) {
      std::unique_lock<std::mutex> lock(s.mutex);
      if (Serve(s, lock)) {
        // Stopped: this pass is the last one made.
        if (s.every > 0) KeepRow(s.rows, s.lastRow, pass);
        return;
      }
    }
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
    s.ids = &ids::Current();
    // A Python run hands its star events over (events()): they are kept.
    ids::KeepEvents(true);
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
    s.quit = true;
    s.attention.store(true);
    s.wake.notify_all();
    lock.unlock();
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

RunThread::RunThread(const formats::Setup& setup) {
  Start([this, setup] {
    Shared& s = *shared_;
    StartProgram();
    drive::SetupPasses(
        setup, drive::kUntilStopped, [&s](long long) { AfterPass(s); }, [&s] { Park(s); });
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
    s.attention.store(true);
    s.wake.notify_all();
  }
  s.thread.join();
}

void RunThread::Run(const std::function<void()>& body, const Test& interrupted) {
  Shared& s = *shared_;
  Task task{&body};
  std::unique_lock<std::mutex> lock(s.mutex);
  s.tasks.push_back(&task);
  s.attention.store(true);
  s.wake.notify_all();
  const auto finished = [&task] { return task.done; };
  if (WaitUntil(s.done, lock, finished, interrupted, kPoll)) return;
  // Given up: a task not yet begun is withdrawn, one going on is waited for
  // (it uses this stack).
  const auto queued = std::find(s.tasks.begin(), s.tasks.end(), &task);
  if (queued != s.tasks.end()) {
    s.tasks.erase(queued);
  } else {
    s.done.wait(lock, finished);
  }
  throw Interrupted();
}

long long RunThread::Advance(long long passes, long long every, const Test& interrupted,
                             std::chrono::milliseconds poll) {
  Shared& s = *shared_;
  std::unique_lock<std::timed_mutex> turn(s.advanceMutex, std::defer_lock);
  while (!turn.try_lock_for(poll)) {
    if (interrupted && interrupted()) throw Interrupted();
  }
  const long long before = s.passes.load();
  if (passes <= 0 || !s.running.load() || s.passesEnded.load()) return 0;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.target = passes > drive::kUntilStopped - before ? drive::kUntilStopped : before + passes;
  s.every = every;
  s.interrupt.store(s.passesEnded.load());
  const long long parks = s.parks;
  s.go = true;
  s.attention.store(true);
  s.wake.notify_all();
  const auto parked = [&s, parks] { return s.parks > parks; };
  // A few passes are over before a sleeping thread would have woken.
  lock.unlock();
  Spin([&s, parks] { return s.parksSeen.load() > parks; });
  lock.lock();
  bool gaveUp = false;
  if (!WaitUntil(s.done, lock, parked, interrupted, poll)) {
    // The run stands still after its current pass.
    gaveUp = true;
    s.interrupt.store(true);
    s.done.wait(lock, parked);
  }
  s.every = 0;
  if (gaveUp) throw Interrupted();
  return s.passes.load() - before;
}

void RunThread::EndPasses() {
  shared_->passesEnded.store(true);
  shared_->interrupt.store(true);
}

bool RunThread::ReadStanding(const std::function<void()>& read) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.standing) return false;
  read();
  return true;
}

const SimulationState& RunThread::State() const { return *shared_->state; }
const ids::StarIds& RunThread::Ids() const { return *shared_->ids; }

bool RunThread::Running() const { return shared_->running.load(); }
long long RunThread::Passes() const { return shared_->passes.load(); }

std::vector<formats::SeriesRow> RunThread::TakeRows(const Test& interrupted) {
  return Call([this] { return std::exchange(shared_->rows, {}); }, interrupted);
}

std::vector<ids::StarEvent> RunThread::TakeEvents(const Test& interrupted) {
  return Call([] { return ids::TakeEvents(); }, interrupted);
}

void RunThread::Stop(const Test& interrupted) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.running.load()) return;
  s.stopAsked = true;
  s.attention.store(true);
  s.wake.notify_all();
  // The run ends after its pass, then its thread stands still.
  const auto ended = [&s] { return !s.running.load(); };
  if (!WaitUntil(s.done, lock, ended, interrupted, kPoll)) throw Interrupted();
}

}  // namespace starsim::python
