// A broken property is a finding like a crash: FUZZ_CHECK aborts with a message.
#pragma once

namespace lumo::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  __builtin_printf("property broken: %s\n", what);
  __builtin_trap();
}

#define FUZZ_CHECK(condition)                         \
  do {                                                \
    if (!(condition)) ::lumo::fuzz::Fail(#condition); \
  } while (0)

}  // namespace lumo::fuzz
