// The comparison with a file, the read into a file and the backup before an
// update, against the virtual instrument over pseudo-terminals with the
// waits cut short. None of them may send an erase or a write request, and a
// read that fails leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/firmware_file_reader.h"
#include "files/replace_file.h"
#include "firmware/hexfile.h"
#include "serial/system/system_serial_port.h"
#include "support/expected_log.h"
#include "support/hex_fixture.h"
#include "support/sim_update_run_fixture.h"
#include "update/update_run.h"
#include "update/wire_trace.h"

namespace lumo {
namespace {

using testing::OnPort;
using testing::Searching;

using testing::DecodeRows;
using testing::ExpectedStateLine;
using testing::HexText;
using testing::ProgramBytes;
using testing::ReadLines;
using testing::RecordingDisplay;
using testing::RowLines;
using testing::SimProcess;
using testing::TempFolder;
using Lines = std::vector<std::string>;
using testing::kSample;

RowLines FirmwareRows(const std::string& path) {
  RowLines firmware, resources;
  DecodeRows(ReadFirmwareFile(path), firmware, resources);
  return firmware;
}

// The bootloader answers its own jump instruction at device addresses 0..3
// and 256..259 (image bytes 0..7 and 512..519), whatever was written there:
// a copy of the memory cannot hold the firmware's bytes at those places.
RowLines WithoutBootJump(RowLines rows) {
  for (std::string& row : rows) {
    if (row.compare(0, 6, "000000") == 0 || row.compare(0, 6, "000200") == 0) {
      row.replace(7, 8 * 3, std::string(8 * 3, '.'));
    }
  }
  return rows;
}

class MemoryStagesTest : public testing::SimUpdateRunTest {
 protected:
  void StartSim(std::vector<std::string> args) {
    SimUpdateRunTest::StartSim(std::move(args));
    ASSERT_TRUE(sim_->Ok());
    Choose(OnPort(sim_->Path()));
  }

  // The bootloader requests of the sim's transcript with this command code.
  long Requests(const std::string& command) {
    EXPECT_EQ(sim_->Stop(), 0);
    Lines transcript = ReadLines(Transcript());
    return std::count_if(transcript.begin(), transcript.end(), [&](const std::string& line) {
      return line.rfind("bootloader " + command + " ", 0) == 0;
    });
  }
};

TEST_F(MemoryStagesTest, VerifyOfALoadedInstrumentMatchesAndLetsItsFirmwareRun) {
  StartSim({"--load", kSample});
  EXPECT_TRUE(run_->Verify(kSample, request_).completed);

  EXPECT_EQ(LogFrom("Comparing..."),
            (Lines{"Comparing...", "Device memory matches the file: 40 blocks compared.", " ",
                   "Verifying...", "Device programming verified.", " "}));
  EXPECT_FALSE(port_.PortIsOpen());
  EXPECT_EQ(Requests("02"), 0);
  EXPECT_EQ(Requests("03"), 0);
  EXPECT_EQ(Requests("01"), 1 + 40);  // the identity, then every block
  EXPECT_EQ(Requests("08"), 1);
}

// Device address 0x84 lies in the second block (0x80..0xFF); the blocks
// after it are still compared.
TEST_F(MemoryStagesTest, VerifyNamesEachDifferingBlockAndStaysInTheBootloader) {
  StartSim({"--load", kSample, "--mismatch-address", "132"});
  EXPECT_FALSE(run_->Verify(kSample, request_).completed);

  EXPECT_EQ(LogFrom("Comparing..."),
            (Lines{"Comparing...", "Memory differs from the file at address: 000080",
                   "Device memory differs from the file.",
                   "The instrument stays in programming mode so that it can be updated."}));
  EXPECT_EQ(Requests("01"), 1 + 40);
  EXPECT_EQ(Requests("08"), 0);
}

// A short reply leaves part of a block unchecked: no proof that it matches.
TEST_F(MemoryStagesTest, VerifyCountsAShortReadAsADifference) {
  StartSim({"--load", kSample, "--short-read", "4"});
  EXPECT_FALSE(run_->Verify(kSample, request_).completed);
  EXPECT_EQ(std::count_if(display_.log.begin(), display_.log.end(),
                          [](const std::string& line) {
                            return line.rfind("Memory differs from the file at address: ", 0) == 0;
                          }),
            40);
}

// Read a loaded instrument into a file, then update a blank one with it.
TEST_F(MemoryStagesTest, ReadWritesTheLoadedImageAndAnUpdateWritesItBack) {
  StartSim({"--load", kSample});
  const std::string copy = folder_ / "copy.hex";
  ReplacementFile copy_file(copy);
  EXPECT_TRUE(run_->Read(copy_file, request_).completed);
  EXPECT_EQ(LogFrom("Reading..."),
            (Lines{"Reading...", "Device memory read: 40 blocks written to copy.hex", " ",
                   "Verifying...", "Device programming verified.", " "}));
  EXPECT_EQ(display_.percentage, "");
  EXPECT_EQ(Requests("01"), 1 + 1360);  // the identity, then all of the erase range
  EXPECT_EQ(Requests("02") + Requests("03"), 0);
  ASSERT_EQ(CheckHexFile(copy), HexCheck::kValid);
  EXPECT_EQ(WithoutBootJump(FirmwareRows(copy)), WithoutBootJump(FirmwareRows(kSample)));

  StartSim({});
  display_.ClearLog();
  EXPECT_TRUE(run_->Run(copy, request_).completed) << ::testing::PrintToString(display_.log);
  EXPECT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Dump()), FirmwareRows(copy));
}

TEST_F(MemoryStagesTest, BackupHoldsTheOldFirmwareAndTheUpdateWritesTheNew) {
  StartSim({"--load", kSample});
  const std::string backup = folder_ / "old.hex";
  const std::string update = folder_ / "new.hex";
  TempFolder::WriteFile(update, HexText({{0x1000, ProgramBytes(512, 3)}}));
  ReplacementFile backup_file(backup);
  EXPECT_TRUE(run_->Run(update, WithBackup(&backup_file)).completed)
      << ::testing::PrintToString(display_.log);

  Lines log = LogFrom("Reading...");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(
      Lines(log.begin(), log.begin() + 4),
      (Lines{"Reading...", "Device memory read: 40 blocks written to old.hex", " ", "Erasing..."}));
  EXPECT_EQ(WithoutBootJump(FirmwareRows(backup)), WithoutBootJump(FirmwareRows(kSample)));
  EXPECT_EQ(sim_->Stop(), 0);
  EXPECT_EQ(ReadLines(Dump()), FirmwareRows(update));
}

// The instrument goes away halfway through the reply to the tenth exchange
// (the eighth block read): no file is written, and an update that wanted
// the copy first erases nothing.
TEST_F(MemoryStagesTest, FailedReadWritesNoFileAndErasesNothing) {
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "backup" : "read");
    StartSim({"--load", kSample, "--vanish-at", "10"});
    display_.ClearLog();
    const std::string out = folder_ / "out.hex";
    bool done;
    {
      ReplacementFile out_file(out);
      if (backup) {
        done = run_->Run(kSample, WithBackup(&out_file)).completed;
      } else {
        done = run_->Read(out_file, request_).completed;
      }
    }
    EXPECT_FALSE(done);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      EXPECT_EQ(entry.path().filename().string().rfind("out.hex", 0), std::string::npos)
          << entry.path();  // neither the file nor its temporary file
    }
    Lines log = LogFrom("Reading...");
    ASSERT_GE(log.size(), 3u) << ::testing::PrintToString(display_.log);
    EXPECT_EQ(log[1], "Reading memory address: 000380");
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              (Lines{backup ? "Update not started: nothing was erased."
                            : "Device memory not read: no file written.",
                     ExpectedStateLine(StoppedAt::kConnected)}));
    EXPECT_EQ(Requests("02") + Requests("03") + Requests("08"), 0);
    EXPECT_EQ(ReadLines(Dump()), FirmwareRows(kSample));
  }
}

// An update seen through the trace: one line per request and per reply,
// each request answered before the next is sent.
TEST_F(MemoryStagesTest, TraceShowsEveryExchangeOfAnUpdate) {
  StartSim({});
  std::ostringstream trace;
  WireTrace traced(port_, trace);
  UpdateRun run(traced, display_, control_, ReadFirmwareFile, Timing::Shortened(10));
  ASSERT_TRUE(run.Run(kSample, request_).completed) << ::testing::PrintToString(display_.log);
  EXPECT_EQ(sim_->Stop(), 0);

  Lines lines = ReadLines(Transcript());
  const std::size_t requests = lines.size();
  std::istringstream text(trace.str());
  Lines sent, received;
  std::string previous = "<-";
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    long long us = -1;
    std::string direction;
    fields >> us >> direction;
    ASSERT_GE(us, 0) << line;
    if (direction == "->") {
      EXPECT_EQ(previous, "<-") << line;
      sent.push_back(line.substr(line.find(" | ") + 3));
    } else if (direction == "<-") {
      received.push_back(line.substr(line.find(" | ") + 3));
    } else {
      EXPECT_EQ(direction, "--") << line;
      continue;
    }
    previous = direction;
  }
  EXPECT_EQ(sent.size(), requests);
  EXPECT_EQ(received.size(), requests);
  EXPECT_EQ(sent[0], "read 01 count 1 address FF0000");
  EXPECT_EQ(received[0], "reply 01 address FF0000, 4 data bytes");
  EXPECT_EQ(sent[1], "read version");
  EXPECT_EQ(received[1], "reply 00 version 2.11");
  EXPECT_EQ(sent[2], "erase 03 count 170 address 000000");
  EXPECT_EQ(sent[3], "write 02 count 1 address 000000, 256 data bytes");
  EXPECT_EQ(sent[4], "read 01 count 64 address 000000");
  EXPECT_EQ(received[4], "reply 01 address 000000, 256 data bytes");
  EXPECT_NE(std::find(sent.begin(), sent.end(), "verify-OK"), sent.end());
  EXPECT_EQ(sent[requests - 1].rfind("$PVLMRST*", 0), 0u) << sent.back();
}

}  // namespace
}  // namespace lumo
