/*
 * Keeps cron jobs keyed by a random UUID text in a map guarded by one mutex, each with its
 * pattern, callback, next due second and last fired second. start spawns a loop on a strand that
 * calls wake_once, then waits wake_interval on a timer, until shutdown sets the stopping flag.
 * wake_once picks due entries under the lock, moves their next second forward, and spawns their
 * callbacks outside it. add and replace share insert, which decides an entry's first second from
 * the clock. A scheduler must be made through create, because wake_once and start call
 * shared_from_this.
 */
#include "scheduler/cron_scheduler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "scheduler/task.hpp"

namespace velmora::scheduler {

using namespace std::chrono;
namespace asio = boost::asio;

std::string_view failure_name(CronFailure failure) {
  // The array is indexed by the enum's value without a check, so its order and its count of 27
  // must stay exactly those of CronFailure.
  static constexpr std::array<std::string_view, 27> kNames = {
      "CantRemove",
      "CantAdd",
      "CantInit",
      "TickError",
      "CantGetTimeUntil",
      "Shutdown",
      "ShutdownNotifier",
      "AddShutdownNotifier",
      "RemoveShutdownNotifier",
      "FetchJob",
      "SaveJob",
      "StartScheduler",
      "ErrorLoadingGuidList",
      "ErrorLoadingJob",
      "CouldNotGetTimeUntilNextTick",
      "GetJobData",
      "GetJobStore",
      "JobTick",
      "UpdateJobData",
      "NoNextTick",
      "CantListGuids",
      "CantListNextTicks",
      "NotifyOnStateError",
      "ParseSchedule",
      "JobTypeNotSet",
      "RunOrRunAsyncNotSet",
      "ScheduleNotSet",
  };
  return kNames[static_cast<size_t>(failure)];
}

namespace {

// Builds a random version 4 UUID text from two 64-bit draws of a per-thread generator that is
// seeded once per thread from std::random_device.
CronJobId random_uuid() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The masks force the version nibble to 4 here, and the two top bits of the low half to binary
  // 10, as the version 4 UUID layout requires.
  const uint64_t hi = (rng() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  const uint64_t lo = (rng() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF,
                     hi & 0xFFFF, lo >> 48, lo & 0xFFFFFFFFFFFFULL);
}

}  // namespace

CronJob::CronJob(CronPattern pattern, CronCallback callback)
    : id_(random_uuid()), pattern_(std::move(pattern)), callback_(std::move(callback)) {}

std::expected<CronJob, CronFailure> CronJob::build(std::string_view pattern,
                                                   CronCallback callback) {
  // A rejected pattern is reported before a missing callback, so a job lacking both yields
  // ParseSchedule.
  auto parsed = CronPattern::parse(pattern);
  if (!parsed) return std::unexpected(CronFailure::ParseSchedule);
  if (!callback) return std::unexpected(CronFailure::RunOrRunAsyncNotSet);
  return CronJob(std::move(*parsed), std::move(callback));
}

struct Entry {
  CronPattern pattern;
  CronCallback callback;
  std::optional<sys_seconds> next;
  std::optional<sys_seconds> last;
};

struct CronScheduler::Impl {
  // The timer is bound to the strand, so its waits complete there, in the same place the wake loop
  // and shutdown's flag setting run.
  Impl(asio::any_io_executor ex, CronOptions opts)
      : executor(std::move(ex)),
        strand(asio::make_strand(executor)),
        timer(strand),
        options(std::move(opts)) {
    // An empty clock falls back to the system clock, so every later options.clock() call has
    // something to call.
    if (!options.clock) options.clock = [] { return system_clock::now(); };
  }

  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;  // touched on the strand only
  CronOptions options;

  mutable std::mutex mutex;
  std::unordered_map<CronJobId, Entry> jobs;
  bool started = false;
  bool stopping = false;
};

CronScheduler::CronScheduler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CronScheduler::~CronScheduler() = default;

std::expected<std::shared_ptr<CronScheduler>, CronFailure> CronScheduler::create(
    asio::any_io_executor executor, CronOptions options) {
  // A null executor and a zero or negative wake_interval are both refused as CantInit; nothing is
  // started here.
  if (!executor) return std::unexpected(CronFailure::CantInit);
  if (options.wake_interval <= milliseconds::zero()) return std::unexpected(CronFailure::CantInit);
  return std::shared_ptr<CronScheduler>(
      new CronScheduler(std::make_unique<Impl>(std::move(executor), std::move(options))));
}

namespace {

// Searches from the whole second that follows the wake's own second, so that a job due in
// every second keeps firing in every second.
sys_seconds after_wake(system_clock::time_point now) { return floor<seconds>(now) + seconds{1}; }

}  // namespace

// For example, at 12:00:00.300 an entry whose next is 12:00:00 fires, its last becomes 12:00:00
// and its next is searched from 12:00:01. Due callbacks are copied out so they run outside the
// mutex.
std::size_t CronScheduler::wake_once() {
  const auto now = impl_->options.clock();
  const auto now_s = floor<seconds>(now);
  std::vector<std::pair<CronJobId, CronCallback>> due;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return 0;
    for (auto& [id, entry] : impl_->jobs) {
      if (!entry.next || *entry.next > now_s) continue;
      // Guards against firing a second that has already fired, since the loop may wake several
      // times within one second.
      if (entry.last && *entry.next <= *entry.last) continue;
      entry.last = entry.next;
      // Firings missed while the process was held up are not made up: search from now.
      entry.next = entry.pattern.next_at_or_after(after_wake(now));
      due.emplace_back(id, entry.callback);
    }
  }
  auto self = shared_from_this();
  for (auto& [id, callback] : due) {
    // Each firing runs as its own coroutine on the executor, so a slow callback holds up neither
    // the wake loop nor the other jobs.
    asio::co_spawn(impl_->executor, callback(id, self), fatal_on_exception);
  }
  return due.size();
}

boost::asio::awaitable<std::expected<void, CronFailure>> CronScheduler::start() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) co_return std::unexpected(CronFailure::StartScheduler);
    // Once stopping is set, the scheduler cannot be started again.
    if (impl_->started) co_return std::expected<void, CronFailure>{};
    impl_->started = true;
  }
  auto self = shared_from_this();
  asio::co_spawn(
      impl_->strand,
      [self]() -> asio::awaitable<void> {
        auto& impl = *self->impl_;
        for (;;) {
          {
            std::lock_guard lock(impl.mutex);
            if (impl.stopping) co_return;
          }
          self->wake_once();
          impl.timer.expires_after(impl.options.wake_interval);
          boost::system::error_code ec;
          // The error code swallows the timer's cancellation, so shutdown's cancel ends the wait
          // early and the loop then sees stopping and returns.
          co_await impl.timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
      },
      fatal_on_exception);
  co_return std::expected<void, CronFailure>{};
}

boost::asio::awaitable<std::expected<void, CronFailure>> CronScheduler::shutdown() {
  // On the loop's strand: once the flag is set there, the loop cannot wake again.
  co_await asio::post(impl_->strand, asio::use_awaitable);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->timer.cancel();
  // One more hop onto the plain executor before reporting completion to the caller.
  co_await asio::post(impl_->executor, asio::use_awaitable);
  co_return std::expected<void, CronFailure>{};
}

boost::asio::awaitable<std::expected<CronJobId, CronFailure>> CronScheduler::add(CronJob job) {
  co_return insert(std::nullopt, std::move(job));
}

boost::asio::awaitable<std::expected<CronJobId, CronFailure>> CronScheduler::replace(
    CronJobId earlier, CronJob job) {
  co_return insert(std::move(earlier), std::move(job));
}

// With an earlier entry, the new entry takes its last; with an identical pattern it also takes its
// next, else next is searched afresh. The earlier entry is erased and the new job is stored under
// the new job's own id, not the earlier one.
std::expected<CronJobId, CronFailure> CronScheduler::insert(std::optional<CronJobId> earlier,
                                                            CronJob job) {
  Entry entry{std::move(job.pattern_), std::move(job.callback_), std::nullopt, std::nullopt};
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopping) return std::unexpected(CronFailure::CantAdd);
  // The clock is read under the lock: a wake cannot slip in between the reading and the entry.
  const auto now = impl_->options.clock();
  auto previous = earlier ? impl_->jobs.find(*earlier) : impl_->jobs.end();
  if (previous != impl_->jobs.end()) {
    entry.last = previous->second.last;
    if (previous->second.pattern == entry.pattern) entry.next = previous->second.next;
  }
  // ceil means an add at exactly 12:00:00.000 may still fire at 12:00:00, while an add at
  // 12:00:00.300 starts looking from 12:00:01.
  if (previous == impl_->jobs.end() || !(previous->second.pattern == entry.pattern)) {
    // From the moment of adding: a second that began before it is not this job's.
    entry.next = entry.pattern.next_at_or_after(ceil<seconds>(now));
    // Example: last 10:00:05 and now 10:00:04.200 give a candidate of 10:00:05, so the search
    // restarts from 10:00:06 and the fired second never repeats.
    if (entry.next && entry.last && *entry.next <= *entry.last) {
      entry.next = entry.pattern.next_at_or_after(*entry.last + seconds{1});
    }
  }
  if (previous != impl_->jobs.end()) impl_->jobs.erase(previous);
  // Fails only if the new id is already in the map; by then the earlier entry has already been
  // erased.
  if (!impl_->jobs.emplace(job.id_, std::move(entry)).second) {
    return std::unexpected(CronFailure::CantAdd);
  }
  return job.id_;
}

boost::asio::awaitable<std::expected<void, CronFailure>> CronScheduler::remove(CronJobId id) {
  std::lock_guard lock(impl_->mutex);
  // An unknown id is reported as CantRemove.
  if (impl_->jobs.erase(id) == 0) co_return std::unexpected(CronFailure::CantRemove);
  co_return std::expected<void, CronFailure>{};
}

std::size_t CronScheduler::job_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->jobs.size();
}

bool CronScheduler::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->started && !impl_->stopping;
}

std::optional<sys_seconds> CronScheduler::next_firing(const CronJobId& id) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->jobs.find(id);
  if (it == impl_->jobs.end()) return std::nullopt;
  return it->second.next;
}

}  // namespace velmora::scheduler
