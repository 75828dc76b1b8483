// The vocabulary every layer reports in: a signed code where zero or positive
// is success and negative is failure. A negative value means something only
// to the caller of the operation that produced it.
#pragma once

#include <cstdint>

namespace lumo {

using ResultCode = std::int32_t;

// Stages of the update run and of the instrument stage.
inline constexpr ResultCode kStageOk = 0;
inline constexpr ResultCode kStageFailed = -1;

// Stage outcomes besides success and failure.
inline constexpr ResultCode kAborted = -100;
inline constexpr ResultCode kVerifyFailed = -101;

// The serial port's LastErrorCode values. Protocol operations return them
// negated; any other non-zero LastErrorCode is an operating-system error number.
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
