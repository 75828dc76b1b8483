// The serial port's own error codes, as LastErrorCode reports them; any other
// non-zero LastErrorCode is the operating system's error number. Each layer
// above reports in its own result type (FrameResult, BootloaderResult,
// SentenceResult, HexCheck, StageResult), which carries such a code where the
// port failed; update/show_error.h words them for the operator.
#pragma once

namespace lumo {

inline constexpr int kPortOwnedByOther = 9991;
inline constexpr int kPortAlreadyOpen = 9992;
inline constexpr int kPortWrongParameter = 9993;
inline constexpr int kPortNotOpen = 9994;
inline constexpr int kPortNoDeviceAnswer = 9995;
inline constexpr int kPortMaxBuffer = 9996;
inline constexpr int kPortTimeout = 9997;
inline constexpr int kPortReadFailed = 9998;
inline constexpr int kPortFramingError = 9999;
inline constexpr int kPortOverrun = 10000;
inline constexpr int kPortQueueOverflow = 10001;
inline constexpr int kPortParityError = 10002;
inline constexpr int kPortTransmitFull = 10003;

}  // namespace lumo
