// The cron scheduler of the task runtime: cron jobs built from six-field patterns, fired from a
// loop that wakes every half second on a UTC clock that tests can replace.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scheduler/cron_pattern.hpp"

namespace velmora::scheduler {

// The cron scheduler's names of its failures; reported by name only.
enum class CronFailure {
  CantRemove,
  CantAdd,
  CantInit,
  TickError,
  CantGetTimeUntil,
  Shutdown,
  ShutdownNotifier,
  AddShutdownNotifier,
  RemoveShutdownNotifier,
  FetchJob,
  SaveJob,
  StartScheduler,
  ErrorLoadingGuidList,
  ErrorLoadingJob,
  CouldNotGetTimeUntilNextTick,
  GetJobData,
  GetJobStore,
  JobTick,
  UpdateJobData,
  NoNextTick,
  CantListGuids,
  CantListNextTicks,
  NotifyOnStateError,
  ParseSchedule,
  JobTypeNotSet,
  RunOrRunAsyncNotSet,
  ScheduleNotSet,
};
std::string_view failure_name(CronFailure failure);

using CronJobId = std::string;  // a random UUID text
class CronScheduler;
using CronCallback =
    std::function<boost::asio::awaitable<void>(CronJobId, std::shared_ptr<CronScheduler>)>;

class CronJob {
 public:
  // ParseSchedule when the pattern is rejected.
  static std::expected<CronJob, CronFailure> build(std::string_view pattern, CronCallback callback);
  const CronJobId& id() const { return id_; }
  const CronPattern& pattern() const { return pattern_; }

 private:
  friend class CronScheduler;
  CronJob(CronPattern pattern, CronCallback callback);
  CronJobId id_;
  CronPattern pattern_;
  CronCallback callback_;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct CronOptions {
  Clock clock;  // the UTC clock; the system clock when empty
  std::chrono::milliseconds wake_interval{500};
};

class CronScheduler : public std::enable_shared_from_this<CronScheduler> {
 public:
  static std::expected<std::shared_ptr<CronScheduler>, CronFailure> create(
      boost::asio::any_io_executor executor, CronOptions options = {});
  ~CronScheduler();

  // Starts the wake loop; a second start changes nothing.
  boost::asio::awaitable<std::expected<void, CronFailure>> start();
  // Stops the wake loop; when it completes, no further firing happens.
  boost::asio::awaitable<std::expected<void, CronFailure>> shutdown();
  // Adds the job; its first firing is searched from the moment it is added.
  boost::asio::awaitable<std::expected<CronJobId, CronFailure>> add(CronJob job);
  // Puts `job` in the place of the cron job `earlier`, in one step: the job keeps the earlier
  // one's last firing (so a second already fired never fires again) and, when the pattern is
  // the same, its next firing too (so a due second not yet examined still fires). Without
  // `earlier` in the scheduler this is an addition.
  boost::asio::awaitable<std::expected<CronJobId, CronFailure>> replace(CronJobId earlier,
                                                                        CronJob job);
  boost::asio::awaitable<std::expected<void, CronFailure>> remove(CronJobId id);

  // One wake at the clock's current time: fires every due job and searches its next time.
  // Returns the number of jobs fired. The wake loop calls this; so do benchmarks.
  std::size_t wake_once();
  std::size_t job_count() const;
  bool running() const;
  // The next firing of a job, if it has one.
  std::optional<std::chrono::sys_seconds> next_firing(const CronJobId& id) const;

  struct Impl;

 private:
  explicit CronScheduler(std::unique_ptr<Impl> impl);
  std::expected<CronJobId, CronFailure> insert(std::optional<CronJobId> earlier, CronJob job);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::scheduler
