// The operand reader on arbitrary bytes: it must read the value the reference
// reader reads, never write the text, and both result forms of that value
// must read back as the same value.
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "boundary/operand.h"
#include "reference_reader.h"
#include "boundary/result_slot.h"

namespace {

struct Z {
  Z() { mpz_init(z); }
  ~Z() { mpz_clear(z); }
  mpz_t z;
};

// The canonical form built from GMP's writer, to compare the slot's with.
std::string form_of(const mpz_t v, int base) {
  char* digits = mpz_get_str(nullptr, base, v);
  std::string s = digits;
  void (*release)(void*, std::size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(digits, s.size() + 1);
  if (base == 16) s.insert(s[0] == '-' ? 1 : 0, "0x");
  return s;
}

void check_reads_back(const std::string& form, const mpz_t want) {
  Z ours, theirs;
  quorix::parse_operand(form.c_str(), ours.z);
  reference::read(form.c_str(), theirs.z);
  FUZZ_CHECK(mpz_cmp(ours.z, want) == 0 && mpz_cmp(theirs.z, want) == 0, "%.200s", form.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text ends at the first NUL, as it does for a host.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string before = text;
  Z got, want;
  quorix::parse_operand(text.c_str(), got.z);
  FUZZ_CHECK(text == before, "the reader wrote its operand");
  reference::read(text.c_str(), want.z);
  FUZZ_CHECK(mpz_cmp(got.z, want.z) == 0, "read %.200s", text.c_str());

  quorix::ResultSlot slot;
  quorix::set_result_hex(slot, got.z);
  const std::string hex = quorix::result_text(slot);
  FUZZ_CHECK(fuzz::is_hex_form(hex.c_str()) && hex == form_of(got.z, 16), "hex form %.200s", hex.c_str());
  check_reads_back(hex, got.z);

  quorix::set_result_dec(slot, got.z);
  const std::string dec = quorix::result_text(slot);
  FUZZ_CHECK(fuzz::is_dec_form(dec.c_str()) && dec == form_of(got.z, 10), "decimal form %.200s", dec.c_str());
  check_reads_back(dec, got.z);
  quorix::release_result(slot);
  return 0;
}
