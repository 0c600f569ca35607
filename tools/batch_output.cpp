#include "tools/batch_output.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/state.h"
#include "platform/toolkit.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim::batch {

bool DisplaySizeUsable(int width, int height) {
  const float scale = (static_cast<float>(width) + static_cast<float>(height)) / 4.0f;
  return scale > 5.0f;
}

void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass) {
  // A run yields twice while it starts and once after every pass, so yield
  // 2 + P of this run is the end of pass P. Pressing Stop there ends the run
  // after that pass, exactly as in the desktop program.
  constexpr long long kStartYields = 2;
  const long long start = platform::memory::YieldCount();
  platform::memory::SetYieldHook([&](long long yieldNumber) {
    const long long pass = yieldNumber - start - kStartYields;
    if (pass < 1) return;
    if (afterPass) afterPass(pass);
    if (pass == passes) platform::memory::Click(Form1.CommandEnd);
  });
  platform::memory::Click(Form1.CommandSimulate);
  platform::memory::SetYieldHook({});
}

nlohmann::json BuildDump() {
  using nlohmann::json;
  const SimulationState& s = Sim;
  const RunContext& run = LastRun;

  json dump = json::object();
  dump["passCount"] = run.passCount;
  dump["StarCount"] = s.StarCount;
  dump["StarCountStart"] = s.StarCountStart;
  dump["StarCountEnd"] = s.StarCountEnd;
  dump["Limit"] = s.Limit;
  dump["Eccentricity"] = s.Eccentricity;
  dump["MassCorrection"] = s.MassCorrection;
  dump["OrbitRadiusMax"] = static_cast<double>(s.OrbitRadiusMax);
  dump["rmin"] = run.rmin;
  // The pair is unordered, and the engine puts it in increasing order only on
  // the passes that update the result fields, which depends on the wall
  // clock. Written smaller index first, the dump stays the same on every run.
  dump["imin"] = std::min(run.imin, run.jmin);
  dump["jmin"] = std::max(run.imin, run.jmin);

  dump["counts"] = {
      {"merges", Counts.merges},
      {"replacements", Counts.replacements},
      {"removals", Counts.removals},
      {"escapes", Counts.escapes},
  };

  dump["fields"] = {
      {"Tstars", platform::FieldText(Form1.Tstars)},
      {"Timax", platform::FieldText(Form1.Timax)},
      {"Tiend", platform::FieldText(Form1.Tiend)},
      {"Tmcor", platform::FieldText(Form1.Tmcor)},
      {"Tiprint(1)", platform::FieldText(Form1.Tiprint[1])},
      {"Tjprint(1)", platform::FieldText(Form1.Tjprint[1])},
      {"Trmin(1)", platform::FieldText(Form1.Trmin[1])},
  };

  json rows = json::array();
  for (const platform::Field& field : Form3.Text1) rows.push_back(platform::IsControlVisible(field));
  dump["rows"] = std::move(rows);

  json stars = json::array();
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    stars.push_back(json::array({s.StarX[k], s.StarY[k], s.StarVX[k], s.StarVY[k], s.StarMass[k]}));
  }
  dump["stars"] = std::move(stars);
  return dump;
}

std::string DumpText(const nlohmann::json& dump) {
  // Field texts are whatever was typed; bytes that are not UTF-8 are replaced
  // rather than failing the whole dump.
  return dump.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels) {
  if (width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw OutputError("cannot encode the display picture: its size does not match its pixels");
  }
  std::vector<png_byte> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const platform::Color c : pixels) {
    rgb.push_back(static_cast<png_byte>((c >> 16) & 0xFFu));
    rgb.push_back(static_cast<png_byte>((c >> 8) & 0xFFu));
    rgb.push_back(static_cast<png_byte>(c & 0xFFu));
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;

  // The simplified writer keeps libpng's error jumps inside the library. The
  // first call only measures, the second fills the buffer.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw OutputError("cannot encode the display picture: " + message);
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw OutputError("cannot encode the display picture: " + message);
  }
  bytes.resize(size);
  return bytes;
}

namespace {

std::string CannotWrite(const std::string& path, int error) {
  return "cannot write '" + path + "': " + std::strerror(error);
}

// Writes everything, going on after short writes and interrupted calls.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) throw OutputError("cannot write '': the file name is empty");
  const std::filesystem::path target(path);
  // The temporary file lives in the target's directory so that the rename
  // never crosses file systems and so is atomic. It is hidden and carries the
  // process id and a counter, so parallel writers do not collide.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  std::string name(1, '.');
  name.append(target.filename().string());
  name.append(".tmp-").append(std::to_string(::getpid())).append("-").append(std::to_string(counter++));
  temp.replace_filename(name);

  // 0666 before the umask, as for any file a program creates.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw OutputError(CannotWrite(path, errno));

  int error = 0;
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw OutputError(CannotWrite(path, error));
  }
}

}  // namespace starsim::batch
