#include "scheduler/records.hpp"

#include <array>

#include "scheduler/strict_json.hpp"

namespace velmora::scheduler {

namespace {

constexpr std::array<std::string_view, 2> kResponseFields = {"data", "total"};
constexpr std::array<std::string_view, 6> kJobFields = {"id",       "name",    "type",
                                                        "schedule", "enabled", "status"};

std::expected<ApiBackupJob, std::string> read_job(const json::Node& node) {
  auto members = json::record(node, kJobFields, "ApiBackupJob");
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  ApiBackupJob job;
  auto id = json::as_string(*m[0], "id");
  if (!id) return std::unexpected(id.error());
  auto name = json::as_string(*m[1], "name");
  if (!name) return std::unexpected(name.error());
  auto type = json::as_string(*m[2], "type");
  if (!type) return std::unexpected(type.error());
  auto enabled = json::as_bool(*m[4], "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  auto status = json::as_string(*m[5], "status");
  if (!status) return std::unexpected(status.error());
  job.id = std::move(*id);
  job.name = std::move(*name);
  job.type = std::move(*type);
  job.schedule = m[3]->to_json();
  job.enabled = *enabled;
  job.status = std::move(*status);
  return job;
}

}  // namespace

std::expected<ApiBackupJobsResponse, std::string> read_backup_jobs_response(std::string_view body) {
  auto root = json::parse(body);
  if (!root) return std::unexpected(root.error());
  auto members = json::record(*root, kResponseFields, "ApiBackupJobsResponse");
  if (!members) return std::unexpected(members.error());
  const auto& data = *(*members)[0];
  if (data.kind != json::Node::Kind::array) {
    return std::unexpected("invalid type: " + std::string(data.kind_name()) +
                           ", expected a sequence for `data`");
  }
  ApiBackupJobsResponse response;
  auto total = json::as_u32(*(*members)[1], "total");
  if (!total) return std::unexpected(total.error());
  response.total = *total;
  response.data.reserve(data.items.size());
  for (const auto& item : data.items) {
    auto job = read_job(item);
    if (!job) return std::unexpected(job.error());
    response.data.push_back(std::move(*job));
  }
  return response;
}

std::optional<ScheduleConfig> read_schedule_config(const nlohmann::json& schedule) {
  if (schedule.is_object()) {
    auto cron = schedule.find("cron");
    auto zone = schedule.find("timezone");
    if (cron == schedule.end() || zone == schedule.end() || !cron->is_string() ||
        !zone->is_string()) {
      return std::nullopt;
    }
    return ScheduleConfig{cron->get<std::string>(), zone->get<std::string>()};
  }
  if (schedule.is_array() && schedule.size() == 2 && schedule[0].is_string() &&
      schedule[1].is_string()) {
    return ScheduleConfig{schedule[0].get<std::string>(), schedule[1].get<std::string>()};
  }
  return std::nullopt;
}

}  // namespace velmora::scheduler
