// The launcher's entry point: logging first, then the single-instance lock
// (before anything touches the data folder), then the container that
// internal/app builds, then the window, whose hooks hand start-up,
// page-ready, close and shut-down to the container. No command-line
// argument changes what the process does.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"
#include "cmd/kestrune/desktop_window.hpp"
#include "cmd/kestrune/fatal.hpp"
#include "cmd/kestrune/gtk_dialogs.hpp"
#include "cmd/kestrune/main_loop.hpp"
#include "cmd/kestrune/page_ready.hpp"
#include "internal/app/container.hpp"
#include "internal/app/desktop.hpp"
#include "internal/app/process_log.hpp"

namespace kestrune::shell {
namespace {

constexpr char kApplicationId[] = "io.kestrune.Launcher";
// Fixed across versions: the lock of every launcher build is the same one.
constexpr char kInstanceId[] = "5f0c7e9a-3d41-4b8e-9c62-1a7d2e4b8f30";

using Clock = std::chrono::steady_clock;

struct Process {
  Clock::time_point start = Clock::now();
  bool display = false;
  GtkApplication* app = nullptr;

  base::Duration Elapsed() const {
    return std::chrono::duration_cast<base::Duration>(Clock::now() - start);
  }
};

// A signal before the container exists only reaches the run loop once the
// container does; it is then handed over like any other.
gboolean OnSignal(gpointer slot) {
  auto& container = *static_cast<std::unique_ptr<app::Container>*>(slot);
  if (container) container->SignalReceived();
  return G_SOURCE_CONTINUE;
}

// The page's calls run on threads of their own, and glibc gives each new
// thread its own heap up to eight per core: after a burst of calls (a
// large library's update checks) every one of them keeps the pages it
// once used. Two heaps hold the same work in a few megabytes less, and
// the launcher's threads rarely allocate at the same time.
constexpr int kMallocArenas = 2;

int Run() {
  mallopt(M_ARENA_MAX, kMallocArenas);
  TuneWebEngine();
  Process process;
  app::StartProcessLog();
  base::log::Info("kestrune: process entry");

  g_set_prgname("kestrune");
  g_set_application_name("Kestrune Launcher");
  // GTK sees no arguments: none of them changes what the launcher does.
  process.display = gtk_init_check(nullptr, nullptr);
  if (process.display) {
    process.app =
        gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  }

  base::Result<app::desktop::SingleInstance> instance =
      app::desktop::SingleInstance::Claim(process.app, kInstanceId);
  if (!instance) {
    FatalStartup("Failed to construct the launcher", instance.error(),
                 process.display);
  }
  if (!instance->first()) {
    base::log::Info("kestrune: presented the running launcher");
    return 0;
  }

  // Signals wait for the run loop from here on instead of killing the
  // process halfway through start-up; the container decides what they do.
  std::unique_ptr<app::Container> container;
  g_unix_signal_add(SIGINT, OnSignal, &container);
  g_unix_signal_add(SIGTERM, OnSignal, &container);
  auto dialogs = std::make_shared<GtkDialogs>();
  base::Result<std::unique_ptr<app::Container>> built =
      app::NewWithHome("", app::Options{.dialogs = dialogs});
  if (!built) {
    FatalStartup("Failed to construct the launcher", built.error(),
                 process.display);
  }
  if (process.display) app::desktop::AttachTray(**built, instance->folder());
  // The repairs that go over the whole library run once the window has
  // asked for its page; their failure still ends the start.
  (*built)->SetStartupFailureHandler([](const base::Error& failure) {
    QueueOnMain([failure] {
      FatalStartup("Failed to construct the launcher", failure, true);
    });
  });
  const std::string data_folder = (*built)->data_root();
  container = std::move(*built);
  base::log::Info("kestrune: container constructed",
                  {{"duration", process.Elapsed()}});

  if (!process.display) {
    FatalStartup("The launcher window failed to start",
                 base::Error("cannot open the display"), false);
  }

  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  DesktopWindow window(
      process.app, *container, data_folder,
      WindowHooks{
          .dom_ready =
              [&process, &container, &dialogs, ctx](GtkWindow* gtk_window) {
                base::log::Info("bridge: dom ready",
                                {{"duration", process.Elapsed()}});
                AttachToReadyPage(*container, *dialogs, gtk_window, ctx);
              },
          .load_finished =
              [&process] {
                base::log::Debug("bridge: page loaded",
                                 {{"duration", process.Elapsed()}});
              },
      });
  struct Activation {
    DesktopWindow* window;
    base::Context ctx;
    bool opened = false;
  } activation{&window, ctx};
  g_signal_connect(process.app, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* a = static_cast<Activation*>(data);
                     if (a->window->IsOpen()) {
                       a->window->Show();
                     } else {
                       a->window->Open(a->ctx);
                       a->opened = true;
                     }
                   }),
                   &activation);
  instance->AnswerLaterLaunches([&window] { window.Show(); });

  // A signal that came while the container was built is only queued: hand
  // it over now, before the window is ready, so that it marks the quit (the
  // first close then ends the launcher) instead of ending the launcher as
  // soon as the window opens. Bounded: a source that stays ready must not
  // hold the window back.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }

  char program[] = "kestrune";
  char* argv[] = {program, nullptr};
  const int status = g_application_run(G_APPLICATION(process.app), 1, argv);
  base::log::Info("kestrune: window closed", {{"status", status}});
  // A window closed while the repairs ran: their failure, whose message the
  // run loop no longer showed, still ends the launcher the same way.
  if (activation.opened) {
    if (base::Status started = container->AwaitStartup(); !started) {
      FatalStartup("Failed to construct the launcher", started.error(), true);
    }
  }

  // The page's calls still running see the cancelled token and are waited
  // for before the container closes the database under them.
  cancel();
  window.Close();
  container->Shutdown(ctx);
  // The bus name goes before the lock: a launcher waiting for the lock
  // (after a data-folder move) must then find the bus free as well.
  g_object_unref(process.app);
  instance->Release();
  if (status != 0) {
    FatalStartup("The launcher window failed to start",
                 base::Error(fmt::format("the run loop ended with {}", status)),
                 false);
  }
  return 0;
}

}  // namespace
}  // namespace kestrune::shell

int main() { return kestrune::shell::Run(); }
