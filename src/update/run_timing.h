// The waits of an update. Real runs use the defaults, the protocols' own
// time-outs among them; tests shorten them so a whole update against the
// virtual instrument takes a fraction of a second.
#pragma once

#include "bootloader/bootloader_protocol.h"
#include "instrument/instrument_protocol.h"

namespace lumo {

struct Timing {
  int frame_byte_timeout_ms = kFrameByteTimeoutMs;
  int sentence_timeout_ms = kSentenceTimeoutMs;
  int reset_timeout_ms = kResetTimeoutMs;
  int deadlock_timeout_ms = 5000;  // a write blocked this long fails
  int port_pause_ms = 250;         // before opening and before purging
  int restart_wait_ms = 3000;      // after verify-OK, for the new firmware
  // The running firmware's identify reply where the bootloader did not
  // answer: a few milliseconds on the line, so far less than the sentence's
  // own time-out, which every silent port of a search would cost. Tests keep
  // it as it is: it is short already.
  int firmware_probe_timeout_ms = 400;

  // Every wait divided by `factor` (at least 1 ms), for tests.
  static Timing Shortened(int factor) {
    Timing t;
    auto cut = [factor](int ms) { return ms / factor > 0 ? ms / factor : 1; };
    t.frame_byte_timeout_ms = cut(t.frame_byte_timeout_ms);
    t.sentence_timeout_ms = cut(t.sentence_timeout_ms);
    t.reset_timeout_ms = cut(t.reset_timeout_ms);
    t.deadlock_timeout_ms = cut(t.deadlock_timeout_ms);
    t.port_pause_ms = cut(t.port_pause_ms);
    t.restart_wait_ms = cut(t.restart_wait_ms);
    return t;
  }
};

}  // namespace lumo
