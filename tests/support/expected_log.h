// The log lines of a healthy update's stages and of a failure, as the window,
// the run and the command-line tool all write them, and the sample firmware
// they are run with.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "update/show_error.h"

namespace lumo::testing {

using LogLines = std::vector<std::string>;

// examples/sample.hex.
inline const std::string kSample = std::string(LUMO_SOURCE_DIR) + "/examples/sample.hex";

// The two lines that follow the first line of every failure message.
inline const std::string kCableHint =
    "Please verify connection cable and set the instrument into firmware programming mode.";
inline const std::string kRecoverHint =
    "To recover the instrument from communication error occurred during firmware updating, "
    "press up and down arrows for four seconds and retry.";

// The line that closes a run that did not complete, spelled out for each
// point it can stop at and each cause that changes it, so that a change of
// its wording fails the tests.
inline std::string ExpectedStateLine(StoppedAt point, StopCause cause = StopCause::kOther) {
  const bool gone = cause == StopCause::kPortGone;
  switch (point) {
    case StoppedAt::kBeforeConnection:
      switch (cause) {
        case StopCause::kPortBusy:
          return "The instrument was not touched: another program holds the port. Close that "
                 "program, then start again.";
        case StopCause::kPortDenied:
          return "The instrument was not touched: this user may not open the port. Join the "
                 "group named above and log in again, then start again.";
        case StopCause::kNoPortPresent:
          return "The instrument was not touched: no serial port is present. Plug in the "
                 "instrument's cable, then start again.";
        case StopCause::kFirmwareRuns:
          return "The instrument was not touched: it runs its firmware. Set it into programming "
                 "mode, then start again.";
        default:
          return "The instrument was not touched. Check the cable or the file, then start again.";
      }
    case StoppedAt::kConnected:
      return gone ? "The instrument is unchanged. Reconnect the cable, then start again."
                  : "The instrument is unchanged. Start again.";
    case StoppedAt::kProgramming:
      return gone ? "The instrument's firmware is erased or partly written; the instrument stays "
                    "in programming mode and is not harmed. Reconnect the cable, then start the "
                    "update again."
                  : "The instrument's firmware is erased or partly written; the instrument stays "
                    "in programming mode and is not harmed. Start the update again without "
                    "disconnecting it.";
    case StoppedAt::kRestart:
      return gone ? "The new firmware is written; the resources were not checked. Reconnect the "
                    "cable, set the instrument into programming mode, then run the update again."
                  : "The new firmware is written; the resources were not checked. Set the "
                    "instrument into programming mode, then run the update again.";
    case StoppedAt::kResources:
      return gone ? "The new firmware is written and the resources are partly rewritten (the "
                    "instrument may already report the new version). Reconnect the cable, set "
                    "the instrument into programming mode, then run the update again with "
                    "\"Force full firmware update\"."
                  : "The new firmware is written and the resources are partly rewritten (the "
                    "instrument may already report the new version). Set the instrument into "
                    "programming mode, then run the update again with \"Force full firmware "
                    "update\".";
    case StoppedAt::kReset:
      if (gone) {
        return "Everything is written, but the instrument did not confirm its restart. Reconnect "
               "the cable and reset it by hand (press up and down arrow).";
      }
      return cause == StopCause::kAborted
                 ? "Everything is written, but the instrument did not confirm its restart: reset "
                   "it by hand (press up and down arrow)."
                 : "Everything is written, but the instrument did not confirm its restart: reset "
                   "it by hand as the line above says.";
  }
  return "";
}

// The lowest speed at which the longest exchange crosses the line within the
// bootloader's reply time-out: 2 x 528 bytes of 10 bits in 7 s, rounded up.
inline constexpr int kLowestUsableSpeed = 1509;

// Whether `lines` hold `line` as it stands.
inline bool Contains(const LogLines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether `line` is lumoloader-cli's summary of a completed update of the
// sample: "Summary: 40 program blocks and 48 resource records written in
// 6.8 s." (any time, in tenths of a second).
inline bool IsSampleSummary(const std::string& line) {
  const std::string head = "Summary: 40 program blocks and 48 resource records written in ";
  const std::string tail = " s.";
  if (line.size() < head.size() + 3 + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string time = line.substr(head.size(), line.size() - head.size() - tail.size());
  const std::size_t point = time.find('.');
  return point != std::string::npos && point > 0 && point + 2 == time.size() &&
         std::all_of(time.begin(), time.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

inline LogLines Concat(std::initializer_list<LogLines> parts) {
  LogLines all;
  for (const LogLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// From the connection on `port` to the new firmware's connection on it.
inline LogLines BootloaderStages(const std::string& port) {
  return {"Try to connect to port " + port,
          "Connected to Velmira Lumo.",
          " ",
          "Erasing...",
          "Device erasing finished.",
          " ",
          "Programming...",
          "Device programming finished.",
          " ",
          "Verifying...",
          "Device programming verified.",
          " ",
          "PLEASE WAIT. Do not disconnect the device.",
          " ",
          "Try to connect to port " + port};
}

// lumoloader-cli's log of a whole update of the sample through `port`
// (an instrument at resource version 3.2-15, so the resources are rewritten).
inline LogLines SampleUpdateLog(const std::string& port) {
  return Concat(
      {{"Validating Velmira firmware HEX file: ", "sample.hex", " ", "Valid HEX file...",
        "Decoding HEX file..."},
       BootloaderStages(port),
       {"Resources version check... ", " ", "Model found: Lumo  Version: 3.2-15", " ",
        "Resources programming...", "Device resources programming finished.", " ",
        "Update completed. Please disconnect your device.", "Now you can close Lumoloader."}});
}

}  // namespace lumo::testing
