// How a stage of the update run (or of the instrument stage) ended, and how
// far a run got with the instrument. The stage has already written its lines
// for the operator; the run only decides from it whether to go on.
#pragma once

namespace lumo {

enum class StageResult {
  kDone,
  kFailed,
  kAborted,       // the operator aborted
  kVerifyFailed,  // the instrument's memory differs from the file
};

// How far a run that did not complete got with the instrument, in the order a
// run passes these points.
enum class StoppedAt {
  kBeforeConnection,  // before the port was opened, or in the search
  kConnected,         // connected, nothing erased yet
  kProgramming,       // in the erase, the programming or the verify
  kRestart,           // after verify-OK, before the new firmware answered
  kResources,         // while the resource records were being rewritten
  kReset,             // the reset sent, its reply not received
};

}  // namespace lumo
