#include "reliability/fault_matrix.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "common/run_control.h"
#include "instrument/nmea.h"
#include "files/firmware_file_reader.h"
#include "serial/system/system_serial_port.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/image_text.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "support/update_run_fixture.h"
#include "update/run_timing.h"
#include "update/show_error.h"
#include "update/update_run.h"

namespace lumo::testing {
namespace {

// A fifth of every wait: a silent instrument costs 1.4 s per frame and
// 0.6 s per sentence, long enough that a loaded machine never makes a
// healthy reply late.
constexpr int kTimingFactor = 5;

// The firmware: three program blocks (first, middle, last) and one block of
// resources, that is 16 resource records, whose version (16) differs from
// the sim's (3.2-15), so every record is written.
constexpr std::uint32_t kBlockBytes[] = {0x0000, 0x1000, 0x2000};
constexpr const char* kBlockAddress[] = {"000000", "000800", "001000"};
constexpr int kResourceRecords = 16;

// Exchanges of the bootloader, counted from 1 as the sim counts them.
constexpr int kIdentityExchange = 1;
constexpr int kVersionExchange = 2;
constexpr int kEraseExchange = 3;
constexpr int WriteExchange(int block) { return 4 + 2 * block; }
constexpr int ReadBackExchange(int block) { return 5 + 2 * block; }
constexpr int kVerifyOkExchange = 10;
// Sentences of the firmware: identify, one write per record, reset.
constexpr int kIdentifySentence = 1;
constexpr int WriteSentence(int record) { return 2 + record; }
constexpr int kResetSentence = 2 + kResourceRecords;

const char* const kTimeout = "Error: Serial port time out error.";
const char* const kUnknown = "Error: Serial port unknow error.";
const char* const kNmea = "Error: NMEA parse checksum error.";
const char* const kNotRead = "Error: Serial port not read.";
const char* const kNotConnected = "Not connected...";
const char* const kPleaseWait = "PLEASE WAIT. Do not disconnect the device.";

const char* const kBlockNames[] = {"first", "middle", "last"};
const int kRecordPicks[] = {0, kResourceRecords / 2, kResourceRecords - 1};

std::string FirmwareText() {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
  for (int b = 0; b < 3; ++b) {
    runs.push_back({kBlockBytes[b], ProgramBytes(256, static_cast<std::uint8_t>(0x21 * (b + 1)))});
  }
  runs.push_back(
      {static_cast<std::uint32_t>(ResourceBase), ResourceBytes(16 * kResourceRecords, 16)});
  return HexText(runs);
}

std::vector<std::string> Complete() {
  return {"Device programming verified.", kPleaseWait, "Device resources programming finished.",
          kClosingLine};
}

std::string Pascal(std::string text) {
  std::string out;
  bool upper = true;
  for (char c : text) {
    if (c == ' ' || c == '-') {
      upper = true;
      continue;
    }
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return out;
}

std::string FaultKey(Fault fault) { return Pascal(FaultName(fault)); }

// What the bootloader rows expect when the exchange fails with `error`.
std::vector<std::string> BootloaderFailure(const std::string& row, const std::string& error) {
  if (row == "identity" || row == "boot version") return {error, kNotConnected};
  if (row == "erase") return {"Erasing...", error};
  if (row == "verify-OK") return {"Verifying...", "Verify Ok command failed..."};
  for (int b = 0; b < 3; ++b) {
    if (row == std::string("write ") + kBlockNames[b] + " block") {
      return {"Programming...", std::string("Writing memory address: ") + kBlockAddress[b], error};
    }
    if (row == std::string("read back ") + kBlockNames[b] + " block") {
      return {"Programming...", std::string("Verifying memory address: ") + kBlockAddress[b],
              error};
    }
  }
  return {error};
}

std::vector<std::string> FirmwareFailure(const std::string& row, const std::string& error) {
  if (row == "identify instrument") {
    return {kPleaseWait, "Resources version check... ", error,
            "Unable to connect to device with Velmira protocol."};
  }
  if (row == "reset") {
    return {"Resources programming...", error,
            "Unable to reset device please press up and down arrow to manual device reset."};
  }
  return {"Resources programming...", error, "Failed to write device..."};
}

std::vector<MatrixCase> BuildCases() {
  std::vector<MatrixCase> cases;
  auto add = [&cases](std::string row, Fault fault, std::vector<std::string> args, bool complete,
                      std::vector<std::string> lines, int unplug_frame = 0,
                      int unplug_sentence = 0) {
    MatrixCase c;
    c.name = Pascal(row) + "_" + FaultKey(fault);
    c.rows = {std::move(row)};
    c.fault = fault;
    c.sim_args = std::move(args);
    c.unplug_at_frame = unplug_frame;
    c.unplug_at_sentence = unplug_sentence;
    c.expect_complete = complete;
    c.expect_lines = complete ? Complete() : std::move(lines);
    cases.push_back(std::move(c));
  };

  // The bootloader's exchanges.
  std::vector<std::pair<std::string, int>> exchanges = {{"identity", kIdentityExchange},
                                                        {"boot version", kVersionExchange},
                                                        {"erase", kEraseExchange}};
  for (int b = 0; b < 3; ++b) {
    exchanges.push_back({std::string("write ") + kBlockNames[b] + " block", WriteExchange(b)});
    exchanges.push_back(
        {std::string("read back ") + kBlockNames[b] + " block", ReadBackExchange(b)});
  }
  exchanges.push_back({"verify-OK", kVerifyOkExchange});
  for (const auto& [row, k] : exchanges) {
    const std::string n = std::to_string(k);
    add(row, Fault::kSilence, {"--silent-from-exchange", n}, false,
        BootloaderFailure(row, kTimeout));
    // A spoiled reply is asked for again, except the version request
    // (one attempt) and verify-OK, after which the bootloader has already
    // left for the firmware.
    bool recovers = row != "boot version" && row != "verify-OK";
    add(row, Fault::kCorruptOnce, {"--bad-checksum", n}, recovers,
        BootloaderFailure(row, kUnknown));
    add(row, Fault::kCorruptAlways, {"--bad-checksum", n, "--bad-checksum-always"}, false,
        BootloaderFailure(row, kUnknown));
    // Half a reply, then nothing: the wait for the rest times out.
    add(row, Fault::kGone, {"--vanish-at", n}, false, BootloaderFailure(row, kTimeout));
    // Without resends, frame k is the request of exchange k. The hang-up is
    // seen at the next read, not after a reply time.
    add(row, Fault::kUnplugged, {}, false, BootloaderFailure(row, kNotRead), k);
  }

  // The restart: the firmware does not come up in time, or the instrument
  // is unplugged while the tool waits for it.
  add("reconnect", Fault::kSilence, {"--verify-ok-delay", "600000"}, false,
      {kPleaseWait, "Try to connect to port *", kTimeout,
       "Unable to connect to device with Velmira protocol."});
  add("reconnect", Fault::kUnplugged, {}, false, {kPleaseWait, kConnectionErrorLine}, 0, -1);

  // The firmware's sentences.
  std::vector<std::pair<std::string, int>> sentences = {{"identify instrument", kIdentifySentence}};
  for (int i = 0; i < 3; ++i) {
    sentences.push_back(
        {std::string("write ") + kBlockNames[i] + " resource", WriteSentence(kRecordPicks[i])});
  }
  sentences.push_back({"reset", kResetSentence});
  for (const auto& [row, k] : sentences) {
    const std::string n = std::to_string(k);
    add(row, Fault::kSilence, {"--fw-silent-from", n}, false, FirmwareFailure(row, kTimeout));
    add(row, Fault::kCorruptOnce, {"--fw-bad-checksum", n}, false, FirmwareFailure(row, kNmea));
    add(row, Fault::kCorruptAlways, {"--fw-bad-checksum", n, "--fw-bad-checksum-always"}, false,
        FirmwareFailure(row, kNmea));
    // The sentence's last byte cannot be written: the system's error, which
    // has no line of its own.
    add(row, Fault::kUnplugged, {}, false, FirmwareFailure(row, kUnknown), 0, k);
  }

  // Faults that touch every reply at once: one run each stands for its rows.
  MatrixCase noise;
  noise.name = "BootloaderReplies_Noise";
  noise.fault = Fault::kNoise;
  for (const auto& [row, k] : exchanges) noise.rows.push_back(row);
  noise.sim_args = {"--noise", "00 FF 13 55 01 04"};
  noise.expect_complete = true;
  noise.expect_lines = Complete();
  cases.push_back(noise);

  noise.name = "InstrumentReplies_Noise";
  noise.rows = {"reconnect"};
  for (const auto& [row, k] : sentences) noise.rows.push_back(row);
  noise.sim_args = {"--fw-stray-prefix", std::string("\x13\x11\x55\x04 noise*,1\r", 13)};
  cases.push_back(noise);

  MatrixCase short_read;
  short_read.name = "ReadBacks_ShortRead";
  short_read.fault = Fault::kShortRead;
  for (const char* block : kBlockNames) {
    short_read.rows.push_back(std::string("read back ") + block + " block");
  }
  short_read.sim_args = {"--short-read", "4"};
  short_read.expect_lines = {
      "Error: -12 verifying memory address: 000000", "Error: -12 verifying memory address: 000800",
      "Error: -12 verifying memory address: 001000", "Verify error received..."};
  cases.push_back(short_read);
  return cases;
}

// The real port, with a hand on the instrument's plug: just before the tool
// sends bootloader frame N, or the last byte of firmware sentence N, the
// sim's program is ended, so the instrument vanishes in that exchange.
class UnpluggingPort : public SerialPort {
 public:
  UnpluggingPort(SerialPort& inner, std::function<void()> unplug)
      : inner_(inner), unplug_(std::move(unplug)) {}

  void UnplugAtFrame(int n) { unplug_at_frame_ = n; }
  void UnplugAtSentence(int n) { unplug_at_sentence_ = n; }
  // From here on bytes are firmware sentences (the bootloader frames may
  // hold any byte, a line feed included).
  void FirmwareRuns() { firmware_ = true; }

  void OpenPort(const std::string& name) override { inner_.OpenPort(name); }
  void ConfigurePort(int speed) override { inner_.ConfigurePort(speed); }
  void ClosePort() override { inner_.ClosePort(); }
  bool PortIsOpen() const override { return inner_.PortIsOpen(); }
  void PurgePort() override { inner_.PurgePort(); }
  void FlushPort() override { inner_.FlushPort(); }
  void SetDeadlockTimeout(int ms) override { inner_.SetDeadlockTimeout(ms); }
  int WriteBlock(const std::uint8_t* data, std::size_t count) override {
    if (!firmware_ && unplug_at_frame_ > 0 && ++frames_ == unplug_at_frame_) unplug_();
    if (firmware_ && unplug_at_sentence_ > 0) {
      sentences_ += static_cast<int>(std::count(data, data + count, '\n'));
      if (sentences_ == unplug_at_sentence_) unplug_();
    }
    return inner_.WriteBlock(data, count);
  }
  std::uint8_t ReadByte(int ms) override { return inner_.ReadByte(ms); }
  std::string ReadUntil(std::string_view terminator, int ms) override {
    return inner_.ReadUntil(terminator, ms);
  }
  int LastErrorCode() const override { return inner_.LastErrorCode(); }

 private:
  SerialPort& inner_;
  std::function<void()> unplug_;
  int unplug_at_frame_ = 0;
  int unplug_at_sentence_ = 0;
  int frames_ = 0;
  int sentences_ = 0;
  bool firmware_ = false;
};

bool Matches(const std::string& expected, const std::string& line) {
  if (!expected.empty() && expected.back() == '*') {
    return line.rfind(std::string_view(expected).substr(0, expected.size() - 1), 0) == 0;
  }
  return line == expected;
}

// The first of `expected` that the log does not show in order, or "".
std::string MissingLine(const std::vector<std::string>& expected,
                        const std::vector<std::string>& log) {
  auto at = log.begin();
  for (const std::string& line : expected) {
    at = std::find_if(at, log.end(), [&](const std::string& l) { return Matches(line, l); });
    if (at == log.end()) return line;
    ++at;
  }
  return "";
}

// Every program row is in the sim's memory, and every resource record
// went out in a write sentence before the reset sentence.
bool InstrumentHoldsEverything(const UpdateRun& run, const std::string& dump_path,
                               const std::string& transcript_path) {
  std::vector<std::string> dump = ReadLines(dump_path);
  std::set<std::string> memory(dump.begin(), dump.end());
  for (const std::string& row : testing::RowLinesOf(run.Image().program)) {
    if (memory.count(row) == 0) return false;
  }
  std::vector<std::string> transcript = ReadLines(transcript_path);
  auto reset = std::find(transcript.begin(), transcript.end(), "firmware $PVLMRST*52");
  if (reset == transcript.end()) return false;
  for (const Row& record : run.Image().resources) {
    std::string body = "PVLMWMM,1," + std::to_string((record.address >> 12) & 0xFF) + "," +
                       std::to_string(record.address & 0xFFF) + ",16," + RowDigits(record);
    std::string sentence = "firmware $" + body + "*" + NMEAChecksum(body);
    if (std::find(transcript.begin(), reset, sentence) == reset) return false;
  }
  return true;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kSilence:
      return "silence";
    case Fault::kCorruptOnce:
      return "corrupt once";
    case Fault::kCorruptAlways:
      return "corrupt always";
    case Fault::kGone:
      return "gone mid-reply";
    case Fault::kUnplugged:
      return "unplugged";
    case Fault::kNoise:
      return "noise";
    case Fault::kShortRead:
      return "short read-back";
  }
  return "?";
}

const std::vector<std::string>& MatrixRows() {
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> r = {"identity", "boot version", "erase"};
    for (const char* block : kBlockNames) {
      r.push_back(std::string("write ") + block + " block");
      r.push_back(std::string("read back ") + block + " block");
    }
    r.insert(r.end(), {"verify-OK", "reconnect", "identify instrument"});
    for (const char* which : kBlockNames) r.push_back(std::string("write ") + which + " resource");
    r.push_back("reset");
    return r;
  }();
  return rows;
}

const std::vector<Fault>& MatrixFaults() {
  static const std::vector<Fault> faults = {
      Fault::kSilence,   Fault::kCorruptOnce, Fault::kCorruptAlways, Fault::kGone,
      Fault::kUnplugged, Fault::kNoise,       Fault::kShortRead};
  return faults;
}

const std::vector<MatrixCase>& MatrixCases() {
  static const std::vector<MatrixCase> cases = BuildCases();
  return cases;
}

MatrixOutcome RunMatrixCase(const MatrixCase& c, const std::string& folder) {
  const auto started = std::chrono::steady_clock::now();
  MatrixOutcome outcome;
  const std::string firmware = folder + "/firmware.hex";
  const std::string dump = folder + "/dump.txt";
  const std::string transcript = folder + "/transcript.txt";
  TempFolder::WriteFile(firmware, FirmwareText());

  std::vector<std::string> args = {"--dump", dump, "--transcript", transcript};
  args.insert(args.end(), c.sim_args.begin(), c.sim_args.end());
  SimProcess sim(args);
  if (!sim.Ok()) {
    outcome.missing_line = "(the sim did not start: " + sim.Error() + ")";
    return outcome;
  }

  SystemSerialPort real_port;
  UnpluggingPort port(real_port, [&sim] { sim.Stop(); });
  port.UnplugAtFrame(c.unplug_at_frame);
  port.UnplugAtSentence(c.unplug_at_sentence);

  RecordingDisplay display;
  display.on_log = [&](const std::string& line) {
    if (line != kPleaseWait) return;
    port.FirmwareRuns();
    if (c.unplug_at_sentence < 0) sim.Stop();
  };

  RunControl control;
  display.Watch(control);
  UpdateRun run(port, display, control, ReadFirmwareFile, Timing::Shortened(kTimingFactor));
  const bool completed = run.Run(firmware, OnPort(sim.Path())).completed;
  sim.Stop();  // writes the dump and the transcript

  outcome.log = display.log;
  outcome.completed =
      std::find(display.log.begin(), display.log.end(), kClosingLine) != display.log.end();
  outcome.run_said_complete = completed;
  outcome.memory_matches = InstrumentHoldsEverything(run, dump, transcript);
  outcome.port_closed = !real_port.PortIsOpen();
  const auto& clean_up = CleanUpSequence();
  // A run that did not complete says last, after its clean-up, where the
  // instrument stands (and, where it changes the advice, why: an unplugged
  // line asks to reconnect the cable).
  for (StoppedAt point :
       {StoppedAt::kBeforeConnection, StoppedAt::kConnected, StoppedAt::kProgramming,
        StoppedAt::kRestart, StoppedAt::kResources, StoppedAt::kReset}) {
    for (StopCause cause : {StopCause::kOther, StopCause::kPortBusy, StopCause::kPortDenied,
                            StopCause::kNoPortPresent, StopCause::kFirmwareRuns,
                            StopCause::kPortGone, StopCause::kAborted}) {
      if (!display.events.empty() &&
          display.events.back() == "log " + ExpectedStateLine(point, cause)) {
        outcome.state_line_last = true;
      }
    }
  }
  const std::size_t after = outcome.state_line_last ? 1 : 0;
  outcome.cleaned_up =
      display.events.size() >= clean_up.size() + after &&
      std::equal(clean_up.begin(), clean_up.end(), display.events.end() - after - clean_up.size()) &&
      display.progress.empty() && display.percentage.empty() && !display.abort_visible;
  outcome.missing_line = MissingLine(c.expect_lines, display.log);
  for (const std::string& line : display.log) {
    if (line.rfind("Error: ", 0) == 0) outcome.last_error_line = line;
  }
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

std::string CellText(const MatrixCase& c, const MatrixOutcome& outcome) {
  (void)c;
  if (outcome.completed) return outcome.memory_matches ? "ok" : "OK BUT NOT WRITTEN";
  std::string why = outcome.last_error_line;
  if (why.rfind("Error: Serial port ", 0) == 0) why = why.substr(19);
  if (why.rfind("Error: NMEA ", 0) == 0) why = "NMEA checksum";
  if (why.rfind("Error: -12", 0) == 0) why = "verify error";
  if (why.empty()) {
    // The run's own last line, above the one that says where the instrument stands.
    const auto& log = outcome.log;
    const std::size_t after = outcome.state_line_last ? 1 : 0;
    why = log.size() > after ? log[log.size() - 1 - after] : "?";
    if (why == kConnectionErrorLine) why = "no connection";
    if (why == "Verify Ok command failed...") why = "verify-OK failed";
  }
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return "stops: " + why;
}

}  // namespace lumo::testing
