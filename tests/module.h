// The module as a host sees it: loaded at run time by file name, every export
// bound by name.
#ifndef QUORIX_TESTS_MODULE_H
#define QUORIX_TESTS_MODULE_H

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "cases.h"
#include "exports.h"

// Whether the hosts are built with AddressSanitizer or ThreadSanitizer, whose
// runtimes change what memory and time a host may count on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORIX_SANITIZED 1
#endif
#endif

// Whether the host runs under valgrind, some fifty times slower and one
// thread at a time: the heaviest tests take less work there.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
inline bool under_valgrind() {
#ifdef RUNNING_ON_VALGRIND
  if (RUNNING_ON_VALGRIND) return true;
#endif
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "vgpreload");
}

class Module {
 public:
  explicit Module(const char* path = QUORIX_MODULE_PATH) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    for (int i = 0; i < 30; ++i) {
      symbols_[i] = dlsym(handle_, qx_exports[i].name);
      if (!symbols_[i]) throw std::runtime_error(std::string("missing ") + qx_exports[i].name);
    }
  }
  // The sanitizer and valgrind runs check that unloading releases the last
  // result text.
  ~Module() { dlclose(handle_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The export called name, as a function pointer of type F.
  template <typename F>
  F get(const char* name) const {
    return reinterpret_cast<F>(symbols_[index(name)]);
  }

  // Any other symbol of the module, such as a test variant's hook; null if absent.
  void* symbol(const char* name) const { return dlsym(handle_, name); }

  static int index(const char* name) {
    for (int i = 0; i < 30; ++i)
      if (std::strcmp(qx_exports[i].name, name) == 0) return i;
    throw std::runtime_error(std::string("no export ") + name);
  }

  // Whether a case's answer is the tabled one: the text, the sign of the real
  // where only that is defined, else the exact real (the sign of a zero and
  // infinities included).
  static bool answers_as_tabled(const qx_case& c, const char* text, double value) {
    if (qx_returns_text(qx_exports[index(c.name)].kind)) return text && std::strcmp(text, c.text) == 0;
    auto sign = [](double x) { return (x > 0) - (x < 0); };
    if (c.sign_only) return sign(value) == sign(c.value);
    return value == c.value && std::signbit(value) == std::signbit(c.value);
  }

  // How many cases of the whole table answer otherwise than tabled.
  int cases_failing() const {
    int failing = 0;
    for (const qx_case& c : qx_cases) {
      const char* text;
      double value;
      call(c, text, value);
      failing += !answers_as_tabled(c, text, value);
    }
    return failing;
  }

  // Runs one case; a text result comes back in text, a real one in value.
  void call(const qx_case& c, const char*& text, double& value) const {
    const int i = index(c.name);
    void* f = symbols_[i];
    const char* const* a = c.arg;
    text = nullptr;
    value = 0;
    switch (qx_exports[i].kind) {
      case QX_T_R: value = reinterpret_cast<qx_t_r>(f)(a[0]); break;
      case QX_R_T: text = reinterpret_cast<qx_r_t>(f)(c.real); break;
      case QX_T_T: text = reinterpret_cast<qx_t_t>(f)(a[0]); break;
      case QX_TT_T: text = reinterpret_cast<qx_tt_t>(f)(a[0], a[1]); break;
      case QX_TT_R: value = reinterpret_cast<qx_tt_r>(f)(a[0], a[1]); break;
      case QX_TTT_T: text = reinterpret_cast<qx_ttt_t>(f)(a[0], a[1], a[2]); break;
      case QX_TR_R: value = reinterpret_cast<qx_tr_r>(f)(a[0], c.real); break;
    }
  }

 private:
  void* handle_ = nullptr;
  void* symbols_[30] = {};
};

// A copy of the module in a folder of its own, removed with it: a file that
// no other handle of the process has loaded, so that loading it runs the
// module afresh and closing it unloads it.
class ModuleCopy {
 public:
  ModuleCopy() {
    char folder[] = "/tmp/quorix-copy-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    path_ = folder_ + "/libquorix.so";
    std::filesystem::copy_file(QUORIX_MODULE_PATH, path_);
  }
  ~ModuleCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string folder_, path_;
};

#endif
