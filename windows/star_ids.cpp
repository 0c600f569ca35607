/*
 * Keeps this thread's table of star ids by slot, plus an optional log of star events. The engine's
 * reports call Merging, Placed, Exchanged and MovedIntoGap, which update g_ids; while keeping is
 * on, they also append an event that carries the slot's current place. StampPass later gives the
 * pass number to events appended since the last stamp, and TakeEvents hands the log over and
 * resets it.
 */
#include "windows/star_ids.h"

#include <utility>

namespace starsim::ids {

namespace {

thread_local constinit StarIds g_ids;
thread_local constinit bool g_keep = false;
thread_local std::vector<StarEvent> g_events;
// Events before this index have their pass.
thread_local constinit std::size_t g_stamped = 0;

std::int64_t& IdOf(int slot) { return g_ids.ids[static_cast<std::size_t>(slot)]; }

// An event about the star in `slot`, with its place and `mass`.
void Keep(EventKind kind, std::int64_t id, std::int64_t other, int slot, double mass) {
  // With keeping off, the ids still change but no event is stored.
  if (!g_keep) return;
  const auto k = static_cast<std::size_t>(slot);
  // The pass stays 0 until StampPass reaches this event.
  g_events.push_back(StarEvent{0, kind, id, other, Sim.StarX[k], Sim.StarY[k], mass});
}

double MassOf(int slot) { return Sim.StarMass[static_cast<std::size_t>(slot)]; }

}  // namespace

const StarIds& Current() { return g_ids; }

void NumberBySlot() {
  const int live = formats::LiveSlots(Sim.StarCount);
  // For example, with live 5, slots 0 to 4 get ids 0 to 4, every other slot gets kNoStar, and next
  // becomes 5.
  for (int k = 0; k < StarSlots; ++k) IdOf(k) = k < live ? k : kNoStar;
  g_ids.next = live;
}

void Restore(const StarIds& saved) { g_ids = saved; }

const char* KindName(EventKind kind) {
  switch (kind) {
    case EventKind::Merge:
      return "merge";
    case EventKind::Replace:
      return "replace";
    case EventKind::Remove:
      return "remove";
    case EventKind::Escape:
      return "escape";
  }
  return "";
}

void KeepEvents(bool keep) {
  g_keep = keep;
  if (!keep) {
    g_events.clear();
    // Stopping also releases the log's memory.
    g_events.shrink_to_fit();
    g_stamped = 0;
  }
}

void StampPass(long long pass) {
  for (; g_stamped < g_events.size(); ++g_stamped) g_events[g_stamped].pass = pass;
}

std::vector<StarEvent> TakeEvents() {
  // Stamping starts again at the start of the now empty log.
  g_stamped = 0;
  return std::exchange(g_events, {});
}

void Merging(int lo, int hi) {
  // The mass the merger gives the survivor: the same sum, in either order.
  Keep(EventKind::Merge, IdOf(lo), IdOf(hi), lo, MassOf(lo) + MassOf(hi));
}

void Placed(int k, bool escape) {
  std::int64_t& id = IdOf(k);
  if (escape) {
    Keep(EventKind::Escape, id, kNoStar, k, MassOf(k));
    return;
  }
  // The replaced star's id is reported as absorbed; the new star takes next, which then moves on
  // by one.
  const std::int64_t absorbed = id;
  id = g_ids.next++;
  Keep(EventKind::Replace, id, absorbed, k, MassOf(k));
}

void Exchanged(int a, int b) { std::swap(IdOf(a), IdOf(b)); }

void MovedIntoGap(int from, int to) {
  const std::int64_t absorbed = IdOf(to);
  // When from equals to, the absorbed star held the highest slot itself, so no star moved.
  const std::int64_t moved = from == to ? kNoStar : IdOf(from);
  IdOf(to) = IdOf(from);
  IdOf(from) = kNoStar;
  Keep(EventKind::Remove, moved, absorbed, to, MassOf(to));
}

}  // namespace starsim::ids
