// Serves a VirtualInstrument on a pseudo-terminal: the tool opens
// SlavePath() as its serial port, the server reads the master side, feeds
// the engine and writes its replies back.
//
// The server keeps a slave descriptor of its own open, so the pseudo-terminal
// survives the tool closing and re-opening it; the tool's own lock (flock and
// TIOCEXCL, taken on its descriptor) still keeps out a second opener.
//
// Pacing: with baud > 0 each reply is held back as a serial line of that
// speed would (10 bits per byte: the request's bytes, then the reply's), so
// end-to-end times compare with wire time. Waking from a sleep comes late by
// anything from tens of microseconds to milliseconds on a busy machine, so
// the server sleeps until shortly before a reply is due and waits actively
// for the last stretch; how early it wakes follows how late its recent
// wake-ups were, within bounds. Unpaced replies go out at once.
//
// Chatter: with SetChatter(ms) the server plays a talkative device that is
// no instrument (a GPS receiver on the port, say): a GPS-style position
// sentence every `ms` milliseconds, and what the tool sends is read and
// dropped, so no request is ever answered. With SetChatter(ms,
// kWhileFirmwareRuns) the instrument shares its line with a GPS receiver
// instead: the sentences come only while its firmware runs, and it still
// answers.
//
// Echo: with SetEcho(kHalfDuplex) every byte the tool sends comes straight
// back before the instrument's reply, as through an echoing half-duplex
// adapter; with kLoopback it comes back and nothing else, as from a loopback
// plug.
//
// Opening: the engine is told when the port is first opened by anyone
// (VirtualInstrument::PortOpened), seen through the file system's open
// events on Linux, elsewhere at the first bytes the tool sends.
//
// Wire log: when enabled, every read from and write to the port is noted
// with its time and size, so a benchmark can tell the line's own time from
// the time the tool takes to answer; a paced write also notes how late it
// went out against the modelled line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/virtual_instrument.h"

namespace lumo::sim {

class PtyServer {
 public:
  // Creates the pseudo-terminal (raw, no echo). Every engine call is made
  // under `engine_mutex`, so others may inspect the engine meanwhile.
  PtyServer(VirtualInstrument& engine, std::mutex& engine_mutex, int baud = 0);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  bool Ok() const { return master_ >= 0; }
  // What went wrong when !Ok().
  const std::string& Error() const { return error_; }
  const std::string& SlavePath() const { return slave_path_; }

  // Serves until Stop(); returns at once when !Ok().
  void Run();
  // Safe from another thread and from a signal handler.
  void Stop();

  struct WireEvent {
    std::chrono::steady_clock::time_point time;
    bool to_tool;  // a write of reply bytes; else a read of the tool's bytes
    std::size_t bytes;
    std::string completed;  // for a read: the requests it completed, by kind and code
    // For a paced write: the time it went out after the reply was due.
    std::chrono::nanoseconds late{-1};
  };
  enum class Chatter { kInsteadOfInstrument, kWhileFirmwareRuns };
  enum class Echo { kNone, kHalfDuplex, kLoopback };
  // Before Run(): a GPS-style sentence every `interval_ms` (0: none).
  void SetChatter(int interval_ms, Chatter kind = Chatter::kInsteadOfInstrument) {
    chatter_ms_ = interval_ms > 0 ? interval_ms : 0;
    chatter_kind_ = kind;
  }
  // Before Run(): send the tool's bytes back.
  void SetEcho(Echo echo) { echo_ = echo; }

  // Starts noting reads and writes (at most kMaxWireEvents are kept).
  // Room for a whole update's events is taken at once: growing the log
  // while serving would hold a reply up.
  void EnableWireLog() {
    wire_log_enabled_ = true;
    wire_log_.reserve(kReservedWireEvents);
  }
  const std::vector<WireEvent>& WireLog() const { return wire_log_; }
  static constexpr std::size_t kMaxWireEvents = 1 << 20;
  static constexpr std::size_t kReservedWireEvents = 1 << 16;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };

  void Fail(const char* what);
  void ReadInput();
  void NoteRead(Clock::time_point when, std::size_t bytes, std::size_t noted);
  // Tells the engine of the first open; drains the open events.
  void NoteOpened();
  void SendChatter(Clock::time_point now);
  // Whether the engine answers at all (no talkative stand-in, no loopback).
  bool Answers() const {
    return echo_ != Echo::kLoopback &&
           !(chatter_ms_ > 0 && chatter_kind_ == Chatter::kInsteadOfInstrument);
  }
  bool WriteOutput();  // false when the master would block
  // Moves the replies due by `now` to the output; the due time of the last.
  void TakeDueReplies(Clock::time_point now);
  // Waits for input or the stop pipe until `deadline` (none: no time-out)
  // and reads what came. Returns 0 on the time-out, 1 after input or a
  // signal, -1 when the server is to stop.
  int Wait(const Clock::time_point* deadline);

  VirtualInstrument& engine_;
  std::mutex& engine_mutex_;
  int baud_;
  int master_ = -1;
  int slave_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int open_watch_ = -1;  // open events of the port's node (Linux)
  bool opened_ = false;
  std::string slave_path_;
  std::string error_;

  std::deque<Pending> pending_;       // replies not yet due (paced)
  std::vector<std::uint8_t> output_;  // due bytes not yet written
  Clock::time_point line_free_{};     // when the modelled line is idle again
  Clock::time_point output_due_{};    // paced: when the output's last reply was due
  Clock::duration wake_margin_;       // paced: how long before a reply's time to wake
  std::vector<std::uint8_t> reply_;   // scratch for the engine's replies
  int chatter_ms_ = 0;
  Chatter chatter_kind_ = Chatter::kInsteadOfInstrument;
  Echo echo_ = Echo::kNone;
  Clock::time_point next_chatter_{};
  int chatter_lines_ = 0;
  bool wire_log_enabled_ = false;
  std::vector<WireEvent> wire_log_;
};

}  // namespace lumo::sim
