// The operator's choices made into a run's request: the saved port and speed,
// or the ones given on top of them; the search over the candidate ports read
// at that moment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/port_choices.h"
#include "session/run_session.h"
#include "support/memory_settings.h"

namespace lumo {
namespace {

using testing::MemorySettings;

class NoFile : public OutputFile {
 public:
  const std::string& Path() const override { return path_; }
  std::string Store(std::string_view) override { return {}; }

 private:
  std::string path_ = "copy.hex";
};

TEST(MakeRequestTest, TheChoicesOrWhatWasGivenOnTopOfThem) {
  const struct {
    const char* saved_port;
    const char* saved_speed;
    std::optional<std::string> port;
    std::optional<int> speed;
    std::optional<std::string> target;  // none: the search
    std::optional<int> request_speed;
  } cases[] = {
      {"COM3", "57600", std::nullopt, std::nullopt, "COM3", 57600},
      {"Autosearch", "9600", std::nullopt, std::nullopt, std::nullopt, 9600},
      {"COM3", "57600", "COM4", 19200, "COM4", 19200},
      {"COM3", "57600", "Autosearch", std::nullopt, std::nullopt, 57600},
      {"COM3", "fast", std::nullopt, std::nullopt, "COM3", std::nullopt},
      {"COM3", "fast", std::nullopt, 38400, "COM3", 38400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.saved_port) + " " + c.saved_speed);
    MemorySettings settings;
    settings.values["Application/ComPort"] = c.saved_port;
    settings.values["Application/BaudRate"] = c.saved_speed;
    std::vector<std::string> candidates = {"COM3", "COM4"};
    PortChoices choices(settings, [&candidates] { return CandidateList{candidates, 7}; });
    choices.Load();
    // A port that appears after the choices were read is searched.
    candidates.push_back("COM5");

    const RunRequest request = MakeRequest(choices, {.port = c.port, .speed = c.speed});
    if (c.target) {
      EXPECT_EQ(std::get<std::string>(request.target), *c.target);
    } else {
      const auto& search = std::get<SearchPorts>(request.target);
      EXPECT_EQ(search.ports, (std::vector<std::string>{"COM3", "COM4", "COM5"}));
      EXPECT_EQ(search.offered, 7u);
    }
    EXPECT_EQ(request.speed, c.request_speed);
    EXPECT_EQ(settings.writes, 0);
  }
}

// A forced update and a backup belong to an update; the copy of a read is
// the run's own file, not a backup.
TEST(MakeRequestTest, FullUpdateAndBackupOnlyForAnUpdate) {
  MemorySettings settings;
  PortChoices choices(settings, std::vector<std::string>{});
  choices.Load();
  NoFile copy;
  for (RunOrder::Mode mode :
       {RunOrder::Mode::kUpdate, RunOrder::Mode::kVerify, RunOrder::Mode::kRead}) {
    const RunRequest request =
        MakeRequest(choices, {.mode = mode, .copy = &copy, .full_update = true});
    const bool update = mode == RunOrder::Mode::kUpdate;
    EXPECT_EQ(request.full_update, update);
    EXPECT_EQ(request.backup, update ? &copy : nullptr);
  }
}

TEST(MakeRequestTest, EverySpeedOfTheMenuCanRun) {
  MemorySettings settings;
  PortChoices choices(settings, std::vector<std::string>{});
  choices.Load();
  ASSERT_FALSE(choices.SpeedMenu().empty());
  for (std::size_t item = 0; item < choices.SpeedMenu().size(); ++item) {
    std::string error;
    ASSERT_TRUE(choices.ChooseSpeed(item, &error)) << error;
    EXPECT_EQ(Refusal(MakeRequest(choices, {})), RequestRefusal::kNone) << choices.BaudRate();
  }
}

}  // namespace
}  // namespace lumo
