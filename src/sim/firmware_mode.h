// The virtual instrument while its firmware runs: answers the identify,
// write-memory and reset sentences, records every write, and injects the
// faults a test asks for.
//
// Input is cut into lines at CR LF; a sentence starts at the line's last "$".
// A line that is not a sentence with a good checksum and one of the three
// identifiers gets no reply, as on the real instrument; over-long lines are
// dropped whole.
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
  std::vector<std::string> extra_fields;               // fields 3 onward of the identify reply
  // Reply number (counted from 1 over all sentences) from which the
  // instrument stays silent; 0: never. A sentence it stays silent to has no
  // effect (no write recorded, no reset).
  int silent_from_reply = 0;
  // Reply number whose checksum is spoiled; 0: none. `always`: every reply from it on.
  int bad_checksum_reply = 0;
  bool bad_checksum_always = false;
  bool empty_identity_field = false;
  std::string stray_prefix;  // bytes sent before every reply
};

struct RecordedWrite {
  int selector = 0;  // -1 where the field was not a decimal number
  int block = 0;
  int offset = 0;
  int count = 0;
  std::string data;

  bool operator==(const RecordedWrite&) const = default;
};

class FirmwareMode {
 public:
  // Longest line kept; the longest sentence the tool sends has 258 characters.
  static constexpr std::size_t kMaxLine = 1024;

  explicit FirmwareMode(FirmwareOptions options = {});

  // Bytes from the tool; appends what the instrument sends back to `out`.
  void Receive(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

  const std::vector<RecordedWrite>& Writes() const { return writes_; }
  int ResetCount() const { return resets_; }
  // Sentences recognised so far, answered or not.
  int SentenceCount() const { return replies_; }
  // True once after a reset sentence was answered: the engine then returns
  // to bootloader mode, as the instrument does when restarted for an update.
  bool TakeResetRequest();

 private:
  void HandleLine(const std::string& line, std::vector<std::uint8_t>& out);
  void Reply(const std::string& body, std::vector<std::uint8_t>& out);

  FirmwareOptions options_;
  std::string line_;
  bool overflowed_ = false;  // dropping the rest of an over-long line
  int replies_ = 0;
  int resets_ = 0;
  bool reset_pending_ = false;
  std::vector<RecordedWrite> writes_;
};

}  // namespace lumo::sim
