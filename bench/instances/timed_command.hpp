// Wall-clock timing the benchmarks share: a command they compare against,
// subject and reference in interleaved rounds, and medians.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The times of `rounds` runs of each, which going first in turn, so that
// both see the same state of a machine others load too.
struct Rounds {
  std::vector<double> subject, reference;
};
inline Rounds Interleaved(int rounds, const std::function<double()>& subject,
                          const std::function<double()>& reference) {
  Rounds out;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      out.subject.push_back(subject());
      out.reference.push_back(reference());
    } else {
      out.reference.push_back(reference());
      out.subject.push_back(subject());
    }
  }
  return out;
}

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs the argument vector (found on PATH) and returns its time; a failed
// command ends the benchmark.
inline double TimeCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace benchsupport
