/*
 * Checks how WindowAdapter turns closes, quits and signals into calls on the shell window. A
 * RecordingWindow notes each Show, Hide and Quit in order, so a test compares the whole list and
 * also catches a call too many. The close-to-tray setting comes from an in-memory repository and
 * the tray state from a plain flag, and a test can change both after the adapter is built.
 */
#include "internal/transport/bridge/window_adapter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/settings/settings_testing.hpp"

namespace kestrune::bridge {
namespace {

class RecordingWindow final : public WindowControl {
 public:
  void Show() override { calls.push_back("show"); }
  void Hide() override { calls.push_back("hide"); }
  void Quit() override { calls.push_back("quit"); }
  std::vector<std::string> calls;
};

class WindowAdapterTest : public ::testing::Test {
 protected:
  void StoreCloseToTray(bool on) {
    repository_.SetDocument({{"CloseToTray", on}});
  }

  settings::MemoryRepository repository_;
  // The reader keeps a reference to repository_, and the adapter one to reader_, so these members
  // must stay declared in this order.
  settings::Reader reader_{repository_,
                           [](std::string_view l) { return std::string(l); }};
  bool tray_connected_ = true;
  // The lambda reads tray_connected_ when it is called, not when the adapter is built, so a test
  // can connect or drop the tray later.
  WindowAdapter adapter_{reader_, [this] { return tray_connected_; }};
  RecordingWindow window_;
};

TEST_F(WindowAdapterTest, CloseHidesToTheTrayOnlyWhenItCanComeBack) {
  struct Case {
    const char* name;
    bool close_to_tray;
    bool tray_connected;
    bool hidden;
  };
  for (const Case& c : {Case{"setting on, tray shown", true, true, true},
                        Case{"setting off", false, true, false},
                        Case{"no tray host", true, false, false}}) {
    SCOPED_TRACE(c.name);
    // The window and the adapter are shared by the three cases, so calls from the case before must
    // not count in this one.
    window_.calls.clear();
    StoreCloseToTray(c.close_to_tray);
    tray_connected_ = c.tray_connected;
    adapter_.Attach(&window_);
    EXPECT_EQ(adapter_.CloseRequested(base::Context::Background()), c.hidden);
    EXPECT_EQ(window_.calls, c.hidden ? std::vector<std::string>{"hide"}
                                      : std::vector<std::string>{});
  }
}

TEST_F(WindowAdapterTest, UnreadableSettingsCloseTheWindow) {
  // A string stands where a flag is expected. The close must then go through, since an unreadable
  // setting does not count as close-to-tray on.
  repository_.SetDocument({{"CloseToTray", "not a flag"}});
  adapter_.Attach(&window_);
  EXPECT_FALSE(adapter_.CloseRequested(base::Context::Background()));
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(WindowAdapterTest, QuitFromTrayQuitsAndLaterClosesEndTheApplication) {
  StoreCloseToTray(true);
  adapter_.Attach(&window_);
  adapter_.QuitFromTray();
  // Close-to-tray is on and the tray is connected, so just the earlier quit can make this false.
  EXPECT_FALSE(adapter_.CloseRequested(base::Context::Background()));
  EXPECT_EQ(window_.calls, std::vector<std::string>{"quit"});
}

TEST_F(WindowAdapterTest, SignalBeforeReadyOnlyMarksTheQuit) {
  StoreCloseToTray(true);
  adapter_.Attach(&window_);
  adapter_.ForceQuit();
  EXPECT_TRUE(window_.calls.empty());
  // The first close now ends the launcher instead of hiding it.
  EXPECT_FALSE(adapter_.CloseRequested(base::Context::Background()));

  adapter_.MarkReady();
  adapter_.ForceQuit();
  EXPECT_EQ(window_.calls, std::vector<std::string>{"quit"});
}

TEST_F(WindowAdapterTest, DetachedWindowReceivesNothing) {
  adapter_.Attach(&window_);
  adapter_.Show();
  adapter_.Attach(nullptr);
  adapter_.Show();
  // Quit meets the detached adapter too, and the list still holds the one call made before the
  // detach.
  adapter_.Quit(base::Context::Background());
  EXPECT_EQ(window_.calls, std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace kestrune::bridge
