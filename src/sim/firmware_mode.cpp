#include "sim/firmware_mode.h"

#include <limits>

#include "common/decimal_number.h"
#include "instrument/instrument_protocol.h"
#include "instrument/nmea.h"

namespace lumo::sim {
namespace {

// A field the tool writes as a decimal number; -1 for anything else.
int ParseNumber(const std::string& text) {
  return static_cast<int>(ParseDecimal(text, std::numeric_limits<int>::max()).value_or(-1));
}

}  // namespace

FirmwareMode::FirmwareMode(FirmwareOptions options) : options_(std::move(options)) {}

void FirmwareMode::Receive(const std::uint8_t* data, std::size_t size,
                           std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < size; ++i) {
    line_.push_back(static_cast<char>(data[i]));
    if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, kSentenceEnd) == 0) {
      line_.resize(line_.size() - 2);
      if (!overflowed_) HandleLine(line_, out);
      line_.clear();
      overflowed_ = false;
    } else if (line_.size() > kMaxLine) {
      // Keep the last byte: it may be the CR of the terminator.
      overflowed_ = true;
      line_.erase(0, line_.size() - 1);
    }
  }
}

bool FirmwareMode::TakeResetRequest() {
  bool pending = reset_pending_;
  reset_pending_ = false;
  return pending;
}

void FirmwareMode::HandleLine(const std::string& received, std::vector<std::uint8_t>& out) {
  // A sentence starts at its "$": what came before it on the line (the
  // bootloader requests of a tool that took the instrument for its
  // bootloader) is no part of it.
  const std::size_t start = received.rfind('$');
  if (start == std::string::npos) return;
  const std::string line = received.substr(start);
  if (!NMEAValid(line)) return;
  NMEADataArray fields = NMEASplit(line);
  const std::string& id = fields[0];
  if (id != kIdentifySentence && id != kWriteMemorySentence && id != kResetSentence) return;

  ++replies_;
  if (options_.silent_from_reply > 0 && replies_ >= options_.silent_from_reply) return;

  if (id == kIdentifySentence) {
    std::string body = std::string(kIdentifySentence) + ",";
    if (!options_.empty_identity_field) body += options_.identity_field;
    body += "," + options_.version;
    for (const std::string& field : options_.extra_fields) body += "," + field;
    Reply(body, out);
  } else if (id == kWriteMemorySentence) {
    fields.resize(6);  // missing fields read as empty
    writes_.push_back({ParseNumber(fields[1]), ParseNumber(fields[2]), ParseNumber(fields[3]),
                       ParseNumber(fields[4]), fields[5]});
    Reply(std::string(kWriteMemorySentence) + "," + kSentenceAcknowledged, out);
  } else {
    ++resets_;
    reset_pending_ = true;
    Reply(std::string(kResetSentence) + "," + kSentenceAcknowledged, out);
  }
}

void FirmwareMode::Reply(const std::string& body, std::vector<std::uint8_t>& out) {
  std::string checksum = NMEAChecksum(body);
  int bad = options_.bad_checksum_reply;
  if (bad > 0 && (replies_ == bad || (options_.bad_checksum_always && replies_ > bad))) {
    // Still two upper-case digits, so only the value is wrong.
    checksum[1] = checksum[1] == '0' ? '1' : '0';
  }
  std::string sentence = options_.stray_prefix + "$" + body + "*" + checksum + kSentenceEnd;
  out.insert(out.end(), sentence.begin(), sentence.end());
}

}  // namespace lumo::sim
