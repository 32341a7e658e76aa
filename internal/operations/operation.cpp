#include "internal/operations/operation.hpp"

#include <utility>

namespace kestrune::operations {

bool IsFinishedStatus(std::string_view status) {
  return status == kStatusCompleted || status == kStatusFailed ||
         status == kStatusCancelled;
}

bool IsActiveStatus(std::string_view status) {
  return status == kStatusQueued || status == kStatusRunning;
}

namespace {

void PutOptional(base::json::Json& out, const char* key,
                 const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

void PutOptionalTime(base::json::Json& out, const char* key,
                     const std::optional<base::Time>& value) {
  if (value) out[key] = base::FormatRFC3339Nano(*value);
}

}  // namespace

base::json::Json ToJson(const Operation& operation) {
  base::json::Json out = base::json::Json::object();
  out["id"] = operation.id;
  out["type"] = operation.type;
  PutOptional(out, "resourceId", operation.resource_id);
  out["title"] = operation.title;
  if (!operation.title_key.empty()) out["titleKey"] = operation.title_key;
  if (!operation.title_params.empty()) {
    out["titleParams"] = operation.title_params;
  }
  out["status"] = operation.status;
  out["progress"] = operation.progress;
  out["currentBytes"] = operation.current_bytes;
  out["totalBytes"] = operation.total_bytes;
  out["bytesPerSecond"] = operation.bytes_per_second;
  PutOptional(out, "errorCode", operation.error_code);
  PutOptional(out, "errorMessage", operation.error_message);
  out["createdAt"] = base::FormatRFC3339Nano(operation.created_at);
  PutOptionalTime(out, "startedAt", operation.started_at);
  PutOptionalTime(out, "finishedAt", operation.finished_at);
  return out;
}

base::json::Json RemovedPayload(std::string_view id) {
  return base::json::Json{{"id", std::string(id)}};
}

}  // namespace kestrune::operations
