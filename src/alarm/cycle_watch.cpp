#include "alarm/cycle_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <rtt/os/threads.hpp>

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr std::size_t kReportsWaiting = 64;

bool RealTimeCycle(const RTT::Activity& activity) {
  return activity.isRunning() && activity.isPeriodic() && activity.getScheduler() == ORO_SCHED_RT;
}

double Milliseconds(double seconds) { return seconds * 1e3; }

// The largest of 1, 10, 100, ... not above `count` (0 for none).
unsigned long long OverrunStep(unsigned long long count) {
  unsigned long long step = 0;
  for (unsigned long long p = 1; p <= count; p *= 10) {
    step = p;
    if (p > count / 10) break;
  }
  return step;
}

// How long the thread `tid` of this process has waited runnable for a CPU [ns], as the kernel
// counts it; -1 where it cannot be read. A few system calls and no allocation.
long long RunQueueWaitNs(int tid) {
  if (tid <= 0) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[96];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // "<time on a CPU> <time waiting for one> <time slices>"
  char* end = nullptr;
  std::strtoll(text, &end, 10);
  if (end == text) return -1;
  const char* wait = end;
  const long long ns = std::strtoll(wait, &end, 10);
  return end == wait ? -1 : ns;
}

}  // namespace

CycleWatch::CycleWatch(Handler handler, Filter filter)
    : m_filter(filter ? std::move(filter) : Filter(RealTimeCycle)),
      m_reporter("CycleWatchAlarm", kReportsWaiting, std::move(handler)),
      m_activity(ORO_SCHED_RT, RTT::os::HighestPriority, kWatchPeriod, 0, this, "CycleWatch") {}

CycleWatch::~CycleWatch() { Stop(); }

bool CycleWatch::Start() { return m_activity.isRunning() || m_activity.start(); }

void CycleWatch::Stop() {
  if (m_activity.isRunning()) m_activity.stop();
}

double CycleWatch::Bound(double period) { return std::max(kBoundPeriods * period, kMinBound); }

void CycleWatch::Look(long long now_ns) { Look(now_ns, RunQueueWaitNs(m_activity.getThreadTid())); }

long long CycleWatch::HeldIn(long long gap_ns, long long own_wait_ns) const {
  const long long held_looks_ns = static_cast<long long>(kHeldLooks * kWatchPeriod * kNsPerSecond);
  if (gap_ns <= held_looks_ns || own_wait_ns < 0 || m_last_wait_ns < 0) return 0;
  const long long waited_ns = std::min(std::max(own_wait_ns - m_last_wait_ns, 0LL), gap_ns);
  const long long held_ns = gap_ns - waited_ns;
  return held_ns > held_looks_ns ? held_ns : 0;
}

void CycleWatch::Look(long long now_ns, long long own_wait_ns) {
  // Counts() holds the table for a moment: this look is skipped, the next one comes soon.
  std::unique_lock<std::mutex> lock(m_entries_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  for (Entry& entry : m_entries) entry.seen = false;
  // The watch runs at the highest priority on any CPU: a look that comes long after the one
  // before, while the watching thread did not even wait for a CPU, means that nothing of
  // the process ran meanwhile (the machine held it, as a host does with its virtual
  // machine). No activity was starved by another's load then: each has its bound again
  // from the hold's end. Where the watch waited for a CPU, it was starved with the rest
  // (every CPU of the process taken at its priority): that time counts as lateness, and so
  // does the wait at the end of a hold.
  const long long gap_ns = m_last_look_ns > 0 ? now_ns - m_last_look_ns : 0;
  const long long held_ns = HeldIn(gap_ns, own_wait_ns);
  m_look_before_ns = m_last_look_ns;
  m_last_look_ns = now_ns;
  m_last_wait_ns = own_wait_ns;
  if (held_ns > 0) {
    m_resumed_ns = now_ns - (gap_ns - held_ns);
    m_holds.fetch_add(1, std::memory_order_relaxed);
    if (held_ns > m_longest_hold_ns.load(std::memory_order_relaxed)) m_longest_hold_ns.store(held_ns);
  }
  m_smallest_bound = 0.0;
  // The activities as published for a real-time reader: the look waits for no thread that
  // makes or ends one. Captures that fit the function's own storage: no allocation.
  m_registry_full = !RTT::Activity::VisitPublishedActivities(
      [this, now_ns](const RTT::Activity& activity) { LookAt(activity, now_ns); });
  if (held_ns > 0) {
    Event held{};
    held.kind = Kind::kHeld;
    held.missed = held_ns / kNsPerSecond;
    held.bound = m_smallest_bound;
    m_reporter.Post(held);
  }
  for (Entry& entry : m_entries) {
    if (entry.serial == 0 || entry.seen) continue;
    if (entry.starved) m_starved.fetch_sub(1, std::memory_order_acq_rel);  // stopped or gone
    entry = Entry();
  }
}

void CycleWatch::LookAt(const RTT::Activity& activity, long long now_ns) {
  if (&activity == &m_activity || !m_filter(activity)) return;
  Entry* entry = EntryOf(activity.getSerial());
  if (entry == nullptr) return;
  entry->seen = true;
  const double bound = Bound(activity.getPeriod());
  if (m_smallest_bound == 0.0 || bound < m_smallest_bound) m_smallest_bound = bound;
  // Taken at every look, so that what it tells began after the look before; what came
  // before the first look is not the watch's.
  long long late_begin_ns = activity.takeLateBeginNs();
  if (!entry->looked) late_begin_ns = 0;
  entry->looked = true;
  const unsigned long long overruns = OverrunStep(activity.getOverrunCount());
  if (overruns > entry->overruns_told) {
    entry->overruns_told = overruns;
    Post(activity, *entry, Kind::kOverran, 0);
  }
  const long long deadline_ns = activity.getDeadlineNs();
  // A spell under way goes on through a hold of the process; a new one counts from the end
  // of the hold.
  const long long since_ns = entry->starved ? deadline_ns : std::max(deadline_ns, m_resumed_ns);
  const long long missed_ns = deadline_ns > 0 ? std::max(0LL, now_ns - since_ns) : 0;
  const long long bound_ns = static_cast<long long>(bound * kNsPerSecond);
  // Starved is a cycle that has not done its step by its bound: its next step does not
  // begin (the thread gets no CPU), or its step does not end (another program's load took
  // the CPU in the middle of it, or it computes or waits that long). Either way what it
  // reads or writes each cycle goes unseen for that long. A real-time step never waits for
  // another component: what would wait is handed on (safety::HandOff).
  if (missed_ns > bound_ns) {
    entry->spell_ns = std::max(entry->spell_ns, missed_ns);
    if (entry->starved) return;
    // The count changes before the report goes: whoever handles it finds it counted.
    entry->starved = true;
    ++entry->spells;
    m_starved.fetch_add(1, std::memory_order_acq_rel);
    Post(activity, *entry, Kind::kStarved, missed_ns);
  } else if (entry->starved) {
    entry->starved = false;
    m_starved.fetch_sub(1, std::memory_order_acq_rel);
    Post(activity, *entry, Kind::kStepsAgain, entry->spell_ns);
    entry->spell_ns = 0;
  } else if (late_begin_ns > bound_ns && m_look_before_ns - late_begin_ns >= m_resumed_ns) {
    // A step began beyond its bound after the look before and before this one: the spell
    // began and ended between them (its step was due after the last hold of the process).
    ++entry->spells;
    Post(activity, *entry, Kind::kStarved, late_begin_ns);
    Post(activity, *entry, Kind::kStepsAgain, late_begin_ns);
  }
}

CycleWatch::Entry* CycleWatch::EntryOf(unsigned long long serial) {
  Entry* free = nullptr;
  for (Entry& entry : m_entries) {
    if (entry.serial == serial) return &entry;
    if (entry.serial == 0 && free == nullptr) free = &entry;
  }
  if (free != nullptr) {
    free->serial = serial;
    return free;
  }
  // More activities than the table holds is a fault of the build; Counts tells it (this
  // thread does not log).
  m_table_full = true;
  return nullptr;
}

void CycleWatch::Post(const RTT::Activity& activity, const Entry& entry, Kind kind, long long missed_ns) {
  Event event{};
  event.kind = kind;
  std::strncpy(event.name, activity.getName(), kNameSize - 1);
  event.period = activity.getPeriod();
  event.missed = missed_ns / kNsPerSecond;
  event.bound = Bound(event.period);
  event.steps = activity.getStepCount();
  event.overruns = activity.getOverrunCount();
  event.spells = entry.spells;
  m_reporter.Post(event);
}

std::string CycleWatch::Counts() const {
  // The table copied at once: the looks skipped meanwhile last through no wait for the
  // registry's lock and no allocation of the text.
  std::array<Entry, kMaxWatched> entries;
  {
    std::lock_guard<std::mutex> lock(m_entries_mutex);
    entries = m_entries;
  }
  std::ostringstream out;
  RTT::Activity::VisitActivities([&](const RTT::Activity& activity) {
    if (&activity == &m_activity || !m_filter(activity) || activity.getStepCount() == 0) return;
    unsigned spells = 0;
    for (const Entry& entry : entries) {
      if (entry.serial == activity.getSerial()) spells = entry.spells;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s: period %.1f ms, %llu steps, %llu overruns, at most %.1f ms late, %u spells "
                  "beyond %.0f ms\n", activity.getName(), Milliseconds(activity.getPeriod()), activity.getStepCount(),
                  activity.getOverrunCount(), Milliseconds(activity.getWorstMissNs() / kNsPerSecond), spells,
                  Milliseconds(Bound(activity.getPeriod())));
    out << line;
  });
  const unsigned long long holds = m_holds.load(std::memory_order_relaxed);
  if (holds > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "the process held %llu times, at most %.1f ms (no activity counted late then)\n",
                  holds, Milliseconds(m_longest_hold_ns.load() / kNsPerSecond));
    out << line;
  }
  if (m_table_full) out << "more than " << kMaxWatched << " real-time activities: those beyond are not watched\n";
  if (m_registry_full) {
    out << "more than " << RTT::Activity::kPublished << " activities in the process: those beyond are not watched\n";
  }
  return out.str();
}
