// The bytes of the test process that are in memory now, for tests that
// bound what calls leave behind in it.
#ifndef QUORIX_TESTS_RESIDENT_H
#define QUORIX_TESTS_RESIDENT_H

#include <unistd.h>

#include <fstream>

inline long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

#endif
