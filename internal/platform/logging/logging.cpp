#include "internal/platform/logging/logging.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "internal/platform/logging/file_log.hpp"

namespace kestrune::platform::logging {

namespace {

// Process-wide state, never destroyed: threads may still log while static
// destructors run at exit.
struct State {
  std::shared_mutex ring_mu;
  std::shared_ptr<RingBuffer> ring;

  std::shared_mutex emitter_mu;
  std::shared_ptr<const Emitter> emitter;
  std::atomic<bool> has_emitter{false};  // read without the lock

  internal::FileLog file;
};

State& Global() {
  static State* state = new State();
  return *state;
}

// Set while this thread runs the emitter, so that a record the emitter
// logs cannot feed itself back forever.
thread_local bool in_emitter = false;

// A value's plain text, appended without a temporary where it is cheap to.
void AppendValue(std::string& out, const base::log::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    out += *text;
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    out.append(fmt::format_int(*i).str());
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    out.append(fmt::format_int(*u).str());
  } else if (const auto* b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else {
    out += base::log::ValueText(value);
  }
}

// The message and its attributes as one line: key=value pairs after the
// message, redacted while the text is still raw (so a secret split by a line
// break or a tab is still found), then control characters escaped so that
// no text can forge a line or a terminal sequence.
void RenderRecord(std::string_view message,
                  const std::vector<base::log::Attr>& attrs,
                  std::string& text) {
  thread_local std::string raw;
  raw.assign(message);
  for (const base::log::Attr& attr : attrs) {
    raw += ' ';
    raw += attr.key;
    raw += '=';
    AppendValue(raw, attr.value);
  }
  RedactInPlace(raw);
  text.reserve(raw.size() + 16);
  base::AppendEscapedControls(text, raw);
}

void WriteConsole(const Entry& entry) {
  thread_local std::string line;
  line.clear();
  entry.AppendLine(line);
  line += '\n';
  // Standard error may be closed or a full pipe; the record stands anyway.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void Emit(const Entry& entry) {
  State& s = Global();
  if (!s.has_emitter.load(std::memory_order_acquire) || in_emitter) return;
  std::shared_ptr<const Emitter> emitter;
  {
    std::shared_lock lock(s.emitter_mu);
    emitter = s.emitter;
  }
  if (!emitter) return;
  in_emitter = true;
  try {
    (*emitter)(entry);
  } catch (...) {
    // An emitter's failure must not lose the record for the other sinks.
  }
  in_emitter = false;
}

// The buffers reused here are only used after the emitter has returned, so
// a record the emitter logs on this thread cannot overwrite them midway.
void AppendEntry(const Entry& entry) {
  State& s = Global();
  {
    std::shared_lock lock(s.ring_mu);
    if (s.ring) s.ring->Append(entry);
  }
  Emit(entry);
  thread_local std::string plain;
  plain.clear();
  entry.AppendPlain(plain);
  plain += '\n';
  s.file.Write(plain);
  WriteConsole(entry);
}

class Handler final : public base::log::Handler {
 public:
  void Handle(const base::log::Record& record) override {
    try {
      Entry entry{record.time, std::string(LevelString(record.level)), {}};
      RenderRecord(record.message, record.attrs, entry.message);
      AppendEntry(entry);
    } catch (...) {
      // Logging never fails its caller (allocation failure at worst).
    }
  }
};

}  // namespace

void Setup(int size) {
  State& s = Global();
  auto ring = std::make_shared<RingBuffer>(size > 0 ? size : kDefaultRingSize);
  {
    std::unique_lock lock(s.ring_mu);
    s.ring = std::move(ring);
  }
  s.file.ClearCopied();
  base::log::SetHandler(std::make_shared<Handler>());
}

void SetEmitter(Emitter emitter) {
  State& s = Global();
  std::shared_ptr<const Emitter> next;
  if (emitter) next = std::make_shared<const Emitter>(std::move(emitter));
  std::unique_lock lock(s.emitter_mu);
  s.has_emitter.store(next != nullptr, std::memory_order_release);
  s.emitter = std::move(next);
}

std::vector<Entry> Snapshot() {
  State& s = Global();
  std::shared_lock lock(s.ring_mu);
  if (!s.ring) return {};
  return s.ring->Snapshot();
}

std::vector<std::string> SnapshotLines() {
  std::vector<std::string> lines;
  for (const Entry& entry : Snapshot()) lines.push_back(entry.Line());
  return lines;
}

void SetLogDirectory(const std::string& folder, int keep) {
  Global().file.SetDirectory(folder, keep, &Snapshot);
}

std::string LogDirectory() { return Global().file.Directory(); }

FileStatus FileLogStatus() { return Global().file.Status(); }

void SetFileHeader(std::string header) {
  Global().file.SetHeader(std::move(header));
}

base::Status FlushFileLog() { return Global().file.Flush(); }

base::Status CloseFileLog() { return Global().file.Close(); }

namespace {

// The compiler that built this program, by name and version (Clang also
// defines the GCC macros, so it is asked first).
std::string CompilerText() {
#if defined(__clang__)
  return fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__,
                     __clang_patchlevel__);
#elif defined(__GNUC__)
  return fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__,
                     __GNUC_PATCHLEVEL__);
#else
  return "an unknown compiler";
#endif
}

}  // namespace

std::string PlatformName() {
#if defined(__x86_64__)
  return "linux/amd64";
#elif defined(__aarch64__)
  return "linux/arm64";
#else
  return "linux/unknown";
#endif
}

std::string BuildToolchain() {
  return fmt::format("{} ({})", CompilerText(),
                     __cplusplus > 202002L ? "C++23" : "C++20");
}

std::string FileHeader(std::string_view launcher_version, base::Time started) {
  return fmt::format(
      "Kestrune Launcher {}\nPlatform: {}\nBuilt with: {}\nStarted: {}",
      launcher_version, PlatformName(), BuildToolchain(),
      base::FormatRFC3339(started));
}

}  // namespace kestrune::platform::logging
