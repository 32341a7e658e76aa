#include "internal/downloads/downloads.hpp"

namespace kestrune::downloads {

Downloader::~Downloader() = default;

bool ProgressQueue::TryPush(const Progress& progress) {
  {
    std::scoped_lock lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(progress);
  }
  cv_.notify_one();
  return true;
}

std::optional<Progress> ProgressQueue::Pop(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  ctx.Wait(cv_, lock, [&] { return !items_.empty() || closed_; });
  if (items_.empty()) return std::nullopt;
  Progress next = items_.front();
  items_.pop_front();
  return next;
}

void ProgressQueue::Close() {
  {
    std::scoped_lock lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

}  // namespace kestrune::downloads
