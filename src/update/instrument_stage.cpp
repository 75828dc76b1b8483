#include "update/instrument_stage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "instrument/instrument_protocol.h"
#include "instrument/instrumentlink.h"
#include "update/show_error.h"

namespace lumo {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Columns 1-6 of a Row line as a hexadecimal number.
std::int32_t RecordAddress(const std::string& record) {
  std::int32_t address = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    int digit = i < record.size() ? HexDigit(record[i]) : -1;
    if (digit < 0) throw std::invalid_argument(record.substr(0, 6) + " is not a Hexformatstring");
    address = address * 16 + digit;
  }
  return address;
}

// Everything after the address with the spaces removed: the record's digits.
std::string RecordData(const std::string& record) {
  std::string data;
  if (record.size() > 6) {
    for (char c : std::string_view(record).substr(6)) {
      if (c != ' ') data.push_back(c);
    }
  }
  return data;
}

// The second word of the version text, words being the runs of characters
// other than "-"; nothing when it is missing or not a decimal number.
std::optional<long> InstrumentResourceVersion(const std::string& version_text) {
  std::string_view rest = version_text;
  std::string_view words[2];
  for (std::string_view& word : words) {
    std::size_t start = rest.find_first_not_of('-');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    word = rest.substr(0, rest.find('-'));
    rest.remove_prefix(word.size());
  }
  long value = 0;
  auto [end, error] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), value);
  if (error != std::errc{} || end != words[1].data() + words[1].size()) return std::nullopt;
  return value;
}

// trunc(i * (100 / (n - 1))) as the operator has always seen it (98 records
// end at 99 %); a single record shows 100 %.
std::int16_t Percentage(std::size_t index, std::size_t count) {
  if (count <= 1) return 100;
  double step = 100.0 / static_cast<double>(count - 1);
  return static_cast<std::int16_t>(std::trunc(static_cast<double>(index) * step));
}

}  // namespace

void LogUpdateCompleted(OperatorDisplay& display) {
  display.LogLine("Update completed. Please disconnect your device.");
  display.LogLine(kClosingLine);
}

InstrumentStage::InstrumentStage(SerialPort& port, OperatorDisplay& display, RunControl& control,
                                 const Timing& timing)
    : port_(port), display_(display), control_(control), timing_(timing) {}

ResultCode InstrumentStage::UpdateResources(const RowLines& resource_records, bool full_update) {
  // The run calls this only with resource records; without any there is
  // nothing to compare or write, and only the reset is left.
  if (resource_records.empty()) return ResetDevice();

  ResultCode result = kStageOk;
  display_.LogLine("Resources version check... ");
  display_.LogLine(" ");
  const std::string version_text = ReadInstrumentVersion();
  if (version_text.empty()) return kStageFailed;

  {
    std::vector<std::uint8_t> header;  // the header stream
    std::int32_t address = 0;
    ParseResourceHeader(resource_records.front(), address, header);
    header.resize(std::max<std::size_t>(header.size(), 2), 0);
    const long resource_version = header[0] | (header[1] << 8);
    const std::optional<long> instrument_version = InstrumentResourceVersion(version_text);
    if (!instrument_version) {
      display_.LogLine("Unable to read device resources version.");
    }

    if (instrument_version == resource_version && !full_update) {
      display_.LogLine("Resources version OK. ");
    } else {
      result = WriteRecords(resource_records);
      if (result == kAborted) return kAborted;
    }
  }
  display_.SetProgressLine("");
  display_.SetPercentage("");

  if (result == kStageFailed) return kStageFailed;
  if (ResetDevice() != kStageOk) return kStageFailed;
  display_.LogLine("Device resources programming finished.");
  display_.LogLine(" ");
  LogUpdateCompleted(display_);
  return kStageOk;
}

ResultCode InstrumentStage::WriteRecords(const RowLines& records) {
  // A record past the instrument's 256 blocks would land in another block
  // once its number is cut to 8 bits: refuse the file's resources before
  // anything is written.
  for (const std::string& record : records) {
    const std::int32_t address = RecordAddress(record);
    if (!InResourceBlocks(address)) {
      const std::int32_t block = address / kResourceBlockBytes;
      display_.LogLine("Resource block " + std::to_string(block) + " (address " +
                       record.substr(0, 6) + ") is out of the device memory.");
      display_.LogLine("Failed to write device...");
      return kStageFailed;
    }
  }

  display_.LogLine("Resources programming...");
  const std::size_t count = records.size();
  for (std::size_t i = 0; i < count; ++i) {
    control_.PumpEvents();
    if (control_.Aborted()) return kAborted;

    const std::int32_t address = RecordAddress(records[i]);
    const std::int32_t block = address / kResourceBlockBytes;
    const std::int32_t offset = address % kResourceBlockBytes;
    display_.SetProgressLine("Writing resource block: " + std::to_string(block) +
                             " byte: " + std::to_string(offset));
    display_.SetPercentage(std::to_string(Percentage(i, count)) + " %");

    ResultCode r =
        WriteInstrumentMemory(port_, 1, static_cast<std::uint8_t>(block % kResourceBlockCount),
                              offset, RecordData(records[i]), timing_.sentence_timeout_ms);
    if (r != 0) {
      ShowError(display_, r);
      display_.LogLine("Failed to write device...");
      return kStageFailed;
    }
  }
  return kStageOk;
}

std::string InstrumentStage::ReadInstrumentVersion() {
  InstrumentIdentity identity;
  ResultCode r = IdentifyInstrument(port_, identity, timing_.sentence_timeout_ms);
  if (r != 0) {
    ShowError(display_, r);
    display_.LogLine("Unable to connect to device with Velmira protocol.");
    return {};
  }
  display_.LogLine("Model found: Lumo  Version: " + identity.version);
  display_.LogLine(" ");
  return identity.version;
}

ResultCode InstrumentStage::ResetDevice() {
  ResultCode r = ResetInstrument(port_, timing_.reset_timeout_ms);
  if (r != 0) {
    ShowError(display_, r);
    display_.LogLine(
        "Unable to reset device please press up and down arrow to manual device reset.");
    return kStageFailed;
  }
  return kStageOk;
}

void ParseResourceHeader(const std::string& record, std::int32_t& address,
                         std::vector<std::uint8_t>& stream) {
  address = RecordAddress(record);
  const std::string data = RecordData(record);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    stream.push_back(HexToByte(std::string_view(data).substr(i, 2)));
  }
}

std::uint8_t HexToByte(std::string_view text) {
  int high = text.size() == 2 ? HexDigit(text[0]) : -1;
  int low = text.size() == 2 ? HexDigit(text[1]) : -1;
  if (high < 0 || low < 0) {
    throw std::invalid_argument(std::string(text) + " is not a Hexformatstring");
  }
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace lumo
