// The virtual instrument while its firmware runs: answers the identify,
// write-memory and reset sentences, records every write, and injects the
// faults a test asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumo::sim {

struct FirmwareOptions {
  std::string identity_field = "VELMIRA LUMO 000123";  // field 1 of the identify reply
  std::string version = "3.2-15";                      // field 2
  // Reply number (counted from 1 over all sentences) from which the
  // instrument stays silent; 0: never.
  int silent_from_reply = 0;
  // Reply number whose checksum is spoiled; 0: none. `always`: every reply from it on.
  int bad_checksum_reply = 0;
  bool bad_checksum_always = false;
  bool empty_identity_field = false;
  std::string stray_prefix;  // bytes sent before every reply
};

struct RecordedWrite {
  int selector = 0;
  int block = 0;
  int offset = 0;
  int count = 0;
  std::string data;
};

class FirmwareMode {
 public:
  explicit FirmwareMode(FirmwareOptions options = {});

  // Bytes from the tool; appends what the instrument sends back to `out`.
  void Receive(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

  const std::vector<RecordedWrite>& Writes() const { return writes_; }
  int ResetCount() const { return resets_; }
  // True once after a reset sentence was answered: the engine then returns
  // to bootloader mode, as the instrument does when restarted for an update.
  bool TakeResetRequest();

 private:
  FirmwareOptions options_;
  std::string line_;
  int replies_ = 0;
  int resets_ = 0;
  bool reset_pending_ = false;
  std::vector<RecordedWrite> writes_;
};

}  // namespace lumo::sim
