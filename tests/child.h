// Runs a check in a forked child, so that a signal, an abort or an overrun
// fails the test instead of taking the suite down.
#ifndef QUORIX_TESTS_CHILD_H
#define QUORIX_TESTS_CHILD_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// Runs check in a child; it passes when the child exits 0 within the bound.
inline void in_child(const std::string& what, const std::function<bool()>& check, int seconds = 120) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(check() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << what << ": still running after " << seconds << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) FAIL() << what << ": ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": wrong answer";
}

#endif
