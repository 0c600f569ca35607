/*
 * Moves a run between the live globals and the formats' plain records. CaptureSnapshot reads Sim,
 * the run context (the active one between passes, else LastRun), the counts, the star ids, the
 * generator, every control field and table cell and the display picture into a Snapshot, then
 * checks it. ApplySnapshot goes the other way: it checks first, then sets the generator and the
 * display, the only steps that can fail, and rolls them back if they do; only after that does it
 * overwrite Sim, Counts, LastRun, the ids and the fields. DumpOfRun collects a smaller set of
 * fields and the shown rows for formats::BuildDump. ControlFieldHandles fixes the field order that
 * capture and apply share.
 */
#include "windows/saved_run.h"

#include <array>
#include <cstdint>
#include <string>

#include "engine/exact_trig.h"
#include "engine/state.h"
#include "formats/dump.h"
#include "formats/snapshot_fields.h"
#include "platform/toolkit.h"
#include "starsim/version.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/star_ids.h"
#include "windows/table_window.h"

namespace starsim {

namespace {

// Every refusal is a formats::Error, so callers catch a single type.
[[noreturn]] void Refuse(const std::string& what) { throw formats::Error(what); }

// The control window's fields, in the snapshot's order.
std::array<platform::Field, formats::kControlFields> ControlFieldHandles() {
  // The index in this list is the index into Snapshot::controlFields, so reordering it changes
  // which field each saved entry goes back into.
  const ControlWindow& f = Form1;
  return {f.Tstars,     f.Timax,      f.Tiend,    f.Tcycle,     f.Tecc,       f.Tlimit,  f.Tmcor,
          f.Tiprint[0], f.Tjprint[0], f.Trmin[0], f.Tiprint[1], f.Tjprint[1], f.Trmin[1]};
}

// Copies every value of the snapshot's lists from one record to the other.
template <typename To, typename From>
void CopyState(To& to, const From& from) {
  // The setting's name is ignored; plain assignment lets the same walk copy Sim into a snapshot
  // and a snapshot into Sim.
  const auto copy = [](const char*, auto& into, const auto& value) { into = value; };
  formats::ForEachSetting(copy, to, from);
  formats::ForEachStarArray(copy, to, from);
}

}  // namespace

formats::Snapshot CaptureSnapshot() {
  const RunContext* active = ActiveRun();
  // No active context while a run is in progress means it has not yet reached the end of its first
  // pass.
  if (active == nullptr && RunInProgress()) {
    Refuse("the run is still starting; it can be saved from the end of its first pass on");
  }
  // A LastRun with dt 0 is taken to mean that no run has finished yet.
  if (active == nullptr && LastRun.dt == 0) Refuse("there is no run to save yet");
  formats::Snapshot s;
  s.program = std::string("starsim ") + kVersion;
  s.seed = platform::RandomSeed();
  s.randomState = platform::RandomState();
  CopyState(s, Sim);
  s.context = active != nullptr ? *active : LastRun;
  s.counts = Counts;
  s.ids = ids::Current().ids;
  s.nextId = ids::Current().next;
  // Each field is saved with its text and both of its colours.
  const auto read = [](platform::Field field) {
    return formats::FieldState{formats::SavedFieldText(platform::FieldText(field)), platform::FieldBackColor(field),
                               platform::FieldTextColor(field)};
  };
  const auto handles = ControlFieldHandles();
  for (std::size_t k = 0; k < handles.size(); ++k) s.controlFields[k] = read(handles[k]);
  for (std::size_t k = 0; k < static_cast<std::size_t>(TableRows); ++k) {
    s.tableCells[k] = read(Form3.Text1[k]);
    s.rowsShown[k] = platform::IsControlVisible(Form3.Text1[k]);
  }
  s.picture = platform::SurfacePicture(Form2.window);
  // The check's message gets a prefix, so the report blames this run and not a file.
  try {
    formats::CheckSnapshot(s);
  } catch (const formats::Error& e) {
    Refuse(std::string("this run cannot be saved: ") + e.what());
  }
  return s;
}

void ApplySnapshot(const formats::Snapshot& s) {
  formats::CheckSnapshot(s);
  // What can still fail (the generator's state, the display's size) goes
  // first, and is undone if it does.
  const std::uint32_t oldSeed = platform::RandomSeed();
  const std::string oldState = platform::RandomState();
  const auto restoreRandom = [&] {
    platform::SeedRandom(oldSeed);
    platform::SetRandomState(oldState);
  };
  // The seed goes in first and the state after it, so the generator ends at the snapshot's
  // position and not at a fresh start from the seed.
  platform::SeedRandom(s.seed);
  if (!platform::SetRandomState(s.randomState)) {
    restoreRandom();
    Refuse("random is not a state of the random generator");
  }
  const platform::Window display = Form2.window;
  const int oldWidth = static_cast<int>(platform::DrawWidth(display));
  const int oldHeight = static_cast<int>(platform::DrawHeight(display));
  // The display is resized only when its size differs; otherwise only the picture is set.
  if (oldWidth != s.picture.width || oldHeight != s.picture.height) {
    // A resize keeps only what fits: the old picture is kept for the way back.
    const platform::Picture oldPicture = platform::SurfacePicture(display);
    // If either the resize or the picture fails, the size, the picture and the generator all go
    // back to what they were.
    if (!platform::SetDrawSize(display, s.picture.width, s.picture.height) ||
        !platform::SetSurfacePicture(display, s.picture)) {
      platform::SetDrawSize(display, oldWidth, oldHeight);
      platform::SetSurfacePicture(display, oldPicture);
      restoreRandom();
      Refuse("the display window cannot take a size of " + std::to_string(s.picture.width) + " x " +
             std::to_string(s.picture.height) + " pixels");
    }
  } else if (!platform::SetSurfacePicture(display, s.picture)) {
    // Nothing changed on the display.
    restoreRandom();
    Refuse("the display window did not take the picture");
  }

  // From here on nothing refuses, so the live state is overwritten.
  CopyState(Sim, s);
  // The constants a run start sets.
  Sim.Pi = kPi;
  Colours.ColorBlack = platform::PaletteColor(0);
  Colours.ColorWhite = platform::PaletteColor(15);
  Counts = s.counts;
  LastRun = s.context;
  // The next id is restored along with the slots, so later replacements never reuse an id already
  // given in the run.
  ids::Restore(ids::StarIds{s.ids, s.nextId});

  // Putting the Limit field's text back is not an edit of Limit: its change
  // handler would set Limit from the text and wipe the picture just put back.
  platform::OnChange(Form1.Tlimit, nullptr);
  const auto put = [](platform::Field field, const formats::FieldState& state) {
    platform::SetFieldText(field, state.text);
    platform::SetFieldBackColor(field, state.backColor);
    platform::SetFieldTextColor(field, state.textColor);
  };
  const auto handles = ControlFieldHandles();
  for (std::size_t k = 0; k < handles.size(); ++k) put(handles[k], s.controlFields[k]);
  // The handler is attached again only after every control field has been written.
  platform::OnChange(Form1.Tlimit, Tlimit_Change);
  for (std::size_t k = 0; k < static_cast<std::size_t>(TableRows); ++k) {
    put(Form3.Text1[k], s.tableCells[k]);
    ShowTableRow(static_cast<int>(k), s.rowsShown[k]);
  }
}

nlohmann::json DumpOfRun() {
  const RunContext* active = ActiveRun();
  // The two empty members are the field texts and the shown rows, which the loops below fill in.
  formats::DumpSource source{platform::RandomSeed(), Sim, active != nullptr ? *active : LastRun, Counts, {}, {}};
  // Only these seven fields go into the dump, named by these strings.
  for (const auto& [name, field] :
       {std::pair{"Tstars", Form1.Tstars}, std::pair{"Timax", Form1.Timax}, std::pair{"Tiend", Form1.Tiend},
        std::pair{"Tmcor", Form1.Tmcor}, std::pair{"Tiprint(1)", Form1.Tiprint[1]},
        std::pair{"Tjprint(1)", Form1.Tjprint[1]}, std::pair{"Trmin(1)", Form1.Trmin[1]}}) {
    source.fields.emplace_back(name, platform::FieldText(field));
  }
  // The dump's row array sets how many table rows are read.
  for (std::size_t k = 0; k < source.rowsShown.size(); ++k) {
    source.rowsShown[k] = platform::IsControlVisible(Form3.Text1[k]);
  }
  return formats::BuildDump(source);
}

}  // namespace starsim
