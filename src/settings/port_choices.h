// The operator's port and speed choices: the ComPort and BaudRate settings,
// the Port menu ("Autosearch" then the candidate ports, in search order) and
// the Speed menu, as a model the window's popup menus mirror.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/candidate_ports.h"
#include "settings/settings_store.h"

namespace lumo {

struct MenuEntry {
  std::string caption;
  bool checked = false;
};

inline constexpr const char* kAutosearch = "Autosearch";
// The Speed menu's choices, in bit/s.
inline constexpr std::array<const char*, 5> kMenuSpeeds = {"9600", "19200", "38400", "57600",
                                                           "115200"};

// Where the choices live in the settings file.
inline constexpr const char* kSettingsSection = "Application";
inline constexpr const char* kPortSettingKey = "ComPort";
inline constexpr const char* kSpeedSettingKey = "BaudRate";

// What the operator is told of an absent chosen port (AbsentPort()).
std::string AbsentPortLine(const std::string& port);

// A speed as the settings file holds it or --baud gives it, read once where
// it enters: decimal digits only, above 0 and within int; else nothing.
// (Speed 0 would hang up the line on a real adapter.)
std::optional<int> ParseSpeed(const std::string& text);

class PortChoices {
 public:
  // Where the candidate ports come from; asked again at every build of the
  // Port menu, so ports that come and go are seen (ListCandidatePorts).
  using CandidateSource = std::function<CandidateList()>;

  PortChoices(SettingsStore& store, CandidateSource candidates);
  // A fixed list of candidates, in search order.
  PortChoices(SettingsStore& store, std::vector<std::string> candidate_ports);

  // Reads both settings and builds both menus; writes nothing.
  void Load();
  // Reads the candidates again and builds the Port menu from them and the
  // ComPort setting; when that port is not among them, "Autosearch" is used
  // and marked, and AbsentPort() names the port.
  void BuildPortMenu();
  // For the menu's opening: reads the candidates again and rebuilds the Port
  // menu, leaving the mark where it was. A port the search found stays the
  // choice; a marked port that has gone gives way to "Autosearch"; an absent
  // port that is back is the choice again.
  void RefreshPortMenu();
  // The chosen port when it is not among the candidates (the search is used
  // meanwhile; the settings keep it), else the empty text. Choosing from the
  // menu ends it.
  const std::string& AbsentPort() const { return absent_port_; }
  // How many candidates the system offered at the last build; more than the
  // menu holds when the list was cut.
  std::size_t OfferedPorts() const { return offered_; }
  // Click handlers. Return false with *error set when the settings file could
  // not be written; the in-memory choice stays. An item past the menu's end
  // chooses nothing.
  bool ChoosePort(std::size_t item, std::string* error);
  bool ChooseSpeed(std::size_t item, std::string* error);

  const std::string& ComPort() const { return com_port_; }
  // The chosen speed as the settings hold it, and as a number (nothing when
  // a hand-edited file holds no number).
  const std::string& BaudRate() const { return baud_rate_; }
  std::optional<int> Speed() const { return speed_; }
  // The port where the search found the instrument: held in memory only,
  // neither saved nor marked.
  void SetFoundPort(const std::string& port) { com_port_ = port; }

  const std::vector<MenuEntry>& PortMenu() const { return port_menu_; }
  const std::vector<MenuEntry>& SpeedMenu() const { return speed_menu_; }
  // Captions of Port menu items 1 to the last, in search order.
  std::vector<std::string> SearchPorts() const;

 private:
  void Rebuild(const std::string& marked);

  SettingsStore& store_;
  CandidateSource source_;
  std::vector<std::string> candidates_;
  std::size_t offered_ = 0;
  std::string com_port_;
  std::string absent_port_;
  std::string baud_rate_;
  std::optional<int> speed_;
  std::vector<MenuEntry> port_menu_;
  std::vector<MenuEntry> speed_menu_;
};

}  // namespace lumo
