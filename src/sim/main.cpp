// lumoloader-sim: the virtual instrument on a pseudo-terminal. Prints the
// port's path as its first line, serves until SIGTERM or SIGINT, then writes
// the dump and the transcript it was asked for.
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"
#include "sim/pty_server.h"
#include "sim/virtual_instrument.h"

namespace {

// A signal handler gets no context argument, so it reaches the server through this pointer. It is
// non-null only from just before the handlers are installed until Run() has returned; at other
// times a stop signal finds null and does nothing.
lumo::sim::PtyServer* g_server = nullptr;

// Does no more than a signal handler may: Stop() writes one byte to a non-blocking pipe that the
// server's wait watches. Writing the files is left to main, after Run() has returned.
extern "C" void OnStopSignal(int) {
  if (g_server != nullptr) g_server->Stop();
}

// "11 22 FF", "1122ff" or "11,22" as bytes; false on anything else.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
  // Digits are collected first and paired afterwards, so separators count for nothing, even inside
  // a pair: "1 12 2" gives 11 22. Text without a digit succeeds with no bytes.
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits.push_back(c);
  }
  // An odd count such as "123" leaves half a byte over and is refused. Both refusals come before
  // the first push_back, so a false result leaves `bytes` as it was.
  if (digits.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // Cannot throw or overflow: the two characters are known to be hex digits, so the value is at
    // most 255.
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Flushed before the test, since a buffered write can fail as late as this, on a full disk for
  // instance. Left to the destructor, that failure would go unnoticed and the exit status would
  // stay 0.
  file.flush();
  if (!file) {
    std::cerr << "lumoloader-sim: cannot write " << path << "\n";
    return false;
  }
  return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  // Each line ends in a newline, the last one too. An empty list still creates the file, with
  // nothing in it.
  for (const auto& line : lines) text += line + '\n';
  return WriteText(path, text);
}

// The programmed memory as Row lines.
std::string DumpText(const lumo::sim::VirtualInstrument& engine) {
  std::string text;
  for (const lumo::Row& row : engine.WrittenRows()) lumo::AppendRowLine(row, text);
  return text;
}

// "1234.5 in 270 bootloader 02" / "1300.2 out 9", paced: "1300.2 out 9 late 2.5".
std::vector<std::string> WireLogLines(const lumo::sim::PtyServer& server,
                                      std::chrono::steady_clock::time_point started) {
  std::vector<std::string> lines;
  lines.reserve(server.WireLog().size());
  for (const auto& event : server.WireLog()) {
    double us = std::chrono::duration<double, std::micro>(event.time - started).count();
    char head[64];
    // A 9-byte write 1.3002 ms after the start becomes "1300.2 out 9".
    std::snprintf(head, sizeof head, "%.1f %s %zu", us, event.to_tool ? "out" : "in", event.bytes);
    std::string line = head;
    // Filled in for reads only, and empty when a read completed no request, so the field may be
    // absent from an "in" line.
    if (!event.completed.empty()) line += " " + event.completed;
    // The default of -1 ns marks an event that is no paced write. Zero is a real value, a reply
    // sent on time, and prints as "late 0.0".
    if (event.late.count() >= 0) {
      char late[32];
      std::snprintf(late, sizeof late, " late %.1f",
                    std::chrono::duration<double, std::micro>(event.late).count());
      line += late;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Virtual Lumo instrument on a pseudo-terminal: bootloader frames and firmware "
      "sentences, with faults on request. Prints the port's path as its first line."};
  app.set_version_flag("--version", std::string("lumoloader-sim ") + LUMO_VERSION);
  // The help is also the manual page (help2man at build time).
  app.footer(
      "Exit status:\n"
      "  0  stopped by SIGTERM or SIGINT, the files asked for written\n"
      "  1  the pseudo-terminal or the link could not be made, or a file asked for\n"
      "     could not be written\n"
      "  2  a usage error, or a --load file that is not a valid HEX file\n");
  // Most options are parsed straight into these fields, so a field keeps its default when its
  // option is absent. The separate variables below hold values that still need a check or
  // conversion, or that do not concern the engine.
  lumo::sim::InstrumentOptions options;
  std::string load_path, link_path, dump_path, transcript_path, wire_log_path, boot_version,
      noise_text;
  int baud = 0;
  bool realtime = false;
  int chatter_ms = 0;

  app.add_option("--load", load_path,
                 "Start with the program memory of this firmware file (Intel HEX) written")
      ->type_name("FILE");
  app.add_option("--link", link_path, "Make a symbolic link PATH to the port")->type_name("PATH");
  app.add_option("--baud", baud, "Pace replies as a serial line of N bit/s (0: at once)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--realtime", realtime,
               "Serve at real-time priority (where permitted), so paced replies stay on time "
               "on a busy machine");
  app.add_option("--chatter", chatter_ms,
                 "Be a talkative device that is no instrument: a GPS-style sentence every MS "
                 "milliseconds, no request ever answered")
      ->type_name("MS")
      ->check(CLI::PositiveNumber);
  int fw_chatter_ms = 0;
  app.add_option("--fw-chatter", fw_chatter_ms,
                 "While the firmware runs, a GPS-style sentence every MS milliseconds on the "
                 "line; the instrument still answers")
      ->type_name("MS")
      ->check(CLI::PositiveNumber);
  bool echo = false, loopback = false;
  app.add_flag("--echo", echo,
               "Send every byte back before the instrument answers, as an echoing half-duplex "
               "adapter does");
  app.add_flag("--loopback", loopback,
               "Send every byte back and answer nothing, as a loopback plug does");
  app.add_option("--dump", dump_path, "At exit, write the programmed memory as Row lines")
      ->type_name("FILE");
  app.add_option("--transcript", transcript_path,
                 "At exit, write every request and firmware sentence received")
      ->type_name("FILE");
  app.add_option("--wire-log", wire_log_path,
                 "At exit, write every read and write on the port: microseconds since the "
                 "start, in or out, byte count, the requests a read completed; paced: how many "
                 "microseconds after its time a reply went out")
      ->type_name("FILE");
  app.add_option("--identity", options.device_identity,
                 "Device identity (default " + std::to_string(lumo::kDeviceIdentity) + ")")
      ->type_name("N");
  app.add_flag("--identity-header-only", options.identity_header_only,
               "Answer the identity read with the header only");
  app.add_option("--boot-version", boot_version, "Bootloader version MAJOR.MINOR (default 2.11)")
      ->type_name("MAJOR.MINOR");
  app.add_option("--verify-ok-delay", options.verify_ok_delay_ms,
                 "Milliseconds from verify-OK until the firmware runs (default 50)")
      ->type_name("MS")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--firmware", options.start_in_firmware, "Start with the firmware running");
  // -1 means the option was not given; 0 could not serve, being a valid delay. The range check
  // keeps a user from entering a negative number.
  double programming_after_s = -1;
  app.add_option("--programming-after", programming_after_s,
                 "With --firmware: enter the bootloader S seconds after the port is first "
                 "opened, as when the pilot sets the instrument into programming mode")
      ->type_name("S")
      ->check(CLI::Range(0.0, 86400.0));

  app.add_option("--silent-from-command", options.silent_from_command,
                 "From the first request with this command code on, answer nothing")
      ->type_name("CODE");
  app.add_option("--silent-from-exchange", options.silent_from_exchange,
                 "From bootloader exchange K (counted from 1) on, answer nothing")
      ->type_name("K");
  app.add_option("--bad-checksum", options.bad_checksum_exchange,
                 "Spoil the checksum of the reply to exchange K")
      ->type_name("K");
  app.add_flag("--bad-checksum-always", options.bad_checksum_always,
               "... and of every reply after it");
  app.add_option("--noise", noise_text, "Hex bytes sent before every bootloader reply")
      ->type_name("BYTES");
  app.add_option("--mismatch-address", options.mismatch_address,
                 "Read-backs differ at this device address")
      ->type_name("ADDRESS");
  app.add_option("--short-read", options.short_read_bytes,
                 "Program-memory reads return N data bytes fewer than asked")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--vanish-at", options.vanish_at_exchange,
                 "Send half the reply to exchange K, then nothing more")
      ->type_name("K");

  // A reference, not a copy: the --fw options must land in the `options` the engine is built from.
  auto& fw = options.firmware;
  app.add_option("--fw-identity", fw.identity_field, "Field 1 of the identify reply")
      ->type_name("TEXT");
  app.add_option("--fw-version", fw.version, "Field 2 of the identify reply")->type_name("TEXT");
  app.add_option("--fw-extra-field", fw.extra_fields, "Further fields of the identify reply")
      ->type_name("TEXT");
  app.add_option("--fw-silent-from", fw.silent_from_reply,
                 "From sentence N on, the firmware answers nothing")
      ->type_name("N");
  app.add_option("--fw-bad-checksum", fw.bad_checksum_reply,
                 "Spoil the checksum of firmware reply N")
      ->type_name("N");
  app.add_flag("--fw-bad-checksum-always", fw.bad_checksum_always,
               "... and of every firmware reply after it");
  app.add_flag("--fw-empty-identity", fw.empty_identity_field,
               "Leave field 1 of the identify reply empty");
  app.add_option("--fw-stray-prefix", fw.stray_prefix, "Text sent before every firmware reply")
      ->type_name("TEXT");
  bool fw_mute = false;
  app.add_flag("--fw-mute", fw_mute, "The firmware answers nothing");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CLI11 derives its help and version exceptions from ParseError, so they have to be caught
    // before it; otherwise --help would end with status 2.
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // As the other programs: 2 for any usage error, not CLI11's own codes.
    app.exit(e);
    return 2;
  }
  // The firmware counts a sentence before comparing, so 1 silences the very first one, while 0
  // would mean never. This overrides any --fw-silent-from. A silenced sentence records no write
  // and causes no reset.
  if (fw_mute) fw.silent_from_reply = 1;
  if (programming_after_s >= 0) {
    if (!options.start_in_firmware) {
      std::cerr << "--programming-after needs --firmware\n";
      return 2;
    }
    // Rounds to the nearest millisecond: 0.0016 s gives 1.6 + 0.5 = 2.1, cut to 2. The largest
    // value allowed, 86400 s, is 86,400,000 ms and fits an int.
    options.programming_after_ms = static_cast<int>(programming_after_s * 1000 + 0.5);
  }
  // The server has a single chatter interval and kind, so only one of the two can be in force.
  // Each is 0 unless its option was given, as the parser accepts positive values only.
  if (chatter_ms > 0 && fw_chatter_ms > 0) {
    std::cerr << "--chatter and --fw-chatter exclude each other\n";
    return 2;
  }

  if (!boot_version.empty()) {
    unsigned major = 0, minor = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "2.11" converts two items and passes, "2.11x" converts
    // three and "2" only one. The minor part is a whole number, not a fraction, so "2.5" means 5
    // and not 50.
    if (std::sscanf(boot_version.c_str(), "%u.%u%c", &major, &minor, &rest) != 2 || major > 255 ||
        minor > 255) {
      std::cerr << "--boot-version: expected MAJOR.MINOR, e.g. 2.11\n";
      return 2;
    }
    options.boot_major = static_cast<int>(major);
    options.boot_minor = static_cast<int>(minor);
  }
  if (!noise_text.empty() && !ParseHexBytes(noise_text, options.noise)) {
    std::cerr << "--noise: expected hex bytes, e.g. \"11 22 33\"\n";
    return 2;
  }

  // Built only after the checks above, since they still change `options`.
  lumo::sim::VirtualInstrument engine(options);
  if (!load_path.empty()) {
    // The tool's own check and decoder: memory then holds what an update
    // with this file would have written.
    lumo::FirmwareImage image;
    try {
      if (lumo::CheckHexFile(load_path) != lumo::HexCheck::kValid) {
        std::cerr << "lumoloader-sim: --load: " << load_path << " is not a valid HEX file\n";
        return 2;
      }
      lumo::DecodeHexFile(load_path, image);
    } catch (const lumo::HexFileError& error) {
      std::cerr << "lumoloader-sim: --load: " << error.what() << "\n";
      return 2;
    }
    // Needs no lock: the mutex and the server that shares the engine do not exist yet.
    engine.LoadBlocks(image.program);
  }
  // Declared after the engine and before the server, which keeps references to both. Locals are
  // destroyed in reverse order, so the server goes first.
  std::mutex engine_mutex;
  lumo::sim::PtyServer server(engine, engine_mutex, baud);
  if (!server.Ok()) {
    std::cerr << "lumoloader-sim: " << server.Error() << "\n";
    return 1;
  }
  if (fw_chatter_ms > 0) {
    server.SetChatter(fw_chatter_ms, lumo::sim::PtyServer::Chatter::kWhileFirmwareRuns);
  } else {
    // With neither option given this passes 0, which turns chatter off. A positive value here also
    // stops the engine from answering.
    server.SetChatter(chatter_ms);
  }
  if (echo || loopback) {
    // Loopback wins when both flags are given.
    server.SetEcho(loopback ? lumo::sim::PtyServer::Echo::kLoopback
                            : lumo::sim::PtyServer::Echo::kHalfDuplex);
  }
  // symlink() fails if the path exists, so a link left by an earlier run is removed first. The
  // result of unlink() can be ignored, because anything still in the way makes symlink() fail. The
  // link is made before the path is printed, so whoever waits for that line finds it in place.
  if (!link_path.empty()) {
    ::unlink(link_path.c_str());
    if (::symlink(server.SlavePath().c_str(), link_path.c_str()) != 0) {
      std::cerr << "lumoloader-sim: cannot make the link " << link_path << "\n";
      return 1;
    }
  }

  // Zero point of the wire log, taken before Run() so that no event has a negative time.
  const auto started = std::chrono::steady_clock::now();
  if (!wire_log_path.empty()) server.EnableWireLog();
  // Set before the handlers are installed, or a signal in between would be lost. One that arrives
  // before Run() is not: its byte stays in the pipe and ends the first wait.
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // If the reader of the standard output has gone, printing the path then fails with an error
  // instead of killing the process before it can write its files.
  std::signal(SIGPIPE, SIG_IGN);

  if (realtime) {
    // The lowest real-time priority is enough to run before every ordinary
    // process; the server sleeps between replies and spins 2 ms at most.
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // 0 names the caller, and the reset flag keeps the priority from being inherited by child
    // processes. A refusal is only a warning; serving goes on at ordinary priority.
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) != 0) {
      std::cerr << "lumoloader-sim: --realtime: " << std::strerror(errno)
                << "; replies may go out late on a busy machine\n";
    }
  }
  // std::endl flushes, which matters when the output is a pipe: the path would otherwise sit in
  // the buffer while the reader waits. The handlers are already in place, so a reader may send
  // SIGTERM as soon as it has the line.
  std::cout << server.SlavePath() << std::endl;
  server.Run();
  g_server = nullptr;

  // Failures are collected rather than returned at once, so one file that cannot be written does
  // not cost the others.
  int status = 0;
  {
    // Keeps to the rule that the engine is used under this mutex. The wire log below belongs to
    // the server, which appends to it only while running, so it is read outside the lock.
    std::lock_guard<std::mutex> lock(engine_mutex);
    if (!dump_path.empty() && !WriteText(dump_path, DumpText(engine))) status = 1;
    if (!transcript_path.empty() && !WriteLines(transcript_path, engine.Transcript())) status = 1;
  }
  if (!wire_log_path.empty() && !WriteLines(wire_log_path, WireLogLines(server, started))) {
    status = 1;
  }
  // The port goes away with the server on return, and the link would then point to nothing.
  if (!link_path.empty()) ::unlink(link_path.c_str());
  return status;
}
