// Which sanitizer a build runs under, for GCC and clang alike: each changes
// what the memory layer may do (and what the tests may count on).
#ifndef QUORIX_MEMORY_SANITIZERS_H
#define QUORIX_MEMORY_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define QUORIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIX_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QUORIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORIX_TSAN 1
#endif
#endif

#endif
