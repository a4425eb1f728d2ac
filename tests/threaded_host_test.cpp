// Text-returning calls on many threads at once: each thread has a result
// slot of its own, so every answer is right, and a text a thread got stays as
// it was, whatever other threads call, until that thread's next text call.
// Threads that end leave nothing of theirs behind. The TSan stage runs this,
// and so does valgrind, at a smaller scale.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "module.h"
#include "resident.h"
#include "threads.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// How much work each test does: valgrind runs one thread at a time some
// fifty times slower, so it gets fewer rounds, smaller operands and 20 threads
// to start and end; under an emulator or a sanitizer, whose thread starts are
// slow, 1000.
struct Scale {
  int table_rounds;
  int chain_rounds;
  long chain_factorial;  // thread t chains from the factorial of this + t * chain_step
  long chain_step;
  int churn_threads;
};

const Scale& scale() {
  static const Scale s = [] {
    if (under_valgrind()) return Scale{20, 1, 8000, 500, 20};
#if defined(QUORIX_EMULATED)
    return Scale{200, 2, 20000, 2500, 1000};
#elif defined(QUORIX_SANITIZED)
    return Scale{300, 2, 40000, 5000, 1000};
#else
    // 40000! has 138,453 hex digits (8,700 limbs): products of up to 36,000 limbs.
    return Scale{2000, 6, 40000, 5000, 10000};
#endif
  }();
  return s;
}

constexpr int kThreads = 8;

// The whole case table on eight threads at once, each from its own place in
// it, round after round. Before each text call a thread checks that the text
// it got last is still the one tabled, though the others went on calling.
TEST(Threads, CaseTableOnEightThreadsAtOnce) {
  constexpr int n = sizeof qx_cases / sizeof qx_cases[0];
  module();  // loaded here, not by whichever thread comes first
  Faults faults;
  Barrier start(kThreads);
  run_threads(kThreads, [&](int t) {
    start.wait();
    for (int round = 0; round < scale().table_rounds; ++round)
      table_round(module(), t * n / kThreads, "thread " + std::to_string(t), faults);
  });
  EXPECT_EQ(faults.count(), 0) << faults.first();
}

// Each thread chains its own results back in, through every kind of large
// work: FLINT's products (squares and not), division, decimal text both ways
// and roots. The threads take each step together, so that several are inside
// the same kind of product at once. Every answer is checked against one
// computed beforehand on this thread; after the others finished the step too,
// it is checked again.
TEST(Threads, ChainedResultsStayEachThreadsOwn) {
  auto factorial = module().get<qx_t_t>("gmp_factorial");
  auto add = module().get<qx_tt_t>("gmp_add");
  auto sub = module().get<qx_tt_t>("gmp_sub");
  auto mul = module().get<qx_tt_t>("gmp_mul");
  auto div = module().get<qx_tt_t>("gmp_div");
  auto todec = module().get<qx_t_t>("gmp_todec");
  auto tohex = module().get<qx_t_t>("gmp_tohex");
  auto sqrt = module().get<qx_t_t>("gmp_sqrt");
  auto powmod = module().get<qx_ttt_t>("gmp_powmod");

  // Per thread: the factorial chained from, and an operand of its own.
  std::vector<std::string> start(kThreads), mine(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    start[t] = std::to_string(scale().chain_factorial + t * scale().chain_step);
    std::string digits;
    for (long i = 0; i < scale().chain_factorial / 2 + 1000 * t; ++i) digits += "123456789abcdef"[(i * (t + 3)) % 15];
    mine[t] = "0x" + digits;
  }
  struct Step {
    const char* what;
    std::function<const char*(const char* r, int t)> call;
  };
  const Step steps[] = {
      {"factorial", [&](const char*, int t) { return factorial(start[t].c_str()); }},
      {"plus one", [&](const char* r, int) { return add(r, "1"); }},
      {"square", [&](const char* r, int) { return mul(r, r); }},
      {"times its own", [&](const char* r, int t) { return mul(r, mine[t].c_str()); }},
      {"over its own", [&](const char* r, int t) { return div(r, mine[t].c_str()); }},
      {"in decimal", [&](const char* r, int) { return todec(r); }},
      {"back in hex", [&](const char* r, int) { return tohex(r); }},
      {"square root", [&](const char* r, int) { return sqrt(r); }},
      {"minus one", [&](const char* r, int) { return sub(r, "1"); }},
      {"power mod its own", [&](const char* r, int t) { return powmod(r, "65537", mine[t].c_str()); }},
  };
  constexpr int kSteps = sizeof steps / sizeof steps[0];
  std::vector<std::vector<std::string>> want(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    const char* r = nullptr;
    for (const Step& s : steps) want[t].push_back(r = s.call(r, t));
    // The chain comes back to where it was: these steps undo each other.
    ASSERT_GT(want[t][0].size(), 1000u);
    ASSERT_EQ(want[t][4], want[t][2]);
    ASSERT_EQ(want[t][6], want[t][2]);
    ASSERT_EQ(want[t][7], want[t][1]);
    ASSERT_EQ(want[t][8], want[t][0]);
  }

  Faults faults;
  Barrier step_done(kThreads);
  run_threads(kThreads, [&](int t) {
    for (int round = 0; round < scale().chain_rounds; ++round) {
      const char* r = nullptr;
      for (int s = 0; s < kSteps; ++s) {
        r = steps[s].call(r, t);
        const std::string& w = want[t][s];
        const bool right = same(r, w);
        if (!right)
          faults.note("thread " + std::to_string(t) + " round " + std::to_string(round) + ": " + steps[s].what +
                      " gave " + shown(r) + ", want " + shown(w.c_str()));
        step_done.wait();
        if (right && !same(r, w))
          faults.note("thread " + std::to_string(t) + " round " + std::to_string(round) + ": " + steps[s].what +
                      " became " + shown(r) + " while the other threads called");
      }
    }
  });
  EXPECT_EQ(faults.count(), 0) << faults.first();
}

// Bytes the heap hands out now: in its arenas and mapped on their own.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Ten thousand threads, four at a time, each making text calls with results
// of about 100,000 decimal digits: every answer right, and once they have
// ended the process holds no more than after the first hundred. A thread
// that left its result text behind would leave 100 kB; its product tables,
// up to megabytes.
TEST(Threads, EndedThreadsLeaveNoMemoryBehind) {
  auto factorial = module().get<qx_t_t>("gmp_factorial");
  auto mul = module().get<qx_tt_t>("gmp_mul");
  auto todec = module().get<qx_t_t>("gmp_todec");
  // 25000! (99,094 decimal digits) and its product with an operand of 1000
  // limbs, through FLINT.
  static const std::string other = "0x" + std::string(16000, '7');
  const std::string fact = factorial("25000"), product = mul(fact.c_str(), other.c_str());
  const std::string decimal = todec(fact.c_str());
  ASSERT_EQ(decimal.size(), 99094u);

  std::atomic<int> wrong{0};
  auto body = [&] {
    const char* r = factorial("25000");
    bool ok = same(r, fact);
    r = mul(r, other.c_str());
    ok = ok && same(r, product);
    r = todec(fact.c_str());
    if (!(ok && same(r, decimal))) ++wrong;
  };
  // A new thread starts as soon as one has ended, so that the cores stay busy.
  constexpr int kAtOnce = 4;
  std::thread running[kAtOnce];
  std::mutex mutex;
  std::condition_variable one_ended;
  std::vector<int> ended;
  auto churn = [&](int threads) {
    for (int slot = 0; slot < kAtOnce; ++slot) ended.push_back(slot);
    for (int started = 0; started < threads + kAtOnce; ++started) {
      int slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        one_ended.wait(lock, [&] { return !ended.empty(); });
        slot = ended.back();
        ended.pop_back();
      }
      if (running[slot].joinable()) running[slot].join();
      if (started >= threads) continue;  // the last ones, joined only
      running[slot] = std::thread([&, slot] {
        body();
        std::lock_guard<std::mutex> lock(mutex);
        ended.push_back(slot);
        one_ended.notify_one();
      });
    }
    ended.clear();
  };
  const int first = std::min(100, scale().churn_threads / 4);
  churn(first);
  const std::size_t heap = heap_in_use();
  const long resident = resident_bytes();
  churn(scale().churn_threads - first);
  EXPECT_EQ(wrong.load(), 0) << "threads that got a wrong answer";
#if defined(QUORIX_SANITIZED)
  GTEST_SKIP() << "answers checked; mallinfo2 does not see a sanitizer's heap, its leak check does";
#endif
  if (under_valgrind()) GTEST_SKIP() << "answers checked; valgrind keeps the heap, and its leak check reads it";
  // The heap's books move by a little as arenas pass from thread to thread
  // (under a kilobyte here); a block of 128 bytes left by each thread would
  // pass the bound.
  EXPECT_LE(heap_in_use(), heap + (1 << 20)) << "heap in use after the first " << first << " threads: " << heap;
#ifndef QUORIX_EMULATED
  // Under qemu-user the process's pages are the emulator's too, and it keeps
  // some for each thread it ran.
  EXPECT_LE(resident_bytes(), resident + (16L << 20)) << "resident after the first " << first << ": " << resident;
#endif
}

// Set in a child that checks calls made at exit after the module's own
// destructor has run: from a destructor of another library, which the C
// library runs after the module's, on the exiting thread and on a thread
// whose first call comes then.
const Module* calling_at_exit = nullptr;

bool late_calls_are_right(const Module& m) {
  // Not destroyed at exit, as statics are before the libraries' destructors run.
  static const std::string& a = *new std::string("0x" + std::string(100000, 'd') + "3");
  const std::string square = m.get<qx_tt_t>("gmp_mul")(a.c_str(), a.c_str());
  return m.get<qx_t_t>("gmp_sqrt")(square.c_str()) == a &&
         same(m.get<qx_t_t>("gmp_factorial")("20"), "0x21c3677c82b40000") &&
         m.get<qx_t_t>("gmp_factorial")("100000")[0] == '0' && m.cases_failing() == 0;
}

void call_after_the_module_ended() {
  // The host allocates as it ends, too, and writes over whatever it gets.
  std::vector<std::unique_ptr<char[]>> meanwhile;
  for (std::size_t size = 16; size <= (1 << 20); size *= 2)
    for (int i = 0; i < 64; ++i) {
      meanwhile.emplace_back(new char[size]);
      std::memset(meanwhile.back().get(), 0xa5, size);
    }
  bool on_new_thread = false;
  std::thread([&] { on_new_thread = late_calls_are_right(*calling_at_exit); }).join();
  if (!late_calls_are_right(*calling_at_exit) || !on_new_thread) _exit(3);
}

TEST(Threads, CallsAfterTheModuleEndedAtExit) {
  const ModuleCopy copy;
  in_child("calls at exit", [&] {
    // A copy, loaded afresh; a handle never closed, as a host that exits
    // without closing the module. glibc finalizes the library loaded after
    // it later.
    const Module* m = new Module(copy.path());
    void* late = dlopen(LATE_CALLER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!late) return false;
    if (!late_calls_are_right(*m)) return false;
    calling_at_exit = m;
    reinterpret_cast<void (*)(void (*)())>(dlsym(late, "late_caller_set"))(call_after_the_module_ended);
    std::exit(0);
  });
}

// Calls from a destructor of the host's own thread-specific key, on threads
// that never called the module before and on threads that did: every answer
// right, the process keeps no more memory after two hundred such threads than
// after the first twenty (a thread state left behind would hold its product
// tables, megabytes), and closing the module unloads it. A copy of the
// module, so that no other test's handle keeps it loaded.
TEST(Threads, CallsFromKeyDestructorsLeaveNoMemoryBehind) {
  const ModuleCopy copy;
  struct Host {
    Module* module;
    std::string factorial, product;
    std::string other = "0x" + std::string(16000, '7');
    std::atomic<int> wrong{0};
    pthread_key_t key;
  };
  static Host host;
  host.module = new Module(copy.path());
  host.factorial = host.module->get<qx_t_t>("gmp_factorial")("25000");
  host.product = host.module->get<qx_tt_t>("gmp_mul")(host.factorial.c_str(), host.other.c_str());
  ASSERT_EQ(pthread_key_create(&host.key, [](void*) {
              const char* r = host.module->get<qx_t_t>("gmp_factorial")("25000");
              const bool right = same(r, host.factorial);
              r = host.module->get<qx_tt_t>("gmp_mul")(r, host.other.c_str());
              if (!right || !same(r, host.product)) ++host.wrong;
            }),
            0);
  auto threads = [](int n) {
    for (int i = 0; i < n; ++i)
      std::thread([i] {
        if (i % 2) host.module->get<qx_tt_t>("gmp_add")("1", "2");  // a state made before
        pthread_setspecific(host.key, &host);
      }).join();
  };
  const int few = under_valgrind() ? 4 : 20, many = under_valgrind() ? 16 : 200;
  threads(few);
  const long resident = resident_bytes();
  const std::size_t heap = heap_in_use();
  threads(many);
  EXPECT_EQ(host.wrong.load(), 0);
#if !defined(QUORIX_SANITIZED) && !defined(QUORIX_EMULATED)
  if (!under_valgrind()) {
    EXPECT_LE(heap_in_use(), heap + (1 << 20)) << "heap in use after the first " << few << " threads: " << heap;
    EXPECT_LE(resident_bytes(), resident + (16L << 20)) << "resident after the first " << few << ": " << resident;
  }
#endif
  pthread_key_delete(host.key);
  delete host.module;
  EXPECT_EQ(dlopen(copy.path(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded after closing";
}

// A host may close the module while a thread that used it still runs, or
// close a module that a thread since ended loaded: what the threads kept is
// released, without a crash (the sanitizer and valgrind runs see any block
// left), and the module loads again and answers. A copy of the module, so
// that closing it is not undone by another test's handle on the same file.
TEST(Threads, ModuleMayCloseBeforeOrAfterItsThreadsEnd) {
  const ModuleCopy copy;
  for (const bool loaded_on_the_thread : {false, true}) {
    std::unique_ptr<Module> own;
    if (!loaded_on_the_thread) own = std::make_unique<Module>(copy.path());
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false, closed = false;
    std::string got;
    std::thread user([&] {
      if (loaded_on_the_thread) own = std::make_unique<Module>(copy.path());
      const std::string r = own->get<qx_t_t>("gmp_factorial")("3000");
      std::unique_lock<std::mutex> lock(mutex);
      got = r;
      called = true;
      changed.notify_all();
      if (!loaded_on_the_thread) changed.wait(lock, [&] { return closed; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return called; });
    }
    if (loaded_on_the_thread) user.join();
    {
      std::lock_guard<std::mutex> lock(mutex);
      own.reset();
      closed = true;
      changed.notify_all();
    }
    if (!loaded_on_the_thread) user.join();
    EXPECT_EQ(got.size(), 7585u) << loaded_on_the_thread;  // 3000! has 7583 hex digits
    Module again(copy.path());
    EXPECT_STREQ(again.get<qx_t_t>("gmp_tohex")("255"), "0xff") << loaded_on_the_thread;
  }
}

}  // namespace
