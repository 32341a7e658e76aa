/*
 * Turns a blocking call from a worker thread into a GTK file chooser on the main thread. The four
 * public dialog calls go through Run, which queues Show and then sleeps on a Pending that both
 * threads share. The chooser's response handler stores the picked paths there and wakes the
 * sleeper; the end of the attached context wakes it too, with an error. Attach has to come first,
 * since without a parent window Run fails at once.
 */
#include "cmd/kestrune/gtk_dialogs.hpp"

#include <cctype>
#include <condition_variable>
#include <functional>
#include <memory>
#include <utility>

#include "cmd/kestrune/main_loop.hpp"

namespace kestrune::shell {

namespace {

// The wait ended because the window's run did: the call fails as
// cancelled, the cause kept so that it tests as a cancellation.
struct DialogCancelled {
  base::Error cause;
  std::string Text() const { return "cancelled"; }
  base::Error Unwrap() const { return cause; }
};

// Cuts a list at its semicolons and drops empty pieces: "*.png;;*.jpg" gives "*.png" and "*.jpg",
// and a trailing semicolon adds nothing.
std::vector<std::string> SplitPatterns(std::string_view patterns) {
  std::vector<std::string> out;
  while (!patterns.empty()) {
    size_t end = patterns.find(';');
    std::string_view one = patterns.substr(0, end);
    if (!one.empty()) out.emplace_back(one);
    // The last piece has no semicolon after it; npos + 1 wraps to 0, so without this exit nothing
    // would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    patterns.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // GTK hands over both the list and the strings in it, so each string is freed once copied and
  // the list after the loop.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

std::string CaseBlindPattern(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    // isalpha, tolower and toupper are undefined for negative values, which a plain char holding a
    // non-ASCII byte can be.
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// One dialog's way between the waiting thread and the main thread.
struct GtkDialogs::Pending {
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  std::vector<std::string> paths;  // empty: cancelled
  GtkWidget* widget = nullptr;     // main thread only
};

void GtkDialogs::Attach(GtkWindow* parent, const base::Context& ctx) {
  // Parent and context change under one lock, so Run never pairs a new window with an old context.
  std::scoped_lock lock(mu_);
  parent_ = parent;
  ctx_ = ctx;
}

void GtkDialogs::Show(GtkWindow* parent, GtkFileChooserAction action,
                      const bridge::FileDialog& request, bool several,
                      std::shared_ptr<Pending> pending) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save"
                       : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                           ? "_Select"
                           : "_Open";
  GtkWidget* widget = gtk_file_chooser_dialog_new(
      request.title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
      accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, several ? TRUE : FALSE);
  gtk_file_chooser_set_show_hidden(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.proposed_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    }
  }
  for (const bridge::FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : SplitPatterns(f.patterns)) {
      gtk_file_filter_add_pattern(filter, CaseBlindPattern(pattern).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the reference
  }
  pending->widget = widget;
  // The handler has its own shared_ptr on the heap, deleted with the closure. The Pending thus
  // outlives a caller that has stopped waiting.
  g_signal_connect_data(
      widget, "response",
      G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
        std::vector<std::string> paths;
        // Cancel and closing the window arrive as other responses and leave the list empty.
        if (response == GTK_RESPONSE_ACCEPT) {
          paths = ChosenPaths(GTK_FILE_CHOOSER(dialog));
        }
        // Cleared before the destroy below, so that a cancellation task running later does not
        // destroy the dialog a second time.
        p->widget = nullptr;
        {
          std::scoped_lock lock(p->mu);
          p->paths = std::move(paths);
          p->done = true;
        }
        p->cv.notify_all();
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new std::shared_ptr<Pending>(pending),
      [](gpointer data, GClosure*) {
        delete static_cast<std::shared_ptr<Pending>*>(data);
      },
      GConnectFlags{});
  gtk_widget_show(widget);
}

base::Result<std::vector<std::string>> GtkDialogs::Run(
    GtkFileChooserAction action, const bridge::FileDialog& request,
    bool several) {
  if (g_main_context_is_owner(g_main_context_default())) {
    return base::Fail(
        base::Error("a dialog cannot wait on the window's own thread"));
  }
  GtkWindow* parent = nullptr;
  base::Context ctx;
  {
    // Copied out so that mu_ is free during the wait and Attach is not blocked by an open dialog.
    std::scoped_lock lock(mu_);
    parent = parent_;
    ctx = ctx_;
  }
  if (parent == nullptr) {
    return base::Fail(base::Error("no window is open to show the dialog"));
  }
  auto pending = std::make_shared<Pending>();
  QueueOnMain([parent, action, request, several, pending] {
    Show(parent, action, request, several, pending);
  });
  std::unique_lock lock(pending->mu);
  // False means the context ended before done was set. The widget may be touched only on the main
  // thread, so its removal is queued there rather than done here.
  if (!ctx.Wait(pending->cv, lock, [&] { return pending->done; })) {
    lock.unlock();
    QueueOnMain([pending] {
      if (pending->widget != nullptr) gtk_widget_destroy(pending->widget);
      pending->widget = nullptr;
    });
    return base::Fail(DialogCancelled{ctx.Err()});
  }
  return std::move(pending->paths);
}

base::Result<std::string> GtkDialogs::OpenFile(
    const bridge::FileDialog& dialog) {
  KST_ASSIGN(std::vector<std::string> paths,
             Run(GTK_FILE_CHOOSER_ACTION_OPEN, dialog, false));
  // Success with an empty string means the user cancelled; an ended run or a missing window is an
  // error instead.
  return paths.empty() ? std::string() : std::move(paths.front());
}

base::Result<std::vector<std::string>> GtkDialogs::OpenFiles(
    const bridge::FileDialog& dialog) {
  return Run(GTK_FILE_CHOOSER_ACTION_OPEN, dialog, true);
}

base::Result<std::string> GtkDialogs::SaveFile(
    const bridge::FileDialog& dialog) {
  KST_ASSIGN(std::vector<std::string> paths,
             Run(GTK_FILE_CHOOSER_ACTION_SAVE, dialog, false));
  return paths.empty() ? std::string() : std::move(paths.front());
}

base::Result<std::string> GtkDialogs::OpenFolder(
    const bridge::FileDialog& dialog) {
  KST_ASSIGN(std::vector<std::string> paths,
             Run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, dialog, false));
  return paths.empty() ? std::string() : std::move(paths.front());
}

}  // namespace kestrune::shell
