// The virtual instrument's engine: bytes from the tool go in, reply bytes come
// out. It starts in its bootloader (frames: version, identity, erase, block
// writes, read-back, verify-OK) and after verify-OK runs its firmware
// (sentences, handled by FirmwareMode) until a reset sentence brings it back.
//
// Memory model: device address a holds image bytes 2a and 2a+1, so a block
// write at device address a stores its bytes from image byte 2a on. Reading
// back returns what was written, except at the device addresses 0, 2, 256 and
// 258, where the bootloader keeps its own jump instruction.
//
// The engine does no I/O and keeps no thread; PtyServer serves it on a
// pseudo-terminal. Not thread-safe: one caller at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bootloader/bootloader_protocol.h"
#include "bootloader/medpic_frames.h"
#include "firmware/image.h"
#include "firmware/row.h"
#include "sim/firmware_mode.h"

namespace lumo::sim {

struct InstrumentOptions {
  int device_identity = kDeviceIdentity;
  int boot_major = 2;
  int boot_minor = kLumoBootMinor;
  // The identity read gets a reply with the header only (no data bytes).
  bool identity_header_only = false;
  // Time from the verify-OK reply until the firmware runs; bytes that arrive
  // meanwhile are lost, as on a restarting instrument.
  int verify_ok_delay_ms = 50;
  bool start_in_firmware = false;
  // With start_in_firmware: the instrument enters its bootloader this long
  // after its port is first opened (PortOpened()), as when the pilot presses
  // its keys; negative: never.
  int programming_after_ms = -1;

  // Faults. Exchanges are the bootloader requests, counted from 1.
  int silent_from_command = -1;        // from the first request with this code on: no reply
  int silent_from_exchange = 0;        // from this exchange on: no reply; 0 never
  int bad_checksum_exchange = 0;       // the reply to this exchange has a spoiled checksum
  bool bad_checksum_always = false;    // ... and every reply after it
  std::vector<std::uint8_t> noise;     // sent before every bootloader reply
  std::int32_t mismatch_address = -1;  // device address whose read-back differs
  int short_read_bytes = 0;            // program-memory reads return this many data bytes fewer
  int vanish_at_exchange = 0;          // half the reply to this exchange, then silence for good

  FirmwareOptions firmware;
};

class VirtualInstrument {
 public:
  enum class Mode { kBootloader, kFirmware };
  using Clock = std::chrono::steady_clock;

  explicit VirtualInstrument(InstrumentOptions options = {});

  // Bytes from the tool; appends the instrument's reply bytes to `out`.
  void Receive(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
  // Lets a pending restart or entry into the bootloader happen (Receive
  // does this too).
  void Poll();
  // The port was opened (the first call counts).
  void PortOpened();

  Mode CurrentMode() const { return mode_; }
  int Exchanges() const { return exchanges_; }
  // Bootloader request payloads received, one per exchange, in order.
  const std::vector<std::vector<std::uint8_t>>& Requests() const { return requests_; }
  // One line per request ("bootloader 02 0201000000...") and per firmware
  // sentence ("firmware $PVLMVID*..").
  const std::vector<std::string>& Transcript() const { return transcript_; }

  // Image bytes at [byte_address, byte_address + size): never written or
  // erased bytes read 0xFF.
  std::vector<std::uint8_t> ImageBytes(std::uint32_t byte_address, std::size_t size) const;
  // Every row of 16 bytes of which at least one was written, ascending by
  // image byte address.
  std::vector<Row> WrittenRows() const;
  // Puts blocks (image byte addresses) into memory as if written.
  void LoadBlocks(std::span<const ImageBlock> blocks);

  FirmwareMode& Firmware() { return firmware_; }
  const FirmwareMode& Firmware() const { return firmware_; }

 private:
  struct Page {
    std::array<std::uint8_t, 256> bytes;
    std::array<bool, 256> written;
  };

  void ReceiveBootloader(const std::uint8_t* data, std::size_t size,
                         std::vector<std::uint8_t>& out);
  void ReceiveFirmware(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
  void HandleRequest(const std::uint8_t* payload, int length, std::vector<std::uint8_t>& out);
  void SendReply(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>& out);
  void EnterBootloader();
  void StoreBytes(std::uint32_t byte_address, const std::uint8_t* data, std::size_t size);
  void EraseBytes(std::uint32_t byte_address, std::size_t size);
  std::uint8_t ReadBack(std::uint32_t byte_address) const;

  InstrumentOptions options_;
  Mode mode_ = Mode::kBootloader;
  FirmwareMode firmware_;

  // Frame input: up to 1024 stored bytes; longer requests and requests with
  // a bad checksum get no reply.
  std::array<std::uint8_t, 1024> frame_{};
  FrameDecoder decoder_{frame_.data(), static_cast<int>(frame_.size()) - 1};

  int exchanges_ = 0;
  bool silenced_ = false;
  bool restart_pending_ = false;
  Clock::time_point restart_at_{};
  bool opened_ = false;
  bool programming_pending_ = false;
  Clock::time_point programming_at_{};

  std::map<std::uint32_t, Page> pages_;  // by image byte address / 256
  std::vector<std::vector<std::uint8_t>> requests_;
  std::vector<std::string> transcript_;
  std::string sentence_;  // firmware input up to its line end, for the transcript
};

}  // namespace lumo::sim
