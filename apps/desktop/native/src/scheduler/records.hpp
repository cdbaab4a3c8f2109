// The scheduler's reduced readings of the service's backup-job list.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::scheduler {

struct ScheduleConfig {
  std::string cron;
  std::string timezone;
};

struct ApiBackupJob {
  std::string id;
  std::string name;
  std::string type;
  nlohmann::json schedule;  // any JSON value, null included
  bool enabled = false;
  std::string status;
};

struct ApiBackupJobsResponse {
  std::vector<ApiBackupJob> data;
  std::uint32_t total = 0;
};

// The whole answer body; any rule broken rejects all of it. The error says what was wrong.
std::expected<ApiBackupJobsResponse, std::string> read_backup_jobs_response(std::string_view body);

// An object with string members `cron` and `timezone`, or an array of exactly two strings;
// anything else yields nothing (the caller then applies both defaults).
std::optional<ScheduleConfig> read_schedule_config(const nlohmann::json& schedule);

}  // namespace velmora::scheduler
