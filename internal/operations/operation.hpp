// The record of one long piece of work (an installation, an import, a
// snapshot): stored so that it survives a restart and forms the history, and
// sent to the interface whenever it changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::operations {

// Statuses. "queued" and "running" are active, the other three finished.
inline constexpr std::string_view kStatusQueued = "queued";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusCancelled = "cancelled";

bool IsFinishedStatus(std::string_view status);
bool IsActiveStatus(std::string_view status);

// Names of the title parameters.
inline constexpr std::string_view kTitleParamName = "name";
inline constexpr std::string_view kTitleParamFiles = "files";
inline constexpr std::string_view kTitleParamTotalFiles = "totalFiles";
inline constexpr std::string_view kTitleParamDone = "done";
inline constexpr std::string_view kTitleParamTotal = "total";

// Event names.
inline constexpr std::string_view kEventCreated = "operation:created";
inline constexpr std::string_view kEventUpdated = "operation:updated";
inline constexpr std::string_view kEventProgress = "operation:progress";
inline constexpr std::string_view kEventCompleted = "operation:completed";
inline constexpr std::string_view kEventFailed = "operation:failed";
inline constexpr std::string_view kEventRemoved = "operation:removed";

// The failure recorded on operations a previous run left unfinished.
inline constexpr std::string_view kInterruptedMessage =
    "The operation was interrupted when the launcher closed";

struct Operation {
  std::string id;
  std::string type;
  std::optional<std::string> resource_id;
  std::string title;      // English, when the interface lacks title_key
  std::string title_key;  // empty when none
  std::map<std::string, std::string> title_params;  // empty when none
  std::string status;
  double progress = 0;  // share done, 0 to 1
  int64_t current_bytes = 0;
  int64_t total_bytes = 0;  // 0 when unknown
  int64_t bytes_per_second = 0;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  base::Time created_at{};  // all times UTC
  std::optional<base::Time> started_at;
  std::optional<base::Time> finished_at;

  friend bool operator==(const Operation&, const Operation&) = default;
};

// The event payload: keys "id", "type", "resourceId", "title", "titleKey",
// "titleParams", "status", "progress", "currentBytes", "totalBytes",
// "bytesPerSecond", "errorCode", "errorMessage", "createdAt", "startedAt",
// "finishedAt"; absent optionals, an empty title key and
// empty title parameters are left out; times in RFC 3339 with nanoseconds.
base::json::Json ToJson(const Operation& operation);

// The payload of "operation:removed": {"id": id}.
base::json::Json RemovedPayload(std::string_view id);

}  // namespace kestrune::operations
