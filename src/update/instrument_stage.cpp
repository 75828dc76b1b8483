/*
 * Brings the instrument's resources up to date over sentences on the serial port. UpdateResources
 * reads the version text, compares its number with the one in the first record, writes the records
 * if needed and then resets the instrument. Each step returns a StageResult, and anything but
 * kDone ends the stage before the next step. The helpers log their own errors and aborts, so their
 * callers pass the result on without logging it again. reached_ and records_written_ keep how far
 * the stage got, also after a failure.
 */
#include "update/instrument_stage.h"

#include <optional>
#include <string_view>

#include "common/decimal_number.h"
#include "firmware/memory_map.h"
#include "instrument/instrument_protocol.h"
#include "instrument/instrumentlink.h"
#include "update/show_error.h"
#include "update/wait_progress.h"

namespace lumo {
namespace {

// The second word of the version text, words being the runs of characters
// other than "-"; nothing when it is missing or not a decimal number.
std::optional<std::int64_t> InstrumentResourceVersion(const std::string& version_text) {
  // With "A-12-3" the words are "A" and "12", so the result is 12. Leading and doubled dashes are
  // skipped. With "A" alone the second search finds nothing and the function returns no value.
  std::string_view rest = version_text;
  std::string_view words[2];
  for (std::string_view& word : words) {
    std::size_t start = rest.find_first_not_of('-');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    word = rest.substr(0, rest.find('-'));
    rest.remove_prefix(word.size());
  }
  return ParseDecimal(words[1]);
}

}  // namespace

InstrumentStage::InstrumentStage(SerialPort& port, OperatorDisplay& display, RunControl& control,
                                 const Timing& timing)
    : port_(port), display_(display), control_(control), timing_(timing) {}

StageResult InstrumentStage::UpdateResources(const std::vector<Row>& resource_records,
                                             bool full_update) {
  // The run calls this only with resource records; without any there is
  // nothing to compare or write, and only the reset is left.
  if (resource_records.empty()) return ResetDevice();

  StageResult result = StageResult::kDone;
  display_.LogLine(kVersionCheckLine);
  display_.LogLine(kSpacerLine);
  std::string version_text;
  if (StageResult read = ReadInstrumentVersion(version_text); read != StageResult::kDone) {
    return read;
  }

  {
    // The first record's first two bytes, low byte first.
    const Row& header = resource_records.front();
    // Bytes 0x34 and 0x12 give 0x1234.
    const std::int64_t resource_version = header.bytes[0] | (header.bytes[1] << 8);
    const std::optional<std::int64_t> instrument_version = InstrumentResourceVersion(version_text);
    if (!instrument_version) display_.LogLine(kNoResourceVersionLine, Severity::kNotice);

    // An empty optional equals no number, so an instrument whose version cannot be read gets its
    // resources rewritten.
    if (instrument_version == resource_version && !full_update) {
      display_.LogLine(kResourcesCurrentLine);
    } else {
      result = WriteRecords(resource_records);
      if (result == StageResult::kAborted) return StageResult::kAborted;
    }
  }
  display_.ClearProgress();

  // Held back until the progress is cleared. After a failed write no reset is sent.
  if (result == StageResult::kFailed) return StageResult::kFailed;
  if (StageResult reset = ResetDevice(); reset != StageResult::kDone) return reset;
  display_.LogLine(kResourcesProgrammedLine);
  display_.LogLine(kSpacerLine);
  LogUpdateCompleted(display_);
  return StageResult::kDone;
}

StageResult InstrumentStage::WriteRecords(const std::vector<Row>& records) {
  display_.LogLine(kResourcesProgrammingLine);
  const std::size_t count = records.size();
  for (std::size_t i = 0; i < count; ++i) {
    control_.PumpEvents();
    if (control_.Aborted()) return ShowAborted(display_);

    const Row& row = records[i];
    const auto address = static_cast<std::int32_t>(row.address);
    // An address of 2 * kResourceBlockBytes + 5 gives block 2, offset 5. The progress text shows
    // this block number as it is, while the sentence carries it modulo kResourceBlockCount.
    const std::int32_t block = address / kResourceBlockBytes;
    const std::int32_t offset = address % kResourceBlockBytes;
    display_.ShowProgress({ProgressStage::kResources, ResourceProgressText(block, offset),
                           static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(count)});

    // Set before sending, because a sentence that fails or is aborted may still have reached the
    // instrument.
    reached_ = StoppedAt::kResources;
    const SentenceResult r =
        WriteInstrumentMemory(port_,
                              {.selector = kResourceMemorySelector,
                               .block = static_cast<std::uint8_t>(block % kResourceBlockCount),
                               .start_offset = offset,
                               .data = RowDigits(row)},
                              timing_.sentence_timeout_ms, &control_);
    if (r.outcome == SentenceResult::Outcome::kAborted) return ShowAborted(display_);
    if (!r.Ok()) {
      ShowError(display_, r);
      display_.LogLine(kWriteFailedLine, Severity::kError);
      return StageResult::kFailed;
    }
    // Counts only acknowledged records, while the progress above already includes the record about
    // to be sent.
    ++records_written_;
  }
  return StageResult::kDone;
}

StageResult InstrumentStage::ReadInstrumentVersion(std::string& version) {
  version.clear();
  InstrumentIdentity identity;
  // The lambda limits the life of the wait display to the exchange, so it is gone before any
  // result line is logged.
  const SentenceResult r = [&] {
    WaitProgress shown(display_, control_, kFirmwareAnswerWaitText, timing_.sentence_timeout_ms);
    return IdentifyInstrument(port_, identity, timing_.sentence_timeout_ms, &control_);
  }();
  if (r.outcome == SentenceResult::Outcome::kAborted) return ShowAborted(display_);
  if (!r.Ok()) {
    ShowError(display_, r);
    display_.LogLine(kNoVelmiraProtocolLine, Severity::kError);
    return StageResult::kFailed;
  }
  display_.LogLine(ModelFoundLine(identity.version));
  display_.LogLine(kSpacerLine);
  // Filled only after a good reply; on the earlier returns it stays empty from the clear() above.
  version = identity.version;
  // An empty version text is no answer the stage can go on with.
  return version.empty() ? StageResult::kFailed : StageResult::kDone;
}

StageResult InstrumentStage::ResetDevice() {
  control_.PumpEvents();
  if (control_.Aborted()) return ShowAborted(display_);
  // Moved on only after the Abort check: an Abort seen before the reset leaves the earlier point
  // standing.
  reached_ = StoppedAt::kReset;
  const SentenceResult r = [&] {
    WaitProgress shown(display_, control_, kResetWaitText, timing_.reset_timeout_ms);
    return ResetInstrument(port_, timing_.reset_timeout_ms, &control_);
  }();
  if (r.outcome == SentenceResult::Outcome::kAborted) return ShowAborted(display_);
  if (!r.Ok()) {
    ShowError(display_, r);
    display_.LogLine(kResetFailedLine, Severity::kError);
    return StageResult::kFailed;
  }
  return StageResult::kDone;
}

}  // namespace lumo
