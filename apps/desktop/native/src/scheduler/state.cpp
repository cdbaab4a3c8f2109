#include "scheduler/state.hpp"

namespace velmora::scheduler {

nlohmann::ordered_json SchedulerStatus::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["running"] = running;
  out["job_count"] = job_count;
  out["job_ids"] = job_ids;
  return out;
}

std::string SchedulerError::text() const {
  switch (kind) {
    case Kind::CronParse:
      return "Cron parse hatası: " + detail;
    case Kind::StartFailed:
      return "Scheduler başlatma hatası: " + detail;
    case Kind::NotStarted:
      return "Scheduler henüz başlatılmadı";
    case Kind::Internal:
      return "İç hata: " + detail;
  }
  return detail;
}

}  // namespace velmora::scheduler
