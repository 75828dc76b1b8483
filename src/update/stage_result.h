// How a stage of the update run (or of the instrument stage) ended. The stage
// has already written its lines for the operator; the run only decides from
// it whether to go on.
#pragma once

namespace lumo {

enum class StageResult {
  kDone,
  kFailed,
  kAborted,       // the operator aborted
  kVerifyFailed,  // the instrument's memory differs from the file
};

}  // namespace lumo
