/*
 * Checks which variant alternative each Attr constructor picks, how ValueText renders it, and that
 * records reach a handler only while one is installed. The handler is state of the whole process,
 * so the test that sets it also clears it again.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace base::log {
namespace {

using namespace std::chrono_literals;

TEST(LogTest, AttributesKeepTheirKindAndRenderLikeGo) {
  struct Case {
    Attr attr;
    // Position in the Value variant, from 0 for std::string to 6 for Error. It catches a wrong
    // overload: without the const char* constructor, a literal such as "text" would convert to
    // bool.
    size_t index;
    const char* text;
  } cases[] = {
      {Attr("s", "text"), 0, "text"},
      {Attr("sv", std::string_view("view")), 0, "view"},
      {Attr("i", 42), 1, "42"},
      {Attr("i64", int64_t{-7}), 1, "-7"},
      {Attr("u", size_t{7}), 2, "7"},
      {Attr("f", 1.5), 3, "1.5"},
      {Attr("b", false), 4, "false"},
      {Attr("d", 1500ms), 5, "1.5s"},
      {Attr("e", Sentinel("boom")), 6, "boom"},
      {Attr("nil", base::Error()), 6, "<nil>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.attr.value.index(), c.index) << c.attr.key;
    EXPECT_EQ(ValueText(c.attr.value), c.text) << c.attr.key;
  }
}

// Keeps copies, since the record it is handed lives only for the call to Log; the mutex allows
// calls from several threads.
class Capture : public Handler {
 public:
  void Handle(const Record& record) override {
    std::scoped_lock lock(mu);
    records.push_back(record);
  }
  std::mutex mu;
  std::vector<Record> records;
};

TEST(LogTest, RecordsReachTheInstalledHandlerOnly) {
  auto capture = std::make_shared<Capture>();
  // Relies on no handler being installed yet, so this record must not be counted below.
  Info("dropped without a handler");
  SetHandler(capture);
  Warn("wire: slow startup phase", {{"phase", "open database"}});
  // Log itself filters no level, so a debug record arrives like a warning.
  Debug("debug is recorded too");
  // Clearing drops the logger's reference only; the local pointer keeps the captured records
  // readable.
  SetHandler(nullptr);
  Error("dropped again");
  ASSERT_EQ(capture->records.size(), 2u);
  EXPECT_EQ(capture->records[0].level, kWarn);
  EXPECT_EQ(capture->records[0].message, "wire: slow startup phase");
  ASSERT_EQ(capture->records[0].attrs.size(), 1u);
  EXPECT_EQ(capture->records[0].attrs[0].key, "phase");
  EXPECT_EQ(capture->records[1].level, kDebug);
}

}  // namespace
}  // namespace base::log
