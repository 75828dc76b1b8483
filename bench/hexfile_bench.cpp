// Firmware file check and decoding on files of realistic size, next to two
// independent Intel HEX readers (srec_cat, objcopy) run on the same file, so
// their times can be set side by side. The tools' times include starting
// their process; SpawnOnly measures that start alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "firmware/hexfile.h"

extern char** environ;

namespace {

// A file of `lines` lines: 16-byte data records from address 0 up, an
// extended linear address record at each 64 KiB, the end-of-file record last.
std::string MakeFile(const std::string& name, int lines) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  const std::filesystem::path path = dir / name;
  if (std::filesystem::exists(path)) return path.string();

  std::string text;
  char buf[64];
  std::uint32_t address = 0, seed = 12345;
  int upper = -1;
  for (int line = 0; line < lines - 1; ++line) {
    if (static_cast<int>(address >> 16) != upper) {
      upper = static_cast<int>(address >> 16);
      const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
      std::snprintf(buf, sizeof buf, ":02000004%04X%02X\r\n", upper, (0x100 - sum % 256) % 256);
      text += buf;
      continue;
    }
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::snprintf(buf, sizeof buf, ":10%04X00", address & 0xFFFF);
    text += buf;
    for (int k = 0; k < 16; ++k) {
      seed = seed * 1103515245 + 12345;
      const unsigned b = (seed >> 16) & 0xFF;
      sum += b;
      std::snprintf(buf, sizeof buf, "%02X", b);
      text += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - sum % 256) % 256);
    text += buf;
    address += 16;
  }
  text += ":00000001FF\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

const std::string& CheckFile() {
  static const std::string path = MakeFile("check-30000.hex", 30000);
  return path;
}

const std::string& DecodeFile() {
  static const std::string path = MakeFile("decode-32767.hex", 32767);
  return path;
}

void BM_CheckHexFile(benchmark::State& state) {
  const std::string& path = CheckFile();
  for (auto _ : state) benchmark::DoNotOptimize(lumo::CheckHexFile(path));
  state.counters["lines"] = 30000;
}
BENCHMARK(BM_CheckHexFile)->Unit(benchmark::kMillisecond);

void BM_DecodeHexFile(benchmark::State& state) {
  const std::string& path = DecodeFile();
  lumo::FirmwareImage image;
  for (auto _ : state) {
    lumo::DecodeHexFile(path, image, [] {});
    benchmark::DoNotOptimize(image.program.data());
  }
  state.counters["lines"] = 32767;
  state.counters["rows"] = static_cast<double>(image.program.size() * 16 + image.resources.size());
}
BENCHMARK(BM_DecodeHexFile)->Unit(benchmark::kMillisecond);

void BM_CheckAndDecode(benchmark::State& state) {
  const std::string& path = DecodeFile();
  lumo::FirmwareImage image;
  for (auto _ : state) {
    if (lumo::CheckHexFile(path) != lumo::HexCheck::kValid) state.SkipWithError("file rejected");
    lumo::DecodeHexFile(path, image);
  }
}
BENCHMARK(BM_CheckAndDecode)->Unit(benchmark::kMillisecond);

// Runs a program to its end with its output thrown away; false if it failed.
bool RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time is what the benchmark reports for a tool; "child_cpu_ms" is the
// processor time the tool itself used per run, the figure to set beside the
// CPU column of the decoder on a busy machine.
void RunTool(benchmark::State& state, const std::vector<std::string>& args) {
  if (!RunQuietly(args)) {
    state.SkipWithError((args[0] + " is missing or failed").c_str());
    return;
  }
  const double cpu_before = ChildCpuSeconds();
  for (auto _ : state) RunQuietly(args);
  state.counters["child_cpu_ms"] =
      (ChildCpuSeconds() - cpu_before) * 1000 / static_cast<double>(state.iterations());
}

void BM_SpawnOnly(benchmark::State& state) { RunTool(state, {"true"}); }
BENCHMARK(BM_SpawnOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCat(benchmark::State& state) {
  RunTool(state, {"srec_cat", DecodeFile(), "-intel", "-o", "/dev/null", "-intel"});
}
BENCHMARK(BM_SrecCat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Objcopy(benchmark::State& state) {
  // Into a scratch file rather than /dev/null: objcopy may replace its
  // output file by renaming.
  const std::string out = DecodeFile() + ".bin";
  RunTool(state, {"objcopy", "-I", "ihex", "-O", "binary", DecodeFile(), out});
}
BENCHMARK(BM_Objcopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
