// Stands in for a launcher that is killed while it fills a new instance:
// "HOME KIND ARG POINT" starts the launcher on the home folder and runs one
// creation through its controllers, KIND "clone" (ARG: the source's id),
// "package" (ARG: a package file) or "data" (ARG: a game data folder), and
// kills itself with SIGKILL at the numbered point (0: never). A point is
// every file descriptor the launcher closes while the creation runs, so
// points fall between every step: database writes, folder allocation, each
// copied file and the final save. Prints the number of points it passed.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.hpp"
#include "internal/app/container.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

using namespace kestrune;
using base::json::Json;

namespace {

std::atomic<bool> counting{false};
std::atomic<int> passed{0};
int kill_at = 0;

using CloseFunc = int (*)(int);

class NoWindow final : public bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

}  // namespace

// Every close of the process passes here: the launcher's own and those of
// the libraries it uses.
extern "C" int close(int fd) {
  static CloseFunc real = reinterpret_cast<CloseFunc>(dlsym(RTLD_NEXT, "close"));
  if (counting.load() && passed.fetch_add(1) + 1 == kill_at) {
    ::kill(::getpid(), SIGKILL);
  }
  return real(fd);
}

namespace {

bridge::Reply Dispatch(app::Container& app, const char* controller,
                       const char* method, Json args) {
  return app.Controllers().Dispatch(
      bridge::Call{controller, method, std::move(args)});
}

// The operation a call returned, waited for to its end; its failure text.
std::string WaitFor(app::Container& app, const bridge::Reply& reply) {
  if (!reply.ok) return reply.body;
  auto op = base::json::Parse(reply.body);
  if (!op) return "unreadable reply";
  std::string id = (*op)["id"].get<std::string>();
  if (base::Status waited = app.operations().Wait(base::Context::Background(),
                                                  id);
      !waited) {
    return waited.error().Text();
  }
  return "";
}

std::string Run(app::Container& app, const std::string& kind,
                const std::string& arg) {
  if (kind == "clone") {
    bridge::Reply reply =
        Dispatch(app, "InstanceController", "CloneInstance",
                 Json::array({Json{{"sourceId", arg}, {"name", "Copy"}}}));
    return reply.ok ? "" : reply.body;
  }
  if (kind == "package") {
    return WaitFor(app, Dispatch(app, "InstancePackageController",
                                 "ImportPackage",
                                 Json::array({Json{{"packagePath", arg}}})));
  }
  return WaitFor(app, Dispatch(app, "InstanceController",
                               "StartExistingDataImport",
                               Json::array({Json{{"sourcePath", arg},
                                                 {"name", "Imported"},
                                                 {"gameVersionId", "1.21.0"}}})));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  kill_at = std::atoi(argv[4]);
  auto built = app::NewWithHome(argv[1]);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().Text().c_str());
    return 1;
  }
  std::unique_ptr<app::Container> app = std::move(*built);
  NoWindow window;
  app->Startup(base::Context::Background(), window);
  if (base::Status started = app->AwaitStartup(); !started) {
    std::fprintf(stderr, "%s\n", started.error().Text().c_str());
    return 1;
  }
  counting = true;
  std::string failed = Run(*app, argv[2], argv[3]);
  counting = false;
  app->Shutdown(base::Context::Background());
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 1;
  }
  std::printf("%d\n", passed.load());
  return 0;
}
