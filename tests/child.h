// Runs a check in a forked child, so that a signal, an abort or an overrun
// fails the test instead of taking the suite down.
#ifndef QUORIX_TESTS_CHILD_H
#define QUORIX_TESTS_CHILD_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ChildCheck {
  const char* what;
  std::function<bool()> check;
};

// Runs each check in a child of its own, which passes when it exits 0
// within the bound; several at a time, at most 4, since each of the
// heaviest takes a few hundred MiB. Under an emulator, where each runs some
// ten times slower, one after another they took over 20 minutes. The two
// tests that run their checks so run side by side under ctest -j, so each
// takes half of this process's CPUs: with one child per CPU each, on 2 CPUs
// their heaviest children under qemu outran their bounds.
inline void in_children(const std::vector<ChildCheck>& checks, int seconds) {
  cpu_set_t cpus;
  const int cpu_count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const std::size_t at_once = std::size_t(std::clamp(cpu_count / 2, 1, 4));
  struct Running {
    pid_t pid;
    const ChildCheck* check;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Running> running;
  std::size_t next = 0;
  while (next < checks.size() || !running.empty()) {
    while (next < checks.size() && running.size() < at_once) {
      const ChildCheck& c = checks[next++];
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) _exit(c.check() ? 0 : 1);
      running.push_back({pid, &c, std::chrono::steady_clock::now() + std::chrono::seconds(seconds)});
    }
    for (std::size_t i = 0; i < running.size();) {
      const Running r = running[i];
      int status = 0;
      const pid_t done = waitpid(r.pid, &status, WNOHANG);
      if (done == 0 && std::chrono::steady_clock::now() <= r.deadline) {
        ++i;
        continue;
      }
      if (done == 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &status, 0);
        ADD_FAILURE() << r.check->what << ": still running after " << seconds << " s";
      } else if (WIFSIGNALED(status)) {
        ADD_FAILURE() << r.check->what << ": ended by signal " << WTERMSIG(status);
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.check->what << ": wrong answer";
      }
      running.erase(running.begin() + std::ptrdiff_t(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One check in a child.
inline void in_child(const std::string& what, const std::function<bool()>& check, int seconds = 120) {
  in_children({{what.c_str(), check}}, seconds);
}

#endif
