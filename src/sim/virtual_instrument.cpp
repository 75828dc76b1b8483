/*
 * Plays the device side of a serial link for the tool: received bytes go to a framed bootloader
 * protocol or to line-based firmware sentences, depending on the current mode. Bootloader requests
 * are recorded, acted on against a sparse page map and answered with frames that the configured
 * faults may spoil. No timer runs by itself; delayed mode changes take effect when Poll runs,
 * which each Receive does before it looks at the bytes. The exchange count and the silenced flag
 * outlive mode changes, so a fault that silences the bootloader lasts for the life of the object.
 */
#include "sim/virtual_instrument.h"

#include <algorithm>
#include <array>

#include "bootloader/bootloader_protocol.h"
#include "common/hex_digits.h"
#include "firmware/memory_map.h"

namespace lumo::sim {
namespace {

constexpr std::size_t kHeaderBytes = kMemoryHeaderBytes;
constexpr std::size_t kMaxReplyData = 256;
// Limits the transcript copy of a sentence only; the firmware still receives every byte of a
// longer line.
constexpr std::size_t kMaxSentence = FirmwareMode::kMaxLine;

// The address is 24 bits, low byte first: payload bytes 2 to 4 of 00 02 01 give 0x010200. Callers
// check the length against kHeaderBytes before calling.
std::uint32_t AddressOf(const std::uint8_t* payload) {
  return payload[2] | (payload[3] << 8) | (static_cast<std::uint32_t>(payload[4]) << 16);
}

void PutEscaped(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (NeedsEscape(byte)) out.push_back(kFrameDle);
  out.push_back(byte);
}

// Image bytes where the bootloader keeps its jump (device addresses 0..3 and
// 256..259): a read-back there never shows what was written.
bool InBootJump(std::uint32_t byte_address) {
  return std::any_of(std::begin(VerifySkipAddresses), std::end(VerifySkipAddresses),
                     [byte_address](std::int32_t device_address) {
                       // The list holds device addresses while the argument is an image byte
                       // address, so an entry of 256 starts at image byte 512.
                       const auto first =
                           static_cast<std::uint32_t>(device_address) * BytesPerAddress;
                       return byte_address >= first && byte_address < first + ReadChunkBytes;
                     });
}

std::string HexText(const std::uint8_t* data, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) AppendHexByte(text, data[i]);
  return text;
}

}  // namespace

// firmware_ is built from options_.firmware, not from the moved-from parameter. This relies on
// options_ being declared before firmware_ in the class.
VirtualInstrument::VirtualInstrument(InstrumentOptions options)
    : options_(std::move(options)), firmware_(options_.firmware) {
  if (options_.start_in_firmware) mode_ = Mode::kFirmware;
}

// The restart is handled first, so if both times have passed, the firmware starts and is then
// taken into the bootloader in the same call.
void VirtualInstrument::Poll() {
  if (restart_pending_ && Clock::now() >= restart_at_) {
    restart_pending_ = false;
    mode_ = Mode::kFirmware;
    // Drops a partial sentence left from an earlier firmware run, so it is not joined to the first
    // new one.
    sentence_.clear();
  }
  if (programming_pending_ && Clock::now() >= programming_at_) {
    // Cleared whatever the mode is: if the time comes while the bootloader is already active, the
    // entry is used up without effect.
    programming_pending_ = false;
    if (mode_ == Mode::kFirmware) EnterBootloader();
  }
}

// Only the first opening starts the programming delay. A delay of 0 is due at the next Poll.
void VirtualInstrument::PortOpened() {
  if (opened_) return;
  opened_ = true;
  if (!options_.start_in_firmware || options_.programming_after_ms < 0) return;
  programming_pending_ = true;
  programming_at_ = Clock::now() + std::chrono::milliseconds(options_.programming_after_ms);
}

void VirtualInstrument::EnterBootloader() {
  mode_ = Mode::kBootloader;
  decoder_.Restart();
}

void VirtualInstrument::Receive(const std::uint8_t* data, std::size_t size,
                                std::vector<std::uint8_t>& out) {
  Poll();
  if (restart_pending_) return;  // restarting: nothing is listening
  if (mode_ == Mode::kBootloader) {
    ReceiveBootloader(data, size, out);
  } else {
    ReceiveFirmware(data, size, out);
  }
}

void VirtualInstrument::ReceiveBootloader(const std::uint8_t* data, std::size_t size,
                                          std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!decoder_.Feed(data[i])) continue;
    // The request lies in frame_, which the decoder fills again for the next frame, so
    // HandleRequest copies what it keeps.
    const FrameResult result = decoder_.Result();
    // The stored bytes end with the checksum, which is not part of the request.
    if (result.Ok() && result.bytes > 0) HandleRequest(frame_.data(), result.bytes - 1, out);
    if (mode_ != Mode::kBootloader || restart_pending_) return;  // the rest is lost
  }
}

void VirtualInstrument::ReceiveFirmware(const std::uint8_t* data, std::size_t size,
                                        std::vector<std::uint8_t>& out) {
  // Handed over line by line, so that bytes after a reset sentence reach the
  // bootloader.
  std::size_t begin = 0;
  while (begin < size) {
    const std::uint8_t* newline =
        static_cast<const std::uint8_t*>(std::find(data + begin, data + size, '\n'));
    // The end includes the newline: with 10 bytes and a newline at index 5, this piece is bytes 0
    // to 5 and the next begins at 6. Without a newline the piece is all that remains, and
    // sentence_ carries the text over to the next call.
    std::size_t end = newline == data + size ? size : static_cast<std::size_t>(newline - data) + 1;
    for (std::size_t i = begin; i < end; ++i) {
      char c = static_cast<char>(data[i]);
      if (c == '\n') {
        if (!sentence_.empty() && sentence_.back() == '\r') sentence_.pop_back();
        transcript_.push_back("firmware " + sentence_);
        sentence_.clear();
      } else if (sentence_.size() < kMaxSentence) {
        sentence_.push_back(c);
      }
    }
    firmware_.Receive(data + begin, end - begin, out);
    begin = end;
    if (firmware_.TakeResetRequest()) {
      EnterBootloader();
      // The rest of the buffer is used up by this call, hence the return instead of another turn
      // of the loop.
      ReceiveBootloader(data + begin, size - begin, out);
      return;
    }
  }
}

void VirtualInstrument::HandleRequest(const std::uint8_t* payload, int length,
                                      std::vector<std::uint8_t>& out) {
  // Counting and recording come before the fault checks, so unanswered and malformed requests also
  // appear in the count, the request list and the transcript.
  ++exchanges_;
  requests_.emplace_back(payload, payload + length);
  transcript_.push_back("bootloader " + HexNumber(length > 0 ? payload[0] : 0, 2) + " " +
                        HexText(payload, static_cast<std::size_t>(length)));
  if (length < 1) return;
  const std::uint8_t command = payload[0];
  if (options_.silent_from_exchange > 0 && exchanges_ >= options_.silent_from_exchange) {
    silenced_ = true;
  }
  if (options_.silent_from_command >= 0 && command == options_.silent_from_command) {
    silenced_ = true;
  }
  if (silenced_) return;  // a silent instrument does nothing with the request either

  std::vector<std::uint8_t> reply;
  bool restart = false;
  switch (command) {
    case kCmdReadVersion:
      reply = {kCmdReadVersion, kVersionBytes, static_cast<std::uint8_t>(options_.boot_minor),
               static_cast<std::uint8_t>(options_.boot_major)};
      break;
    case kCmdReadProgram:
    case kCmdReadData:
    case kCmdReadConfig: {
      // A request too short to hold its header gets no reply, though it has been counted.
      if (length < static_cast<int>(kHeaderBytes)) return;
      std::uint32_t address = AddressOf(payload);
      // The count byte is in units, not bytes: a data or config read with count 3 wants 6 bytes,
      // while a program read multiplies by ReadChunkBytes.
      std::size_t wanted =
          payload[1] * static_cast<std::size_t>(command == kCmdReadProgram ? ReadChunkBytes : 2);
      wanted = std::min(wanted, kMaxReplyData);
      reply.assign(payload, payload + kHeaderBytes);
      if (command == kCmdReadProgram && address == kDeviceIdentityAddress) {
        if (!options_.identity_header_only) {
          // Low byte first, then two zeros, repeated to the wanted length: an identity of 0x1234
          // reads 34 12 00 00.
          std::uint8_t identity[4] = {static_cast<std::uint8_t>(options_.device_identity),
                                      static_cast<std::uint8_t>(options_.device_identity >> 8), 0,
                                      0};
          for (std::size_t i = 0; i < wanted; ++i) reply.push_back(identity[i % 4]);
        }
        break;
      }
      // Compared before subtracting because the sizes are unsigned: 64 wanted and 4 short gives
      // 60, but 2 wanted and 4 short must give 0 rather than wrap round.
      std::size_t count =
          wanted > static_cast<std::size_t>(std::max(options_.short_read_bytes, 0))
              ? wanted - static_cast<std::size_t>(std::max(options_.short_read_bytes, 0))
              : 0;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t byte_address = address * BytesPerAddress + static_cast<std::uint32_t>(i);
        std::uint8_t value = ReadBack(byte_address);
        // The comparison is by device address, so both image bytes of that address are inverted:
        // 0x10 affects bytes 0x20 and 0x21. Stored memory stays as it was.
        if (options_.mismatch_address >= 0 &&
            byte_address / BytesPerAddress ==
                static_cast<std::uint32_t>(options_.mismatch_address)) {
          value ^= 0xFF;
        }
        reply.push_back(value);
      }
      break;
    }
    case kCmdWriteProgram:
    case kCmdWriteData:
    case kCmdWriteConfig:
      if (length < static_cast<int>(kHeaderBytes)) return;
      // The number of bytes stored comes from the length of the request, not from its count byte.
      StoreBytes(AddressOf(payload) * BytesPerAddress, payload + kHeaderBytes,
                 static_cast<std::size_t>(length) - kHeaderBytes);
      reply.assign(payload, payload + kHeaderBytes);
      break;
    case kCmdErase:
      if (length < static_cast<int>(kHeaderBytes)) return;
      EraseBytes(AddressOf(payload) * BytesPerAddress, payload[1] * std::size_t{ErasePageBytes});
      reply.assign(payload, payload + kHeaderBytes);
      break;
    case kCmdVerifyOk:
      reply = {kCmdVerifyOk};
      restart = true;
      break;
    default:
      return;  // not a command of this bootloader
  }
  SendReply(reply, out);
  if (restart) {
    // Set after the reply is queued, so the tool still gets its answer. The Poll below lets a
    // delay of 0 start the firmware at once.
    restart_pending_ = true;
    restart_at_ = Clock::now() + std::chrono::milliseconds(options_.verify_ok_delay_ms);
    Poll();
  }
}

void VirtualInstrument::SendReply(const std::vector<std::uint8_t>& payload,
                                  std::vector<std::uint8_t>& out) {
  // Marks where this reply starts, since out may already hold earlier ones that the halving below
  // must not touch.
  const std::size_t begin = out.size();
  out.insert(out.end(), options_.noise.begin(), options_.noise.end());
  // The tool's own encoder builds the frame; a fault spoils it afterwards.
  std::array<std::uint8_t, kMaxEncodedFrame> frame{};
  const std::size_t length = EncodeFrame(payload.data(), payload.size(), frame.data());
  out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
  int k = options_.bad_checksum_exchange;
  if (k > 0 && (exchanges_ == k || (options_.bad_checksum_always && exchanges_ > k))) {
    // The checksum and its escape, if it has one, stand before the end byte.
    const std::uint8_t checksum = FrameChecksum(payload.data(), payload.size());
    out.resize(out.size() - 1 - (NeedsEscape(checksum) ? 2 : 1));
    // Adding 1 always changes the checksum, with 0xFF wrapping to 0x00. The new value is escaped
    // afresh because its need for an escape may differ from the old one's.
    PutEscaped(static_cast<std::uint8_t>(checksum + 1), out);
    out.push_back(kFrameEtx);
  }
  if (options_.vanish_at_exchange > 0 && exchanges_ == options_.vanish_at_exchange) {
    // Half a reply, then the instrument is gone.
    out.resize(begin + (out.size() - begin) / 2);
    silenced_ = true;
  }
}

// Each byte finds its own page, so a write may cross a boundary: byte 0x1FF is page 1 offset 255,
// and 0x200 is page 2 offset 0. The boot jump bytes are stored like others; only ReadBack alters
// them.
void VirtualInstrument::StoreBytes(std::uint32_t byte_address, const std::uint8_t* data,
                                   std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t at = byte_address + static_cast<std::uint32_t>(i);
    auto [it, inserted] = pages_.try_emplace(at / 256);
    if (inserted) {
      // A byte not marked written must hold 0xFF, because reads and WrittenRows return it without
      // checking the mark.
      it->second.bytes.fill(0xFF);
      it->second.written.fill(false);
    }
    it->second.bytes[at % 256] = data[i];
    it->second.written[at % 256] = true;
  }
}

void VirtualInstrument::EraseBytes(std::uint32_t byte_address, std::size_t size) {
  std::uint32_t end = byte_address + static_cast<std::uint32_t>(size);
  // Starts at the page that contains the first byte, and pages absent from the map need no work
  // since they already read as 0xFF.
  for (auto it = pages_.lower_bound(byte_address / 256); it != pages_.end();) {
    std::uint32_t base = it->first * 256;
    if (base >= end) break;
    for (std::uint32_t i = 0; i < 256; ++i) {
      // Pages at either end may be covered in part: erasing 0x180 up to 0x280 clears the upper
      // half of page 1 and the lower half of page 2.
      if (base + i >= byte_address && base + i < end) {
        it->second.bytes[i] = 0xFF;
        it->second.written[i] = false;
      }
    }
    bool any = std::find(it->second.written.begin(), it->second.written.end(), true) !=
               it->second.written.end();
    // A page with nothing written left is removed; erase returns the next iterator, which keeps
    // the loop valid.
    it = any ? std::next(it) : pages_.erase(it);
  }
}

std::uint8_t VirtualInstrument::ReadBack(std::uint32_t byte_address) const {
  auto it = pages_.find(byte_address / 256);
  std::uint8_t value = it == pages_.end() ? 0xFF : it->second.bytes[byte_address % 256];
  // XOR with a nonzero constant guarantees a difference from the stored byte: 0xFF reads as 0x5A.
  // ImageBytes bypasses this and shows what was really stored.
  return InBootJump(byte_address) ? static_cast<std::uint8_t>(value ^ 0xA5) : value;
}

std::vector<std::uint8_t> VirtualInstrument::ImageBytes(std::uint32_t byte_address,
                                                        std::size_t size) const {
  std::vector<std::uint8_t> bytes(size, 0xFF);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t at = byte_address + static_cast<std::uint32_t>(i);
    auto it = pages_.find(at / 256);
    if (it != pages_.end()) bytes[i] = it->second.bytes[at % 256];
  }
  return bytes;
}

// Goes straight to memory, so no exchange is counted and nothing enters the transcript.
void VirtualInstrument::LoadBlocks(std::span<const ImageBlock> blocks) {
  for (const ImageBlock& block : blocks)
    StoreBytes(block.address, block.bytes.data(), block.bytes.size());
}

std::vector<Row> VirtualInstrument::WrittenRows() const {
  std::vector<Row> rows;
  for (const auto& [index, page] : pages_) {
    for (std::uint32_t line = 0; line < 16; ++line) {
      auto first = page.written.begin() + line * 16;
      if (std::find(first, first + 16, true) == first + 16) continue;
      Row row;
      row.address = index * 256 + line * 16;
      std::copy_n(page.bytes.begin() + line * 16, kRowBytes, row.bytes.begin());
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace lumo::sim
