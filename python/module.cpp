// starsim._starsim: the compiled part of the Python package. A thin binding
// over RunThread (a run on a thread of its own) and the file formats; the
// package's Python code (starsim/__init__.py) checks the arguments and
// gives the interface its shape.
//
// Every call into a run lets go of the interpreter lock first and waits for
// the run without it, so other Python threads (and other runs) go on
// meanwhile; the lock is taken back only to build Python objects and, every
// tenth of a second of a wait, to look for Ctrl+C (and to show progress).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/dump.h"
#include "formats/png.h"
#include "formats/series.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "platform/toolkit.h"
#include "python/run_thread.h"
#include "starsim/version.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"
#include "windows/star_ids.h"

namespace py = pybind11;

namespace {

using starsim::python::RunThread;

// A wait for a run's thread that looks for Ctrl+C every tenth of a second:
// Python runs its signal handlers there (in the main thread), and a
// KeyboardInterrupt they raise ends the wait and is raised from the call.
// `body` gets the test and runs without the interpreter lock.
template <typename Body>
auto Waiting(Body body) {
  const RunThread::Test signalled = [] {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  };
  try {
    py::gil_scoped_release release;
    return body(signalled);
  } catch (const starsim::python::Interrupted&) {
    throw py::error_already_set();
  }
}

// A series row as a numpy record: the runner's CSV columns, in its order.
struct Row {
  std::int64_t run;
  std::int64_t pass;
  double StarCount;
  std::int64_t live;
  double StarCountStart;
  std::int64_t merges;
  std::int64_t replacements;
  std::int64_t removals;
  std::int64_t escapes;
  double rmin;
  double mass;
  double px;
  double py;
  double Lz;
  double kinetic;
  double potential;
  double energy;
};

Row RecordOf(const starsim::formats::SeriesRow& r) {
  const starsim::Diagnostics& d = r.diagnostics;
  return Row{r.run,
             r.pass,
             r.StarCount,
             d.live,
             r.StarCountStart,
             r.counts.merges,
             r.counts.replacements,
             r.counts.removals,
             r.counts.escapes,
             r.rmin,
             d.mass,
             d.px,
             d.py,
             d.Lz,
             d.kinetic,
             d.potential,
             d.energy};
}

starsim::formats::SeriesRow SeriesRowOf(const Row& r) {
  starsim::formats::SeriesRow row;
  row.run = r.run;
  row.pass = r.pass;
  row.StarCount = r.StarCount;
  row.StarCountStart = r.StarCountStart;
  row.counts = starsim::RunCounts{r.merges, r.replacements, r.removals, r.escapes};
  row.rmin = r.rmin;
  // `live` fits an int: at most 1001 stars.
  row.diagnostics =
      starsim::Diagnostics{static_cast<int>(r.live), r.mass, r.px, r.py, r.Lz, r.kinetic, r.potential, r.energy};
  return row;
}

py::array_t<Row> RowsArray(const std::vector<starsim::formats::SeriesRow>& rows) {
  py::array_t<Row> array(static_cast<py::ssize_t>(rows.size()));
  Row* out = array.mutable_data();
  for (std::size_t k = 0; k < rows.size(); ++k) out[k] = RecordOf(rows[k]);
  return array;
}

// The runner's CSV text of rows: its header and a line per row.
std::string SeriesCsv(const py::array_t<Row, py::array::c_style | py::array::forcecast>& rows) {
  std::string text = starsim::formats::SeriesHeader();
  const Row* in = rows.data();
  for (py::ssize_t k = 0; k < rows.size(); ++k) text += starsim::formats::SeriesLine(SeriesRowOf(in[k]));
  return text;
}

PyObject* g_snapshotError = nullptr;

[[noreturn]] void RaiseSnapshotError(const std::string& message) {
  PyErr_SetString(g_snapshotError, message.c_str());
  throw py::error_already_set();
}

PyObject* g_setupError = nullptr;
struct SetupErrorTag {};

[[noreturn]] void RaiseSetupError(const std::string& message) {
  PyErr_SetString(g_setupError, starsim::formats::ShowableText(message).c_str());
  throw py::error_already_set();
}

constexpr std::array<const char*, 5> kSetupColumns = {"x", "y", "vx", "vy", "mass"};

// A setup from the package's Setup object, read by its attributes (the
// package has checked their kinds; the columns are of one length there, and
// again here, so that a row is never read past a column's end).
starsim::formats::Setup SetupOf(const py::handle& given) {
  using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;
  starsim::formats::Setup setup;
  std::array<Column, 5> columns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    columns[c] = Column::ensure(given.attr(kSetupColumns[c]));
    if (!columns[c] || columns[c].ndim() != 1) {
      throw py::value_error(std::string(kSetupColumns[c]) + ": give a sequence of numbers");
    }
    if (columns[c].size() != columns[0].size()) throw py::value_error("the star columns differ in length");
  }
  setup.stars.resize(static_cast<std::size_t>(columns[0].size()));
  for (std::size_t k = 0; k < setup.stars.size(); ++k) {
    const auto at = static_cast<py::ssize_t>(k);
    setup.stars[k] =
        starsim::StarRow{columns[0].at(at), columns[1].at(at), columns[2].at(at), columns[3].at(at), columns[4].at(at)};
  }
  setup.end = given.attr("end").cast<double>();
  setup.ecc = given.attr("ecc").cast<double>();
  setup.mcor = given.attr("mcor").cast<double>();
  setup.limit = given.attr("limit").cast<double>();
  setup.width = given.attr("width").cast<int>();
  setup.height = given.attr("height").cast<int>();
  setup.seed = given.attr("seed").cast<std::uint32_t>();
  setup.name = given.attr("name").cast<std::string>();
  setup.title = given.attr("title").cast<std::string>();
  setup.description = given.attr("description").cast<std::string>();
  return setup;
}

// A setup as the keyword arguments of the package's Setup.
py::dict SetupDict(const starsim::formats::Setup& setup) {
  py::dict d;
  std::array<py::array_t<double>, 5> columns;
  for (auto& column : columns) column = py::array_t<double>(static_cast<py::ssize_t>(setup.stars.size()));
  for (std::size_t k = 0; k < setup.stars.size(); ++k) {
    const starsim::StarRow& row = setup.stars[k];
    const auto at = static_cast<py::ssize_t>(k);
    columns[0].mutable_at(at) = row.x;
    columns[1].mutable_at(at) = row.y;
    columns[2].mutable_at(at) = row.vx;
    columns[3].mutable_at(at) = row.vy;
    columns[4].mutable_at(at) = row.mass;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) d[kSetupColumns[c]] = columns[c];
  d["end"] = setup.end;
  d["ecc"] = setup.ecc;
  d["mcor"] = setup.mcor;
  d["limit"] = setup.limit;
  d["width"] = setup.width;
  d["height"] = setup.height;
  d["seed"] = setup.seed;
  d["name"] = setup.name;
  d["title"] = setup.title;
  d["description"] = setup.description;
  return d;
}

starsim::formats::Setup CheckedSetup(const py::handle& given) {
  starsim::formats::Setup setup = SetupOf(given);
  try {
    starsim::formats::CheckSetup(setup);
  } catch (const starsim::formats::Error& e) {
    RaiseSetupError(e.what());
  }
  return setup;
}

// A setup file read and checked; a refusal is the one sentence formats
// gives, naming the file, the line and the problem.
py::dict ReadSetup(const std::string& path) {
  starsim::formats::Setup setup;
  std::string refused;
  {
    py::gil_scoped_release release;
    try {
      setup = starsim::formats::ReadSetupFile(path);
    } catch (const starsim::formats::Error& e) {
      refused = e.what();
    }
  }
  if (!refused.empty()) RaiseSetupError(refused);
  return SetupDict(setup);
}

py::dict Lesson(const std::string& name) {
  try {
    return SetupDict(starsim::formats::FindLesson(name));
  } catch (const starsim::formats::Error& e) {
    RaiseSetupError(e.what());
  }
}

// Every lesson as (name, title, description), in teaching order.
std::vector<std::array<std::string, 3>> LessonList() {
  std::vector<std::array<std::string, 3>> list;
  for (const starsim::formats::LessonEntry& entry : starsim::formats::Lessons()) {
    list.push_back(
        {std::string(entry.name), std::string(entry.title), starsim::formats::FindLesson(entry.name).description});
  }
  return list;
}

std::string SetupText(const py::handle& given, bool csv) {
  const starsim::formats::Setup setup = CheckedSetup(given);
  return csv ? starsim::formats::SetupCsv(setup) : starsim::formats::SetupJson(setup);
}

// Writes through the formats' one writer: CSV for a name ending in .csv,
// JSON otherwise. A setup refused raises SetupError, a file that cannot be
// written OSError.
void WriteSetup(const py::handle& given, const std::string& path) {
  const starsim::formats::Setup setup = CheckedSetup(given);
  std::string failed;
  {
    py::gil_scoped_release release;
    try {
      starsim::formats::WriteSetupFile(path, setup);
    } catch (const starsim::formats::Error& e) {
      failed = e.what();
    }
  }
  if (!failed.empty()) {
    PyErr_SetString(PyExc_OSError, starsim::formats::ShowableText(failed).c_str());
    throw py::error_already_set();
  }
}

// A run as Python holds it. Closed, it has no thread and no state left.
class PyRun {
 public:
  explicit PyRun(std::shared_ptr<RunThread> run) : run_(std::move(run)) {}

  static std::unique_ptr<PyRun> Fresh(std::optional<std::string> stars, std::optional<std::string> end,
                                      std::optional<std::string> ecc, std::optional<std::string> mcor,
                                      std::optional<std::string> limit, int width, int height,
                                      std::optional<std::uint32_t> seed) {
    if (const std::optional<std::string> wrong = starsim::drive::CheckDisplaySize(width, height)) {
      throw py::value_error("width, height: " + *wrong);
    }
    const starsim::drive::RunSetup setup{std::move(stars), std::move(end), std::move(ecc), std::move(mcor),
                                         std::move(limit), width,          height,         seed};
    std::shared_ptr<RunThread> run;
    {
      py::gil_scoped_release release;
      run = std::make_shared<RunThread>(setup);
    }
    return std::make_unique<PyRun>(std::move(run));
  }

  static std::unique_ptr<PyRun> FromFile(const std::string& path) {
    std::shared_ptr<RunThread> run;
    std::string refused;
    {
      py::gil_scoped_release release;
      try {
        const starsim::formats::Snapshot saved = starsim::formats::ReadSnapshotFile(path);
        try {
          run = std::make_shared<RunThread>(saved);
        } catch (const starsim::formats::Error& e) {
          refused =
              "cannot load " + starsim::formats::FileInMessage(path, starsim::formats::FileUse::Read) + ": " + e.what();
        }
      } catch (const starsim::formats::Error& e) {
        refused = e.what();
      }
    }
    if (!run) RaiseSnapshotError(starsim::formats::ShowableText(refused));
    return std::make_unique<PyRun>(std::move(run));
  }

  // A run from a setup, standing before its first pass.
  static std::unique_ptr<PyRun> FromSetup(const py::handle& given) {
    const starsim::formats::Setup setup = CheckedSetup(given);
    std::shared_ptr<RunThread> run;
    std::string refused;
    {
      py::gil_scoped_release release;
      try {
        run = std::make_shared<RunThread>(setup);
      } catch (const starsim::formats::Error& e) {
        refused = e.what();
      }
    }
    if (!run) RaiseSetupError(refused);
    return std::make_unique<PyRun>(std::move(run));
  }

  // The run's stars and settings now, between two passes (or after the
  // run), as a setup that starts a run from them.
  py::dict Setup() {
    const std::shared_ptr<RunThread> run = Thread();
    starsim::formats::Setup setup;
    std::string refused;
    Waiting([&](const RunThread::Test& t) {
      try {
        setup = run->Call([] { return starsim::CaptureSetup(); }, t);
      } catch (const starsim::formats::Error& e) {
        refused = e.what();
      }
    });
    if (!refused.empty()) RaiseSetupError(refused);
    return SetupDict(setup);
  }

  // `progress` (None or a callable) is given the passes made so far every
  // tenth of a second; what it raises ends the advance as Ctrl+C does.
  long long Advance(long long passes, long long every, const py::object& progress) {
    const std::shared_ptr<RunThread> run = Thread();
    const long long before = run->Passes();
    const RunThread::Test interrupted = [&] {
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) return true;
      if (progress.is_none()) return false;
      try {
        progress(run->Passes() - before);
      } catch (py::error_already_set& e) {
        e.restore();
        return true;
      }
      return false;
    };
    try {
      py::gil_scoped_release release;
      return run->Advance(passes, every, interrupted);
    } catch (const starsim::python::Interrupted&) {
      throw py::error_already_set();
    }
  }

  py::array_t<Row> TakeRows() {
    const std::shared_ptr<RunThread> run = Thread();
    return RowsArray(Waiting([&run](const RunThread::Test& t) { return run->TakeRows(t); }));
  }

  // The star events since the last call, as columns: pass, kind (0 merge,
  // 1 replace, 2 remove, 3 escape), id, other, x, y, mass.
  py::tuple Events() {
    const std::shared_ptr<RunThread> run = Thread();
    const std::vector<starsim::ids::StarEvent> events =
        Waiting([&run](const RunThread::Test& t) { return run->TakeEvents(t); });
    const auto count = static_cast<py::ssize_t>(events.size());
    py::array_t<std::int64_t> pass(count), id(count), other(count);
    py::array_t<std::uint8_t> kind(count);
    py::array_t<double> x(count), y(count), mass(count);
    for (py::ssize_t k = 0; k < count; ++k) {
      const starsim::ids::StarEvent& e = events[static_cast<std::size_t>(k)];
      pass.mutable_at(k) = e.pass;
      kind.mutable_at(k) = static_cast<std::uint8_t>(e.kind);
      id.mutable_at(k) = e.id;
      other.mutable_at(k) = e.other;
      x.mutable_at(k) = e.x;
      y.mutable_at(k) = e.y;
      mass.mutable_at(k) = e.mass;
    }
    return py::make_tuple(pass, kind, id, other, x, y, mass);
  }

  void Stop() {
    const std::shared_ptr<RunThread> run = Thread();
    Waiting([&run](const RunThread::Test& t) { run->Stop(t); });
  }

  long long Passes() { return Thread()->Passes(); }
  bool Running() { return Thread()->Running(); }

  // x, y, vx, vy and mass of the stars that take part in the passes
  // (slots 0 to StarCount), and their ids, copied at one moment between two
  // passes.
  py::tuple Stars() {
    const std::shared_ptr<RunThread> run = Thread();
    struct Table {
      std::array<std::vector<double>, 5> columns;
      std::vector<std::int64_t> ids;
    };
    const Table table = Waiting([&run](const RunThread::Test& t) {
      return run->ReadState(
          [](const starsim::SimulationState& s, const starsim::ids::StarIds& named) {
            const auto count = static_cast<std::ptrdiff_t>(starsim::formats::LiveSlots(s.StarCount));
            Table copy;
            std::size_t k = 0;
            for (const starsim::StarArray* column : {&s.StarX, &s.StarY, &s.StarVX, &s.StarVY, &s.StarMass}) {
              copy.columns[k++].assign(column->begin(), column->begin() + count);
            }
            copy.ids.assign(named.ids.begin(), named.ids.begin() + count);
            return copy;
          },
          t);
    });
    py::tuple columns(6);
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      py::array_t<double> array(static_cast<py::ssize_t>(table.columns[k].size()));
      std::copy(table.columns[k].begin(), table.columns[k].end(), array.mutable_data());
      columns[k] = std::move(array);
    }
    py::array_t<std::int64_t> ids(static_cast<py::ssize_t>(table.ids.size()));
    std::copy(table.ids.begin(), table.ids.end(), ids.mutable_data());
    columns[5] = std::move(ids);
    return columns;
  }

  // What the run uses (after the run start's corrections), for repr().
  py::dict Settings() {
    const std::shared_ptr<RunThread> run = Thread();
    struct Used {
      double stars, starCount, ecc, mcor;
      int end, limit, width, height;
      std::uint32_t seed;
    };
    const Used used = Waiting([&run](const RunThread::Test& t) {
      return run->Call(
          [] {
            const starsim::SimulationState& s = starsim::Sim;
            const starsim::RunContext* active = starsim::ActiveRun();
            const starsim::RunContext& c = active != nullptr ? *active : starsim::LastRun;
            return Used{s.StarCountStart,
                        s.StarCount,
                        s.Eccentricity,
                        s.MassCorrection,
                        s.StarCountEnd,
                        s.Limit,
                        static_cast<int>(c.dispW),
                        static_cast<int>(c.dispH),
                        platform::RandomSeed()};
          },
          t);
    });
    py::dict d;
    d["StarCountStart"] = used.stars;
    d["StarCount"] = used.starCount;
    d["StarCountEnd"] = used.end;
    d["Eccentricity"] = used.ecc;
    d["MassCorrection"] = used.mcor;
    d["Limit"] = used.limit;
    d["width"] = used.width;
    d["height"] = used.height;
    d["seed"] = used.seed;
    return d;
  }

  // The display's picture, height x width x 3 bytes of red, green, blue.
  py::array_t<std::uint8_t> Picture() {
    const platform::Picture picture = Surface();
    py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(picture.height), static_cast<py::ssize_t>(picture.width),
                                     static_cast<py::ssize_t>(3)});
    std::uint8_t* out = array.mutable_data();
    for (const platform::Color colour : picture.pixels) {
      *out++ = static_cast<std::uint8_t>(colour >> 16);
      *out++ = static_cast<std::uint8_t>(colour >> 8);
      *out++ = static_cast<std::uint8_t>(colour);
    }
    return array;
  }

  py::bytes Png() {
    const platform::Picture picture = Surface();
    std::string png;
    {
      py::gil_scoped_release release;
      png = starsim::formats::EncodePng(picture.width, picture.height, picture.pixels);
    }
    return py::bytes(png);
  }

  std::string Dump() {
    const std::shared_ptr<RunThread> run = Thread();
    return Waiting([&run](const RunThread::Test& t) {
      return run->Call([] { return starsim::formats::DumpText(starsim::DumpOfRun()); }, t);
    });
  }

  py::array_t<Row> Diagnostics() {
    const std::shared_ptr<RunThread> run = Thread();
    const starsim::formats::SeriesRow row = Waiting([&run](const RunThread::Test& t) {
      // The passes made are counted on the run's thread, at the moment of the row.
      return run->Call([&run] { return starsim::formats::TakeSeriesRow(1, run->Passes()); }, t);
    });
    return RowsArray({row});
  }

  // The snapshot's text; the Python side writes it.
  void Save(const std::string& path) {
    const std::shared_ptr<RunThread> run = Thread();
    std::string refused, failed;
    Waiting([&](const RunThread::Test& t) {
      starsim::formats::Snapshot snapshot;
      try {
        snapshot = run->Call([] { return starsim::CaptureSnapshot(); }, t);
        try {
          starsim::formats::WriteSnapshotFile(path, snapshot);
        } catch (const starsim::formats::Error& e) {
          failed = e.what();
        }
      } catch (const starsim::formats::Error& e) {
        refused = e.what();
      }
    });
    if (!refused.empty()) throw std::runtime_error(starsim::formats::ShowableText(refused));
    if (!failed.empty()) {
      PyErr_SetString(PyExc_OSError, starsim::formats::ShowableText(failed).c_str());
      throw py::error_already_set();
    }
  }

  // A call going on in another thread keeps the run until it returns; an
  // advance there ends after its current pass.
  void Close() {
    std::shared_ptr<RunThread> run = std::move(run_);
    run_.reset();
    if (!run) return;
    run->EndPasses();
    py::gil_scoped_release release;
    run.reset();
  }
  bool Closed() const { return !run_; }

 private:
  // Each call holds the run while it lasts, so that a close() in another
  // thread cannot pull it away.
  std::shared_ptr<RunThread> Thread() {
    if (!run_) throw py::value_error("the run is closed");
    return run_;
  }

  platform::Picture Surface() {
    const std::shared_ptr<RunThread> run = Thread();
    return Waiting([&run](const RunThread::Test& t) {
      return run->Call([] { return platform::SurfacePicture(starsim::Form2.window); }, t);
    });
  }

  std::shared_ptr<RunThread> run_;
};

}  // namespace

PYBIND11_MODULE(_starsim, m) {
  m.doc() = "The compiled part of starsim: runs on threads of their own, and the file formats.";
  m.attr("version") = starsim::kVersion;

  PYBIND11_NUMPY_DTYPE_EX(Row, run, "run", pass, "pass", StarCount, "StarCount", live, "live", StarCountStart,
                          "StarCountStart", merges, "merges", replacements, "replacements", removals, "removals",
                          escapes, "escapes", rmin, "rmin", mass, "mass", px, "px", py, "py", Lz, "Lz", kinetic,
                          "kinetic", potential, "potential", energy, "energy");
  m.attr("row_dtype") = py::dtype::of<Row>();

  static py::exception<starsim::formats::Error> snapshotError(m, "SnapshotError", PyExc_ValueError);
  g_snapshotError = snapshotError.ptr();
  static py::exception<SetupErrorTag> setupError(m, "SetupError", PyExc_ValueError);
  g_setupError = setupError.ptr();

  py::class_<PyRun>(m, "_Run")
      .def(py::init(&PyRun::Fresh), py::arg("stars"), py::arg("end"), py::arg("ecc"), py::arg("mcor"), py::arg("limit"),
           py::arg("width"), py::arg("height"), py::arg("seed"))
      .def_static("open", &PyRun::FromFile, py::arg("path"))
      .def_static("from_setup", &PyRun::FromSetup, py::arg("setup"))
      .def("setup", &PyRun::Setup)
      .def("advance", &PyRun::Advance, py::arg("passes"), py::arg("every"), py::arg("progress"))
      .def("take_rows", &PyRun::TakeRows)
      .def("events", &PyRun::Events)
      .def("settings", &PyRun::Settings)
      .def("stop", &PyRun::Stop)
      .def_property_readonly("passes", &PyRun::Passes)
      .def_property_readonly("running", &PyRun::Running)
      .def_property_readonly("closed", &PyRun::Closed)
      .def("stars", &PyRun::Stars)
      .def("picture", &PyRun::Picture)
      .def("png", &PyRun::Png)
      .def("dump", &PyRun::Dump)
      .def("diagnostics", &PyRun::Diagnostics)
      .def("save", &PyRun::Save, py::arg("path"))
      .def("close", &PyRun::Close);

  m.def("series_csv", &SeriesCsv, py::arg("rows"));
  m.def("read_setup", &ReadSetup, py::arg("path"));
  m.def("lesson", &Lesson, py::arg("name"));
  m.def(
      "is_lesson", [](const std::string& name) { return starsim::formats::IsLesson(name); }, py::arg("name"));
  m.def("lessons", &LessonList);
  m.def(
      "check_setup", [](const py::handle& given) { (void)CheckedSetup(given); }, py::arg("setup"));
  m.def("setup_text", &SetupText, py::arg("setup"), py::arg("csv"));
  m.def("write_setup", &WriteSetup, py::arg("setup"), py::arg("path"));
}
