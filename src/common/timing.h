// The waits of an update. Real runs use the defaults; tests shorten them so a
// whole update against the virtual instrument takes a fraction of a second.
#pragma once

namespace lumo {

struct Timing {
  int frame_byte_timeout_ms = 7000;  // a bootloader reply, request to end byte
  int sentence_timeout_ms = 3000;    // identify and write-memory replies
  int reset_timeout_ms = 5000;       // reset reply
  int deadlock_timeout_ms = 5000;    // a write blocked this long fails
  int port_pause_ms = 250;           // before opening and before purging
  int restart_wait_ms = 3000;        // after verify-OK, for the new firmware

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

// Blocks the calling thread; no events run meanwhile.
void Pause(int milliseconds);

}  // namespace lumo
