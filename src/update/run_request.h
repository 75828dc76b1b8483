// What a run is asked to do and what it did, as values. The request names
// where the instrument is (these ports searched in turn, or this port), the
// speed as a number, whether every resource block is rewritten and where the
// backup goes; the session makes it from the operator's choices, so the run
// knows no menu and no settings file. The result says how the run ended,
// where the instrument stands, what was written and how long it took.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/output_file.h"
#include "update/stage_result.h"

namespace lumo {

// The ports a search tries, in this order.
struct SearchPorts {
  std::vector<std::string> ports{};
  // How many ports the system listed: more than `ports` holds when the list
  // was cut.
  std::size_t offered = 0;
};

struct RunRequest {
  // Search these ports, or connect to the port named.
  std::variant<SearchPorts, std::string> target{};
  // In bit/s; nothing when the choice was no number (a hand-edited settings
  // file), which the run refuses at the connection.
  std::optional<int> speed{};
  // "Force full firmware update": every resource block is rewritten.
  bool full_update = false;
  // Run(): the memory is read into this file before anything is erased.
  OutputFile* backup = nullptr;
  // Where the instrument answers with its running firmware instead of its
  // bootloader: wait on that port until it is set into programming mode
  // (Abort ends the wait), instead of ending the run there.
  bool wait_for_programming_mode = false;
};

// Why a request cannot run; the run tells it at the connection, after the
// file stage and the search, and the command line refuses its own --baud
// with it before anything is done.
enum class RequestRefusal {
  kNone,
  kSpeedNotANumber,
  kSpeedTooSlow,  // below LowestUsableSpeed()
};
RequestRefusal Refusal(const RunRequest& request);

// The lowest speed at which the longest exchange crosses the line within the
// bootloader's reply time-out: a 256-byte block and a reply of the same size,
// every byte stuffed, 10 bits a byte. Below it an erased instrument's first
// read-back could never arrive. Every speed of the speed menu is above it.
int LowestUsableSpeed();

// The speed the search tries each port at.
inline constexpr int kSearchSpeed = 9600;

struct RunResult {
  // Run(): the update completed; Verify(): every block matched; Read(): the
  // copy was stored. Each also needs verify-OK to have gone through.
  bool completed = false;
  // Where the search found the instrument, when the run searched and found it.
  std::optional<std::string> found_port{};
  // How far the run got with the instrument (for a run that did not complete,
  // what its last line said).
  StoppedAt stopped_at = StoppedAt::kBeforeConnection;
  // What was written: program blocks written and read back, resource records
  // the instrument acknowledged.
  std::int64_t program_blocks = 0;
  std::int64_t resource_records = 0;
  // From the run's start to its clean-up.
  std::chrono::steady_clock::duration elapsed{};
};

}  // namespace lumo
