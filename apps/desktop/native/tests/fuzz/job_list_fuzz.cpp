// Fuzz entry: the strict job-list and run readers must neither crash nor hang on any body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scheduler/operations.hpp"
#include "scheduler/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto answer = velmora::scheduler::read_backup_jobs_response(body)) {
    for (const auto& job : answer->data) (void)velmora::scheduler::job_row(job);
  }
  return 0;
}
