// Whole updates against lumoloader-sim with one fault injected at one
// exchange: every exchange of the run (identity to reset) against every fault
// the instrument can show (silence, a spoiled reply once or for good, the
// device going away in the middle of a frame, noise before the replies, a
// short read-back). Each case runs the real update run over a real
// pseudo-terminal with shortened time-outs and reports what the operator
// read, whether the port was left closed and the window cleaned up, and
// whether the instrument really holds the firmware when the run said so.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumo::testing {

enum class Fault { kSilence, kCorruptOnce, kCorruptAlways, kGone, kUnplugged, kNoise, kShortRead };

struct MatrixCase {
  std::string name;               // e.g. "WriteFirstBlock_Silence"
  std::vector<std::string> rows;  // the table rows it stands for (noise covers many)
  Fault fault;
  std::vector<std::string> sim_args;
  // The instrument is unplugged (its program ends, the pseudo-terminal hangs
  // up) just before the tool sends bootloader frame N (counted from 1, resends
  // included) or the last byte of firmware sentence N; 0: never. A sentence
  // of -1: during the restart wait.
  int unplug_at_frame = 0;
  int unplug_at_sentence = 0;
  bool expect_complete = false;
  // Lines the log must show in this order (others may come between); a
  // line ending in "*" matches any line that starts with the rest.
  std::vector<std::string> expect_lines;
};

struct MatrixOutcome {
  bool completed = false;          // the run wrote "Now you can close Lumoloader."
  bool run_said_complete = false;  // what UpdateRun::Run() returned
  bool memory_matches = false;     // the instrument holds every block and record
  bool port_closed = false;
  bool cleaned_up = false;       // progress row empty, Abort hidden, commands enabled
  bool state_line_last = false;  // the log ends with where the instrument stands
  std::string missing_line;      // first expected line not found, "" when all were
  std::string last_error_line;   // the last "Error: ..." line of the log
  std::vector<std::string> log;
  double seconds = 0;  // for the table only; nothing is asserted on it
};

const char* FaultName(Fault fault);
// The rows of the table, in the order an update meets them.
const std::vector<std::string>& MatrixRows();
const std::vector<Fault>& MatrixFaults();
// Every case; exchanges without a given fault have no case for it.
const std::vector<MatrixCase>& MatrixCases();

// Runs one case: a fresh sim, one update, the checks. `folder` holds the
// firmware file and the sim's dump and transcript.
MatrixOutcome RunMatrixCase(const MatrixCase& c, const std::string& folder);

// "ok", "stops: time out", ... for one table cell.
std::string CellText(const MatrixCase& c, const MatrixOutcome& outcome);

}  // namespace lumo::testing
