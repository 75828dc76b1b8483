// One test per case of the fault matrix (fault_matrix.h), so that CTest runs
// them side by side; and the table itself, printed on request:
//   reliability_tests --gtest_also_run_disabled_tests --gtest_filter='FaultMatrixTable.*'
#include "reliability/fault_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "support/temp_folder.h"

namespace lumo::testing {
namespace {}  // namespace

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

namespace {

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {};

std::string Log(const MatrixOutcome& outcome) {
  std::string text;
  for (const std::string& line : outcome.log) text += "  | " + line + "\n";
  return text;
}

TEST_P(FaultMatrix, EndsSafely) {
  const MatrixCase& c = GetParam();
  TempFolder folder;
  MatrixOutcome outcome = RunMatrixCase(c, folder.Path());
  std::printf("[ outcome  ] %s: %s (%.1f s)\n", c.name.c_str(), CellText(c, outcome).c_str(),
              outcome.seconds);

  EXPECT_EQ(outcome.missing_line, "") << Log(outcome);
  EXPECT_EQ(outcome.completed, c.expect_complete) << Log(outcome);
  EXPECT_EQ(outcome.run_said_complete, outcome.completed);
  // The closing line is a promise that the instrument holds everything.
  if (outcome.completed) {
    EXPECT_TRUE(outcome.memory_matches) << Log(outcome);
  }
  EXPECT_TRUE(outcome.port_closed);
  EXPECT_TRUE(outcome.cleaned_up) << Log(outcome);
  EXPECT_EQ(outcome.state_line_last, !outcome.run_said_complete) << Log(outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) { return info.param.name; });

// Runs every case (a few at a time) and prints the table as Markdown.
TEST(FaultMatrixTable, DISABLED_Print) {
  const auto& cases = MatrixCases();
  std::vector<MatrixOutcome> outcomes(cases.size());
  std::mutex mutex;
  std::size_t next = 0;
  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == cases.size()) return;
        i = next++;
      }
      TempFolder folder;
      outcomes[i] = RunMatrixCase(cases[i], folder.Path());
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  std::map<std::pair<std::string, Fault>, std::string> cells;
  int unsafe = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MatrixOutcome& o = outcomes[i];
    bool as_expected = o.missing_line.empty() && o.completed == cases[i].expect_complete &&
                       o.run_said_complete == o.completed && (!o.completed || o.memory_matches) &&
                       o.port_closed && o.cleaned_up;
    if (!as_expected) ++unsafe;
    std::string text = CellText(cases[i], o) + (as_expected ? "" : " (UNEXPECTED)");
    if (cases[i].rows.size() > 1) text += " †";
    for (const std::string& row : cases[i].rows) cells[{row, cases[i].fault}] = text;
  }

  std::printf("\n| exchange |");
  for (Fault f : MatrixFaults()) std::printf(" %s |", FaultName(f));
  std::printf("\n|---|");
  for (std::size_t i = 0; i < MatrixFaults().size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const std::string& row : MatrixRows()) {
    std::printf("| %s |", row.c_str());
    for (Fault f : MatrixFaults()) {
      auto found = cells.find({row, f});
      std::printf(" %s |", found == cells.end() ? "n/a" : found->second.c_str());
    }
    std::printf("\n");
  }
  std::printf("\n%zu cases, %d not as expected\n", cases.size(), unsafe);
  EXPECT_EQ(unsafe, 0);
}

}  // namespace
}  // namespace lumo::testing
