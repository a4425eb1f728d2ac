// What the hosts that call the module from several threads share: a record
// of wrong answers, a barrier, and one round of the case table on a thread.
#ifndef QUORIX_TESTS_THREADS_H
#define QUORIX_TESTS_THREADS_H

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module.h"

// Wrong answers seen on any thread: counted, the first few kept for the report.
class Faults {
 public:
  void note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++count_ <= 10) first_ += "\n  " + what;
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::string first() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  int count_ = 0;
  std::string first_;
};

// A text for a failure message: its start and its length.
inline std::string shown(const char* text) {
  if (!text) return "(null)";
  const std::size_t n = std::strlen(text);
  return "\"" + std::string(text, std::min<std::size_t>(n, 48)) +
         (n > 48 ? "...\" (" + std::to_string(n) + " chars)" : "\"");
}

inline bool same(const char* text, const std::string& want) { return text && want == text; }

// Every thread waits here until all have arrived, so that they go on at once.
class Barrier {
 public:
  explicit Barrier(int n) : n_(n) {}
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const long generation = generation_;
    if (++arrived_ == n_) {
      arrived_ = 0;
      ++generation_;
      all_.notify_all();
      return;
    }
    all_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  const int n_;
  int arrived_ = 0;
  long generation_ = 0;
};

inline void run_threads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) threads.emplace_back(body, t);
  for (std::thread& th : threads) th.join();
}

// The whole case table once, from case `first` on, checking every answer, and
// before each text call that the text this thread got last is still the one
// tabled, whatever other threads called meanwhile.
inline void table_round(const Module& module, int first, const std::string& who, Faults& faults) {
  constexpr int n = sizeof qx_cases / sizeof qx_cases[0];
  const char* held = nullptr;
  const qx_case* held_case = nullptr;
  for (int k = 0; k < n; ++k) {
    const qx_case& c = qx_cases[(k + first) % n];
    const bool text_case = qx_returns_text(qx_exports[Module::index(c.name)].kind);
    if (text_case && held && !same(held, held_case->text))
      faults.note(who + ": the text of " + held_case->name + " became " + shown(held) +
                  " before the thread's next call, want " + shown(held_case->text));
    const char* text;
    double value;
    module.call(c, text, value);
    const bool right = Module::answers_as_tabled(c, text, value);
    if (!right)
      faults.note(who + ": " + c.name + " case " + std::to_string(&c - qx_cases) + " gave " +
                  (text_case ? shown(text) : std::to_string(value)));
    // A wrong text is reported once, not again as changed.
    if (text_case) held = right ? text : nullptr, held_case = &c;
  }
}

#endif
