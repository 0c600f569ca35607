// Every star's name over a run, and what happened to it.
//
// Slots are not stars: a merger compacts the table (a fresh double star
// moves down into a low slot, the highest live star fills a closed gap), so
// slot k is not the same star from one pass to the next. Here each star gets
// an id when it comes into the run and keeps it wherever it goes: slot 0 (the
// central star) is 0, the stars live at a run's start are 1 to N in their
// slots, each replacement gets the next id never given before in the run,
// and a star put back after an escape keeps its own. In a merger the star
// that survives (the lower slot) keeps its id; the absorbed one's id is gone.
//
// The table follows the engine's reports (engine/report.h), which fire only
// at those events; nothing of it is read by a pass, so it changes no bit of
// a run. Like every record of a run it is one per thread.
//
// The events themselves (merger, replacement, removal, escape) are kept
// only while someone asks for them (the runner's --events, the Python
// module): a desktop run of days would otherwise gather them without end.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/state.h"
#include "formats/snapshot.h"

namespace starsim::ids {

// The id of a slot that holds no live star.
inline constexpr std::int64_t kNoStar = formats::kNoStarId;

// The ids of the slots: ids[k] names the star in slot k for k from 0 to the
// integer part of StarCount, kNoStar above. `next` is the id the next new
// star gets.
struct StarIds {
  std::array<std::int64_t, StarSlots> ids{};
  std::int64_t next = 1;
};

// This thread's table.
const StarIds& Current();
// Numbers the live stars of the state as a run start does: slot k is k, the
// others none, the next id one above the highest live slot.
void NumberBySlot();
// Puts a saved table back (a saved run goes on).
void Restore(const StarIds& saved);

enum class EventKind : std::uint8_t { Merge, Replace, Remove, Escape };
// "merge", "replace", "remove", "escape": the words of the event files.
const char* KindName(EventKind kind);

// One event, with the star it names after it:
//   merge   `id` survived and absorbed `other`; x, y where it stands (the
//           survivor's place), its mass after the merger;
//   replace `id` is a new star in the slot of the absorbed `other`, placed
//           at x, y with its start mass;
//   remove  no new star came: `id` (the highest live star) moved into the
//           slot of the absorbed `other`, at x, y with its mass; kNoStar
//           when `other` held that highest slot itself (x, y where it was
//           absorbed, mass 0);
//   escape  `id` strayed and was put back at x, y (`other` kNoStar).
// Every merger gives a merge event and then a replace or remove event, so
// the counts of a run match RunCounts. `pass` is the pass it happened in,
// counted from the run's start (a saved run's passes included), as the
// driver stamps it after the pass.
struct StarEvent {
  long long pass = 0;
  EventKind kind = EventKind::Merge;
  std::int64_t id = kNoStar;
  std::int64_t other = kNoStar;
  double x = 0;
  double y = 0;
  double mass = 0;  // StarMass
};

// What the engine reports (windows/engine_reports.cpp passes it on):
// stars lo < hi are about to merge; star k was placed after an escape (the
// same star) or as a replacement (a new one); slots a and b were exchanged;
// the star in slot `from` filled the gap at `to`.
void Merging(int lo, int hi);
void Placed(int k, bool escape);
void Exchanged(int a, int b);
void MovedIntoGap(int from, int to);

// Starts or stops keeping events (off at first). Stopping drops those kept.
void KeepEvents(bool keep);
// Gives `pass` to the events kept since the last call: the driver calls it
// after every pass (cheap when there were none).
void StampPass(long long pass);
// The events kept since the last call, in the order they happened.
std::vector<StarEvent> TakeEvents();

}  // namespace starsim::ids
