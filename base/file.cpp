/*
 * Reads a file by calling read until it reports the end, and turns system failures into errors
 * that name the operation and the path.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fserror.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"

namespace base {

namespace {

Error SystemError(std::string_view op, const std::string& path, int err) {
  std::string context = std::string(op) + " " + Quote(path);
  // Wrapping the sentinel, instead of using strerror's text, lets callers detect a missing file
  // with Is.
  if (err == ENOENT) return Wrap(kErrNotExist, context);
  return Error(context + ": " + std::strerror(err));
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  ScopeExit close_fd([fd] { ::close(fd); });

  std::string content;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return content;
    if (n > 0) {
      // A short read is normal: append what came and ask again. Only zero means the end, and an
      // interrupted call is simply repeated.
      content.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      return Fail(SystemError("read", path, errno));
    }
  }
}

}  // namespace base
