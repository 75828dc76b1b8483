// e2e_runs: the end-to-end figures of scripts/bench. Every figure is a ratio
// of two things measured in this same run, so a busy machine moves both
// sides alike:
//
//   - full program memory flashed by lumoloader-cli into lumoloader-sim paced
//     at 115200 and 921600 bit/s: the programming phase (first block write
//     to the last read-back reply, less the time the sim sent replies late)
//     over the wire time of the bytes it moved, the sim's lateness over that
//     wire time, and the whole run over wire time plus the fixed pauses;
//   - the automatic search past ports that open but never answer, and past
//     one that keeps talking, against the pauses and time-outs it must wait;
//   - turnaround, unpaced: the median time from the sim's last reply byte to
//     the tool's next request byte, for the CLI and for the window;
//   - the CLI's processor time over the wall time of the paced 115200 run,
//     and its peak resident size;
//   - the whole program memory read by lumoloader-cli --read from a sim
//     loaded with the same firmware, paced at 115200 bit/s: the read (first
//     block read request to the last reply) over its wire time; and unpaced,
//     the turnaround with and without --trace;
//   - a 32,767-line file decoded by lumoloader-cli --inspect, srec_cat and
//     objcopy, in turn, several rounds.
//
// The sim's --wire-log gives the times: every read and write on its side of
// the pseudo-terminal, with the requests each read completed.
//
//   e2e_runs [--work DIR] [--blocks N] [--rounds N] [--skip-paced] [--skip-window]
//            [--skip-decode] [--skip-unpaced] [--skip-search]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/window_run.h"
#include "support/sim_process.h"
#include "update/run_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string self_path;

// ---------------------------------------------------------------- files

std::string RecordLine(unsigned count, unsigned address, unsigned type, const std::uint8_t* data) {
  char buf[64];
  unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
  std::string line = ":";
  std::snprintf(buf, sizeof buf, "%02X%04X%02X", count, address, type);
  line += buf;
  for (unsigned k = 0; k < count; ++k) {
    std::snprintf(buf, sizeof buf, "%02X", data[k]);
    line += buf;
    sum += data[k];
  }
  std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - sum % 256) % 256);
  return line + buf;
}

// 16-byte data records over [from, to), an extended linear address record at
// each 64 KiB, no end-of-file record. `lines` counts what was written.
void AppendData(std::string& text, std::uint32_t from, std::uint32_t to, std::uint32_t& seed,
                int& upper, long& lines, long max_lines = -1) {
  for (std::uint32_t address = from; address < to; address += 16) {
    if (max_lines >= 0 && lines >= max_lines) return;
    if (static_cast<int>(address >> 16) != upper) {
      upper = static_cast<int>(address >> 16);
      const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8),
                                   static_cast<std::uint8_t>(upper)};
      text += RecordLine(2, 0, 4, ext);
      ++lines;
      if (max_lines >= 0 && lines >= max_lines) return;
    }
    std::uint8_t data[16];
    for (auto& b : data) {
      seed = seed * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    text += RecordLine(16, address & 0xFFFF, 0, data);
    ++lines;
  }
}

// Every block below 0x55000 holds data, plus one 4 KiB resource block whose
// header version differs from the instrument's, so the instrument stage
// writes it.
std::string MakeFirmware(const fs::path& path, int blocks) {
  std::string text;
  std::uint32_t seed = 20240611;
  int upper = -1;
  long lines = 0;
  AppendData(text, 0, static_cast<std::uint32_t>(blocks) * 256, seed, upper, lines);
  std::string resources;
  AppendData(resources, 0x56000, 0x57000, seed, upper, lines);
  // The first record's first two bytes: resource version 16 (the sim reports 15).
  const std::size_t first = resources.find(":10");
  const std::uint8_t header[16] = {0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const std::size_t end = resources.find('\n', first) + 1;
  resources.replace(first, end - first, RecordLine(16, 0x6000, 0, header));
  text += resources;
  text += ":00000001FF\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// `total_lines` lines: data from address 0 up, then the end-of-file record.
std::string MakeDecodeFile(const fs::path& path, long total_lines) {
  std::string text;
  std::uint32_t seed = 12345;
  int upper = -1;
  long lines = 0;
  AppendData(text, 0, 0x1000000, seed, upper, lines, total_lines - 1);
  text += ":00000001FF\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// ---------------------------------------------------------------- processes

struct Finished {
  bool ok = false;      // exited with 0
  bool killed = false;  // still running at its time limit
  double wall_s = 0;
  double cpu_s = 0;
  long max_rss_kb = 0;
};

// The peak resident size of the program itself: VmHWM belongs to the
// process's memory since its exec. (The rusage maximum would also count this
// harness, whose memory the child shared until its exec.)
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// `limit_s` > 0: the child is killed when it runs longer.
Finished Run(const std::vector<std::string>& args, const std::string& out, const std::string& err,
             double limit_s = 0) {
  Finished f;
  const Clock::time_point started = Clock::now();
  lumo::testing::ChildOptions options;
  options.stdout_path = out;
  options.stderr_path = err;
  options.search_path = true;
  lumo::testing::ChildProcess child(args, options);
  if (!child.Started()) return f;
  // Woken at the child's exit, or every 20 ms to note its peak size.
  for (;;) {
    f.max_rss_kb = std::max(f.max_rss_kb, PeakResidentKb(child.Pid()));
    if (child.Reaped(20)) break;
    if (limit_s > 0 && !f.killed &&
        std::chrono::duration<double>(Clock::now() - started).count() > limit_s) {
      child.Signal(SIGKILL);
      f.killed = true;
    }
  }
  f.wall_s = std::chrono::duration<double>(Clock::now() - started).count();
  f.ok = child.Wait() == 0 && !f.killed;
  const rusage& usage = child.Usage();
  f.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return f;
}

// lumoloader-sim as a child, its stderr in `err`; it writes its files as it
// ends. At real-time priority where permitted: the sim stands for the
// instrument and its line, which a busy machine does not slow down.
struct Sim : lumo::testing::SimProcess {
  Sim(std::vector<std::string> args, const fs::path& err)
      : SimProcess(WithRealtime(std::move(args)), ErrorFile(err)) {}
  static std::vector<std::string> WithRealtime(std::vector<std::string> args) {
    args.insert(args.begin(), "--realtime");
    return args;
  }
  static lumo::testing::ChildOptions ErrorFile(const fs::path& err) {
    lumo::testing::ChildOptions options;
    options.stderr_path = err.string();
    return options;
  }
};

// ---------------------------------------------------------------- wire log

struct WireEvent {
  double us = 0;
  bool out = false;
  long bytes = 0;
  std::string completed;
  double late_us = -1;  // a paced reply: how long after its time it went out
};

std::vector<WireEvent> ReadWireLog(const fs::path& path) {
  std::vector<WireEvent> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    WireEvent e;
    std::string direction;
    fields >> e.us >> direction >> e.bytes;
    e.out = direction == "out";
    std::getline(fields >> std::ws, e.completed);
    if (e.out && e.completed.rfind("late ", 0) == 0) {
      e.late_us = std::atof(e.completed.c_str() + 5);
      e.completed.clear();
    }
    events.push_back(std::move(e));
  }
  return events;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct LineFigures {
  bool ok = false;
  double programming_s = 0;           // first block write in .. last read-back reply out
  double programming_bytes = 0;       // bytes on the line in that time
  double total_bytes = 0;             // all bytes of the run
  std::vector<double> turnaround_us;  // programming: reply out .. next request in
  std::vector<double> late_us;        // programming, paced: each reply's lateness
};

// True for a request the sim took whose text holds `what` ("bootloader 02").
bool RequestIs(const WireEvent& e, const char* what) {
  return !e.out && e.completed.find(what) != std::string::npos;
}

// The first request from `from` on whose text holds `what`; size when none.
std::size_t FindRequest(const std::vector<WireEvent>& events, std::size_t from, const char* what) {
  while (from < events.size() && !RequestIs(events[from], what)) ++from;
  return from;
}

// The stretch from the request at `start` to the last byte of the reply
// before the verify-OK request: its time and bytes, each reply's lateness,
// and the turnarounds in it; with `through_verify`, the turnaround before
// the verify-OK request too.
LineFigures AnalyseStretch(const std::vector<WireEvent>& events, std::size_t start,
                           bool through_verify) {
  LineFigures f;
  for (const auto& e : events) f.total_bytes += static_cast<double>(e.bytes);
  const std::size_t verify = FindRequest(events, start, "bootloader 08");
  if (start >= events.size() || verify >= events.size()) return f;
  std::size_t end = verify;
  while (end > start && !events[end].out) --end;
  if (end <= start) return f;
  f.programming_s = (events[end].us - events[start].us) / 1e6;
  for (std::size_t i = start; i <= end; ++i) {
    f.programming_bytes += static_cast<double>(events[i].bytes);
    if (events[i].out && events[i].late_us >= 0) f.late_us.push_back(events[i].late_us);
  }
  const std::size_t last = through_verify ? verify : verify - 1;
  for (std::size_t i = start + 1; i <= last; ++i) {
    if (!events[i].out && events[i - 1].out) {
      f.turnaround_us.push_back(events[i].us - events[i - 1].us);
    }
  }
  f.ok = true;
  return f;
}

// Programming: from the first block write request in to the last byte of
// the last read-back reply, and every turnaround up to the verify-OK request.
LineFigures Analyse(const std::vector<WireEvent>& events) {
  return AnalyseStretch(events, FindRequest(events, 0, "bootloader 02"), true);
}

double WireSeconds(double bytes, int baud) { return bytes * 10.0 / baud; }

// ---------------------------------------------------------------- table

struct Row {
  std::string figure;
  double value;
  std::string unit_format;  // printf format of the value
  std::string target;
  bool pass;
  std::string note;
};

std::vector<Row> rows;
std::vector<std::string> details;

void Detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Detail(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  details.emplace_back(buf);
}

void PrintTable() {
  std::printf("\n%-52s %12s  %-12s %s\n", "figure", "measured", "target", "");
  std::printf("%s\n", std::string(84, '-').c_str());
  for (const Row& r : rows) {
    char value[32];
    std::snprintf(value, sizeof value, r.unit_format.c_str(), r.value);
    std::printf("%-52s %12s  %-12s %s%s\n", r.figure.c_str(), value, r.target.c_str(),
                r.pass ? "ok" : "MISSED", r.note.empty() ? "" : ("  " + r.note).c_str());
  }
  std::printf("\n");
  for (const std::string& d : details) std::printf("  %s\n", d.c_str());
}

// ---------------------------------------------------------------- runs

struct Options {
  fs::path work;
  int blocks = 0x55000 / 256;
  int rounds = 9;
  bool paced = true;
  bool window = true;
  bool decode = true;
  bool unpaced = true;
  bool search = true;
  bool several = true;
};

// One update by the CLI against a fresh sim; the wire log and the CLI's
// rusage come back.
struct UpdateResult {
  bool ok = false;
  Finished cli;
  std::vector<WireEvent> events;
};

UpdateResult CliUpdate(const Options& o, const std::string& firmware, int pace_baud, int port_baud,
                       const std::string& tag) {
  UpdateResult r;
  const fs::path wire = o.work / ("wire-" + tag + ".log");
  Sim sim({"--baud", std::to_string(pace_baud), "--wire-log", wire.string()},
          o.work / ("sim-" + tag + ".err"));
  if (!sim.Ok()) {
    std::fprintf(stderr, "e2e_runs: cannot start %s\n", LUMO_SIM_PATH);
    return r;
  }
  r.cli =
      Run({LUMO_CLI_PATH, "--port", sim.Path(), "--baud", std::to_string(port_baud), firmware},
          (o.work / ("cli-" + tag + ".out")).string(), (o.work / ("cli-" + tag + ".err")).string());
  sim.Stop();
  r.events = ReadWireLog(wire);
  r.ok = r.cli.ok;
  if (!r.ok)
    std::fprintf(stderr, "e2e_runs: the %s update failed (see %s)\n", tag.c_str(),
                 (o.work / ("cli-" + tag + ".out")).c_str());
  return r;
}

UpdateResult WindowUpdate(const Options& o, const std::string& firmware, const std::string& tag) {
  UpdateResult r;
  const fs::path wire = o.work / ("wire-" + tag + ".log");
  Sim sim({"--wire-log", wire.string()}, o.work / ("sim-" + tag + ".err"));
  if (!sim.Ok()) return r;
  const fs::path home = o.work / ("home-" + tag);
  fs::remove_all(home);
  fs::create_directories(home);
  r.cli = Run({self_path, "--window-run", sim.Path(), firmware, "115200", home.string()},
              (o.work / (tag + ".out")).string(), (o.work / (tag + ".err")).string());
  sim.Stop();
  r.events = ReadWireLog(wire);
  r.ok = r.cli.ok;
  if (!r.ok)
    std::fprintf(stderr, "e2e_runs: the window update failed (see %s)\n",
                 (o.work / (tag + ".err")).c_str());
  return r;
}

// The sim's own share of a paced run must stay far below the tool's goals.
constexpr double kSimLatenessTarget = 0.001;

const double kFixedPausesS = [] {
  lumo::Timing t;
  // ConnectPort twice (a pause before opening, one before purging), and the
  // wait for the new firmware.
  return (4.0 * t.port_pause_ms + t.restart_wait_ms) / 1000.0;
}();

void PacedFigures(const Options& o, const std::string& firmware, int baud,
                  double programming_target, double run_target, long* max_rss_kb,
                  double* cpu_share) {
  std::fprintf(stderr, "paced run at %d bit/s...\n", baud);
  UpdateResult r = CliUpdate(o, firmware, baud, baud, "paced-" + std::to_string(baud));
  LineFigures f = Analyse(r.events);
  if (!r.ok || !f.ok) {
    rows.push_back({"programming at " + std::to_string(baud), 0, "%.3f", "", false, "run failed"});
    return;
  }
  const double wire_s = WireSeconds(f.programming_bytes, baud);
  double late_s = 0;
  for (double us : f.late_us) late_s += us / 1e6;
  // A reply the sim sent late holds everything after it up by as much: that
  // time is the sim's, and its own row below.
  const double programming = (f.programming_s - late_s) / wire_s;
  rows.push_back({"programming less sim lateness / wire, " + std::to_string(baud), programming,
                  "%.4f", "<= " + std::to_string(programming_target).substr(0, 4),
                  programming <= programming_target, ""});
  const double whole_wire_s = WireSeconds(f.total_bytes, baud);
  const double whole = r.cli.wall_s / (whole_wire_s + kFixedPausesS);
  rows.push_back({"whole run / (wire time + pauses), " + std::to_string(baud) + " bit/s", whole,
                  "%.4f", "<= " + std::to_string(run_target).substr(0, 4), whole <= run_target,
                  ""});
  Detail(
      "%d bit/s: programming %.3f s for %.3f s of wire time (%.0f bytes); run %.3f s for "
      "%.3f s wire + %.1f s pauses; turnaround median %.1f us (paced)",
      baud, f.programming_s, wire_s, f.programming_bytes, r.cli.wall_s, whole_wire_s, kFixedPausesS,
      Median(f.turnaround_us));
  double turnaround_s = 0;
  for (double us : f.turnaround_us) turnaround_s += us / 1e6;
  const double late_share = late_s / wire_s;
  rows.push_back({"sim lateness / wire time, " + std::to_string(baud) + " bit/s", late_share * 100,
                  "%.3f %%", "< 0.1 %", late_share < kSimLatenessTarget, ""});
  Detail(
      "%d bit/s: of the %.3f s above wire time, %.3f s passed between a reply's last byte and "
      "the next request (mean %.1f us), %.3f s the sim's replies went out late, %.3f s elsewhere",
      baud, f.programming_s - wire_s, turnaround_s,
      turnaround_s * 1e6 / static_cast<double>(std::max<std::size_t>(f.turnaround_us.size(), 1)),
      late_s, f.programming_s - wire_s - turnaround_s - late_s);
  Detail("%d bit/s: sim lateness over %zu replies: median %.1f us, p99 %.1f us, max %.1f us", baud,
         f.late_us.size(), Median(f.late_us), Percentile(f.late_us, 0.99),
         f.late_us.empty() ? 0.0 : *std::max_element(f.late_us.begin(), f.late_us.end()));
  Detail("%d bit/s: CLI cpu %.3f s (user+system), peak RSS %ld KiB", baud, r.cli.cpu_s,
         r.cli.max_rss_kb);
  *max_rss_kb = std::max(*max_rss_kb, r.cli.max_rss_kb);
  if (cpu_share) *cpu_share = r.cli.cpu_s / r.cli.wall_s;
}

// Four instruments updated at once by one lumoloader-cli (--port four
// times) against one alone, each on its own sim paced at 115200 bit/s: the
// wall times' ratio, and the CLI's own CPU time (user + system) per
// instrument as a share of the wall time. Side by side in this run, with the
// same file.
void SeveralFigures(const Options& o, const std::string& firmware, int blocks) {
  constexpr int kInstruments = 4;
  auto update = [&](int count, const std::string& tag) {
    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<std::string> args{LUMO_CLI_PATH};
    for (int i = 0; i < count; ++i) {
      const std::string name = tag + "-" + std::to_string(i);
      sims.push_back(std::make_unique<Sim>(
          std::vector<std::string>{"--baud", "115200", "--wire-log",
                                   (o.work / ("wire-" + name + ".log")).string()},
          o.work / ("sim-" + name + ".err")));
      if (!sims.back()->Ok()) return Finished{};
      args.insert(args.end(), {"--port", sims.back()->Path()});
    }
    args.insert(args.end(), {"--baud", "115200", firmware});
    Finished f = Run(args, (o.work / ("cli-" + tag + ".out")).string(),
                     (o.work / ("cli-" + tag + ".err")).string());
    for (auto& sim : sims) sim->Stop();
    if (!f.ok) {
      std::fprintf(stderr, "e2e_runs: the %s update failed (see %s)\n", tag.c_str(),
                   (o.work / ("cli-" + tag + ".out")).c_str());
    }
    return f;
  };
  std::fprintf(stderr, "paced 115200: one instrument, then %d at once...\n", kInstruments);
  const Finished one = update(1, "alone");
  const Finished four = update(kInstruments, "four-at-once");
  if (!one.ok || !four.ok) {
    rows.push_back(
        {"4 instruments at once / 1 alone, wall", 0, "%.3f", "<= 1.10", false, "run failed"});
    return;
  }
  const double ratio = four.wall_s / one.wall_s;
  rows.push_back({"4 instruments at once / 1 alone, wall, 115200", ratio, "%.4f", "<= 1.10",
                  ratio <= 1.10, ""});
  const double share = four.cpu_s / kInstruments / four.wall_s;
  rows.push_back({"CLI cpu per instrument / wall, 4 at once", share * 100, "%.3f %%", "< 2 %",
                  share < 0.02, ""});
  Detail(
      "several: %d blocks; one alone %.3f s wall, %.3f s CLI cpu; %d at once %.3f s wall, "
      "%.3f s CLI cpu, peak RSS %ld KiB",
      blocks, one.wall_s, one.cpu_s, kInstruments, four.wall_s, four.cpu_s, four.max_rss_kb);
}

// The automatic search: every port that opens but never answers costs the
// pause before its purge, the whole reply time and the running firmware's
// probe (the identify sentence's shortened wait); the instrument's port the
// pause and one exchange. `before` are the sims' extra arguments of the ports
// searched before the instrument's; the cost is the run's wall time less that
// of the same update with the port given. With `per_port`, also what each
// such port costs beyond the bootloader's waits alone (the search before the
// probe): at most 0.5 s.
void SearchFigure(const Options& o, const std::string& firmware, const std::string& what,
                  const std::vector<std::string>& before_args, int ports_before,
                  double direct_wall_s, bool per_port = false) {
  std::fprintf(stderr, "search past %s...\n", what.c_str());
  const std::string tag = "search-" + std::to_string(rows.size());
  std::vector<std::unique_ptr<Sim>> sims;
  std::string ports;
  for (int k = 0; k < ports_before; ++k) {
    sims.push_back(
        std::make_unique<Sim>(before_args, o.work / (tag + "-port" + std::to_string(k) + ".err")));
    ports += sims.back()->Path() + ":";
  }
  sims.push_back(std::make_unique<Sim>(std::vector<std::string>{}, o.work / (tag + "-sim.err")));
  ports += sims.back()->Path();
  const bool started = std::all_of(sims.begin(), sims.end(), [](auto& s) { return s->Ok(); });
  ::setenv("LUMOLOADER_PORTS", ports.c_str(), 1);
  const lumo::Timing t;
  const double bootloader_s =
      (ports_before * (t.port_pause_ms + t.frame_byte_timeout_ms) + t.port_pause_ms) / 1000.0;
  const double model_s = bootloader_s + ports_before * t.firmware_probe_timeout_ms / 1000.0;
  Finished f = started ? Run({LUMO_CLI_PATH, "--baud", "115200", firmware},
                             (o.work / (tag + ".out")).string(), (o.work / (tag + ".err")).string(),
                             direct_wall_s + 2 * model_s + 30)
                       : Finished{};
  ::unsetenv("LUMOLOADER_PORTS");
  sims.clear();
  const double cost_s = f.wall_s - direct_wall_s;
  const std::string figure = "search past " + what + ": cost / waits";
  if (!started) {
    rows.push_back({figure, 0, "%.4f", "", false, "a sim did not start (see " + tag + "-*.err)"});
    return;
  }
  if (!f.ok) {
    rows.push_back({figure, 0, "%.4f", "", false,
                    f.killed ? "the search never ended: stopped after " +
                                   std::to_string(static_cast<int>(f.wall_s)) + " s"
                             : "run failed (see " + tag + ".out)"});
    return;
  }
  // Two whole runs' wall times apart: tens of milliseconds of noise on a
  // busy machine, against seconds of waiting.
  rows.push_back({figure, cost_s / model_s, "%.4f", "<= 1.02", cost_s / model_s <= 1.02, ""});
  Detail(
      "search past %s: %.3f s more than with the port given, for %.3f s of pauses, reply "
      "time-outs and firmware probes (%d x (%d + %d + %d ms) + %d ms)",
      what.c_str(), cost_s, model_s, ports_before, t.port_pause_ms, t.frame_byte_timeout_ms,
      t.firmware_probe_timeout_ms, t.port_pause_ms);
  if (per_port) {
    const double extra_s = (cost_s - bootloader_s) / ports_before;
    rows.push_back({"search past " + what + ": more per port than the bootloader's waits", extra_s,
                    "%.3f s", "<= 0.5 s", extra_s <= 0.5, ""});
  }
}

// The block reads of a --read run: from the first block read request in to
// the last byte of the reply before the verify-OK request; and the
// turnarounds in that stretch. The block reads follow the version request
// (the identity read before it is a read too).
LineFigures AnalyseRead(const std::vector<WireEvent>& events) {
  return AnalyseStretch(
      events, FindRequest(events, FindRequest(events, 0, "bootloader 00"), "bootloader 01"), false);
}

// lumoloader-cli --read (with `extra` arguments) from a sim loaded with the
// firmware.
UpdateResult CliRead(const Options& o, const std::string& firmware, int pace_baud,
                     const std::vector<std::string>& extra, const std::string& tag) {
  UpdateResult r;
  const fs::path wire = o.work / ("wire-" + tag + ".log");
  Sim sim({"--load", firmware, "--baud", std::to_string(pace_baud), "--wire-log", wire.string()},
          o.work / ("sim-" + tag + ".err"));
  if (!sim.Ok()) return r;
  std::vector<std::string> args = {LUMO_CLI_PATH,
                                   "--port",
                                   sim.Path(),
                                   "--baud",
                                   "115200",
                                   "--read",
                                   (o.work / (tag + ".hex")).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  r.cli = Run(args, (o.work / ("cli-" + tag + ".out")).string(),
              (o.work / ("cli-" + tag + ".err")).string());
  sim.Stop();
  r.events = ReadWireLog(wire);
  r.ok = r.cli.ok;
  if (!r.ok)
    std::fprintf(stderr, "e2e_runs: the %s read failed (see %s)\n", tag.c_str(),
                 (o.work / ("cli-" + tag + ".out")).c_str());
  return r;
}

void ReadFigures(const Options& o, const std::string& firmware, bool paced) {
  if (paced) {
    std::fprintf(stderr, "paced read at 115200 bit/s...\n");
    UpdateResult r = CliRead(o, firmware, 115200, {}, "read-115200");
    LineFigures f = AnalyseRead(r.events);
    if (!r.ok || !f.ok) {
      rows.push_back({"whole-memory read / wire time, 115200", 0, "%.3f", "", false, "run failed"});
    } else {
      const double wire_s = WireSeconds(f.programming_bytes, 115200);
      const double ratio = f.programming_s / wire_s;
      rows.push_back({"whole-memory read / wire time, 115200 bit/s", ratio, "%.4f", "<= 1.02",
                      ratio <= 1.02, ""});
      Detail(
          "115200 bit/s: whole-memory read %.3f s for %.3f s of wire time (%.0f bytes); run %.3f s",
          f.programming_s, wire_s, f.programming_bytes, r.cli.wall_s);
    }
  }
  if (!o.unpaced) return;
  std::fprintf(stderr, "unpaced reads with and without --trace...\n");
  UpdateResult plain = CliRead(o, firmware, 0, {}, "read-unpaced");
  UpdateResult traced =
      CliRead(o, firmware, 0, {"--trace", (o.work / "read-trace.txt").string()}, "read-traced");
  LineFigures fp = AnalyseRead(plain.events);
  LineFigures ft = AnalyseRead(traced.events);
  if (!plain.ok || !traced.ok || !fp.ok || !ft.ok) {
    rows.push_back({"read turnaround, --trace", 0, "%.1f us", "", false, "run failed"});
    return;
  }
  const double with = Median(ft.turnaround_us);
  const double without = Median(fp.turnaround_us);
  rows.push_back({"read turnaround median, CLI --trace, unpaced", with, "%.1f us", "< 100 us",
                  with < 100, ""});
  Detail(
      "read unpaced: %zu exchanges, turnaround median %.1f us with --trace, %.1f us without; "
      "reads %.3f s and %.3f s",
      ft.turnaround_us.size(), with, without, ft.programming_s, fp.programming_s);
}

void TurnaroundFigure(const char* who, const UpdateResult& r, double target_us) {
  LineFigures f = Analyse(r.events);
  if (!r.ok || !f.ok) {
    rows.push_back({std::string("turnaround, ") + who, 0, "%.1f us", "", false, "run failed"});
    return;
  }
  const double median = Median(f.turnaround_us);
  char target[32];
  std::snprintf(target, sizeof target, "< %.0f us", target_us);
  rows.push_back({std::string("turnaround median, ") + who + ", unpaced", median, "%.1f us", target,
                  median < target_us, ""});
  Detail(
      "turnaround %s: %zu exchanges, median %.1f us, p10 %.1f us, p90 %.1f us, programming "
      "%.3f s unpaced",
      who, f.turnaround_us.size(), median, Percentile(f.turnaround_us, 0.1),
      Percentile(f.turnaround_us, 0.9), f.programming_s);
}

void DecodeFigures(const Options& o, const std::string& file) {
  std::fprintf(stderr, "decoding rounds...\n");
  const std::string scratch = (o.work / "objcopy.bin").string();
  const std::string null = "/dev/null";
  const std::string err = (o.work / "decode.err").string();
  struct Tool {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> wall;
    bool ok = true;
  };
  // objcopy writes a scratch file: it may replace its output by renaming,
  // which must never happen to /dev/null.
  std::vector<Tool> tools = {
      {"lumoloader-cli --inspect", {LUMO_CLI_PATH, "--inspect", file}, {}},
      {"srec_cat", {"srec_cat", file, "-intel", "-o", "/dev/null", "-intel"}, {}},
      {"objcopy", {"objcopy", "-I", "ihex", "-O", "binary", file, scratch}, {}},
  };
  std::vector<double> vs_srec, vs_objcopy;
  for (int round = 0; round < o.rounds; ++round) {
    double wall[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int t = (round + k) % 3;  // each tool goes first as often as the others
      Finished f = Run(tools[t].args, null, err);
      tools[t].ok = tools[t].ok && f.ok;
      wall[t] = f.wall_s;
      tools[t].wall.push_back(f.wall_s);
    }
    vs_srec.push_back(wall[0] / wall[1]);
    vs_objcopy.push_back(wall[0] / wall[2]);
  }
  for (const Tool& t : tools) {
    Detail("decode %-26s median %.1f ms, best %.1f ms%s", t.name, Median(t.wall) * 1000,
           *std::min_element(t.wall.begin(), t.wall.end()) * 1000, t.ok ? "" : " (FAILED)");
  }
  const bool ok = tools[0].ok && tools[1].ok && tools[2].ok;
  rows.push_back({"decode 32,767 lines: inspect / srec_cat", Median(vs_srec), "%.3f", "< 1",
                  ok && Median(vs_srec) < 1, ok ? "" : "a tool failed"});
  rows.push_back({"decode 32,767 lines: inspect / objcopy", Median(vs_objcopy), "%.3f", "< 1",
                  ok && Median(vs_objcopy) < 1, ok ? "" : "a tool failed"});
}

int Main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--window-run" && i + 4 < argc) {
      return lumo::bench::RunWindowUpdate(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]),
                                          argv[i + 4]);
    } else if (a == "--work") {
      o.work = next();
    } else if (a == "--blocks") {
      o.blocks = std::atoi(next().c_str());
    } else if (a == "--rounds") {
      o.rounds = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--skip-paced") {
      o.paced = false;
    } else if (a == "--skip-window") {
      o.window = false;
    } else if (a == "--skip-decode") {
      o.decode = false;
    } else if (a == "--skip-unpaced") {
      o.unpaced = false;
    } else if (a == "--skip-search") {
      o.search = false;
    } else if (a == "--skip-several") {
      o.several = false;
    } else {
      std::fprintf(stderr,
                   "usage: e2e_runs [--work DIR] [--blocks N] [--rounds N] [--skip-paced] "
                   "[--skip-window] [--skip-decode] [--skip-unpaced] [--skip-search] "
                   "[--skip-several]\n");
      return 2;
    }
  }
  if (o.blocks < 1 || o.blocks > 0x55000 / 256) o.blocks = 0x55000 / 256;
  if (o.work.empty()) {
    std::string pattern = (fs::temp_directory_path() / "lumo-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    o.work = pattern;
  }
  fs::create_directories(o.work);
  std::error_code ec;
  self_path = fs::canonical("/proc/self/exe", ec).string();
  if (self_path.empty()) self_path = argv[0];
  // The CLI reads no settings of the user's.
  ::setenv("HOME", o.work.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (o.work / "config").c_str(), 1);

  std::fprintf(stderr, "work folder %s\n", o.work.c_str());
  const std::string firmware = MakeFirmware(o.work / "full.hex", o.blocks);
  const std::string decode_file = MakeDecodeFile(o.work / "decode-32767.hex", 32767);

  if (o.decode) DecodeFigures(o, decode_file);

  if (o.unpaced) {
    std::fprintf(stderr, "unpaced CLI run...\n");
    TurnaroundFigure("CLI", CliUpdate(o, firmware, 0, 115200, "unpaced-cli"), 100);
  }
  if (o.unpaced && o.window) {
    std::fprintf(stderr, "unpaced window run...\n");
    TurnaroundFigure("window", WindowUpdate(o, firmware, "unpaced-window"), 300);
  }

  if (o.search) {
    // A few blocks: only the search differs between the runs.
    const std::string small = MakeFirmware(o.work / "small.hex", 8);
    UpdateResult direct = CliUpdate(o, small, 0, 115200, "search-direct");
    if (direct.ok) {
      Detail("search: the same update with the port given took %.3f s", direct.cli.wall_s);
      SearchFigure(o, small, "2 silent ports", {"--silent-from-exchange", "1"}, 2,
                   direct.cli.wall_s);
      // Each silent port's cost beside the bootloader's waits: the probe.
      SearchFigure(o, small, "8 silent ports", {"--silent-from-exchange", "1"}, 8,
                   direct.cli.wall_s, true);
      // A device that keeps sending lines and never a reply (a GPS, say).
      SearchFigure(o, small, "1 talkative port", {"--chatter", "200"}, 1, direct.cli.wall_s);
    } else {
      rows.push_back({"search: update with the port given", 0, "%.3f", "", false, "run failed"});
    }
  }

  if (!o.paced) ReadFigures(o, firmware, false);
  if (o.paced) {
    long max_rss_kb = 0;
    double cpu_share = 0;
    PacedFigures(o, firmware, 115200, 1.01, 1.02, &max_rss_kb, &cpu_share);
    ReadFigures(o, firmware, true);
    PacedFigures(o, firmware, 921600, 1.05, 1.10, &max_rss_kb, nullptr);
    rows.push_back({"CLI cpu (user+system) / wall, paced 115200", cpu_share * 100, "%.2f %%",
                    "< 2 %", cpu_share < 0.02, ""});
    rows.push_back({"CLI peak resident size, full update", max_rss_kb / 1024.0, "%.2f MiB",
                    "< 16 MiB", max_rss_kb < 16 * 1024, ""});
  }
  if (o.several) {
    // A quarter of the memory at most: long enough that the start of each
    // run is small beside it, short enough to run twice.
    const int blocks = std::min(o.blocks, 0x55000 / 256 / 4);
    SeveralFigures(o, MakeFirmware(o.work / "several.hex", blocks), blocks);
  }
  Detail("program memory: %d blocks of 256 bytes, plus one 4 KiB resource block", o.blocks);
  PrintTable();
  bool all = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.pass; });
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
