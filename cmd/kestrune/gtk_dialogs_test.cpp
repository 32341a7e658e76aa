// The window's dialogs under an X server: a real GTK file chooser opens
// over the window while the calling thread waits, and closing it, choosing
// in it or the end of the window's run settles the call.
#include "cmd/kestrune/gtk_dialogs.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "cmd/kestrune/gtk_testing.hpp"
#include "internal/transport/bridge/instance_controller.hpp"

namespace kestrune::shell {
namespace {

using testkit::Pump;
using testkit::ShownDialog;

// Asks the filter with a display name alone, which is what pattern rules match on, so the file
// need not exist.
bool Offers(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info) != FALSE;
}

// The test body plays the main thread: it pumps the loop while worker_ blocks in the dialog call.
// AskForCover starts that call; Settled pumps until it has returned and hands back its result. A
// test asks once, as done_ and result_ are not reset.
class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves window_ null and no worker started, which is why TearDown checks both.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
    dialogs_.Attach(GTK_WINDOW(window_), ctx_);
  }
  void TearDown() override {
    // Settled has normally joined already; a thread still joinable when destroyed would end the
    // whole test program.
    if (worker_.joinable()) worker_.join();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // Asks for a cover on another thread, as a page's call does.
  void AskForCover() {
    worker_ = std::thread([this] {
      base::Result<std::string> got = cover_.SelectInstanceCover();
      std::scoped_lock lock(mu_);
      result_ = std::move(got);
      // Set after the result, so a true done_ means result_ is filled.
      done_ = true;
    });
  }
  base::Result<std::string> Settled() {
    EXPECT_TRUE(Pump([this] { return done_.load(); }));
    worker_.join();
    std::scoped_lock lock(mu_);
    return result_.value_or(base::Fail(base::Error("never settled")));
  }

  GtkWidget* window_ = nullptr;
  // The context the dialogs wait on and the function that ends it. ctx_ is initialised from this
  // pair, so it must stay declared after it.
  std::pair<base::Context, base::CancelFunc> run_ =
      base::Context::WithCancel(base::Context::Background());
  base::Context ctx_ = run_.first;
  GtkDialogs dialogs_;
  bridge::CoverDialog cover_{dialogs_};
  std::thread worker_;
  std::mutex mu_;
  std::atomic<bool> done_ = false;
  std::optional<base::Result<std::string>> result_;
};

TEST(CaseBlindPatternTest, LettersMatchEitherCase) {
  EXPECT_EQ(CaseBlindPattern("*.zip"), "*.[zZ][iI][pP]");
  EXPECT_EQ(CaseBlindPattern("Optimum.exe"),
            "[oO][pP][tT][iI][mM][uU][mM].[eE][xX][eE]");
  EXPECT_EQ(CaseBlindPattern("*.7z"), "*.7[zZ]");
}

TEST_F(GtkDialogsTest, ClosingTheCoverDialogAnswersEmpty) {
  AskForCover();
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(Pump([&] {
    return (dialog = ShownDialog("Select an instance cover")) != nullptr;
  }));
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  auto* filter = GTK_FILE_FILTER(filters->data);
  EXPECT_STREQ(gtk_file_filter_get_name(filter),
               "Images (*.png, *.jpg, *.jpeg, *.gif)");
  // B.PNG passes through "*.[pP][nN][gG]"; a plain "*.png" would turn it away.
  for (const char* name : {"a.png", "B.PNG", "c.Jpeg", "d.jpg", "e.GIF"}) {
    EXPECT_TRUE(Offers(filter, name)) << name;
  }
  // A pattern covers the whole name: "png" lacks the dot, and "a.png.txt" goes on after the
  // extension.
  for (const char* name : {"a.webp", "png", "a.png.txt"}) {
    EXPECT_FALSE(Offers(filter, name)) << name;
  }
  g_slist_free(filters);

  // Acts like the window's close button: the response is not ACCEPT, so the path list stays empty
  // and the answer is an empty string, not an error.
  gtk_window_close(dialog);
  base::Result<std::string> answer = Settled();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, "");
  EXPECT_TRUE(Pump([] { return ShownDialog("Select an instance cover") ==
                               nullptr; }));
}

TEST_F(GtkDialogsTest, AChosenFileIsTheAnswer) {
  const std::string chosen = std::string(g_get_tmp_dir()) + "/kestrune-cover.png";
  g_file_set_contents(chosen.c_str(), "x", 1, nullptr);
  AskForCover();
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(Pump([&] {
    return (dialog = ShownDialog("Select an instance cover")) != nullptr;
  }));
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), chosen.c_str());
  // The chooser loads the folder asynchronously, so the selection takes effect some loop turns
  // later; accepting earlier could return no path.
  ASSERT_TRUE(Pump([&] {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool selected = name != nullptr && chosen == name;
    g_free(name);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  base::Result<std::string> answer = Settled();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(*answer, chosen);
  g_remove(chosen.c_str());
}

TEST_F(GtkDialogsTest, TheEndOfTheRunEndsTheWaitCancelled) {
  AskForCover();
  ASSERT_TRUE(Pump([&] {
    return ShownDialog("Select an instance cover") != nullptr;
  }));
  run_.second();
  base::Result<std::string> answer = Settled();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "cancelled");
  // DialogCancelled keeps the context's error as its cause, so the call still counts as a
  // cancellation although it has a text of its own.
  EXPECT_TRUE(base::IsCancellation(answer.error()));
  // The worker only queues the dialog's removal before it returns, so the loop may have to run on
  // until it is gone.
  EXPECT_TRUE(Pump([] { return ShownDialog("Select an instance cover") ==
                               nullptr; }))
      << "the dialog goes with the wait";

  base::Result<std::string> on_main = cover_.SelectInstanceCover();
  ASSERT_FALSE(on_main) << "the main thread cannot wait for its own loop";
}

}  // namespace
}  // namespace kestrune::shell
