/*
 * Reads the stored port and speed, builds a menu for each, and writes a setting back only when a
 * menu item is chosen. Load comes first, since it fills the texts the menus are marked from. Each
 * build of the Port menu passes through Rebuild, where the mark, the port in use and the absent
 * port are settled together and nothing is saved.
 */
#include "settings/port_choices.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/decimal_number.h"

namespace lumo {
namespace {

constexpr const char* kDefaultSpeed = "115200";

}  // namespace

std::optional<int> ParseSpeed(const std::string& text) {
  const std::optional<std::int64_t> speed =
      ParseDecimal(text, std::numeric_limits<int>::max());
  if (!speed || *speed == 0) return std::nullopt;
  return static_cast<int>(*speed);
}

std::string AbsentPortLine(const std::string& port) {
  return "The port " + port + " is not present: the search (" + kAutosearch + ") is used instead.";
}

PortChoices::PortChoices(SettingsStore& store, CandidateSource candidates)
    : store_(store), source_(std::move(candidates)) {}

PortChoices::PortChoices(SettingsStore& store, std::vector<std::string> candidate_ports)
    : store_(store), source_([ports = std::move(candidate_ports)] {
        return CandidateList{ports, ports.size()};
      }) {}

void PortChoices::Load() {
  com_port_ = store_.Read(kSettingsSection, kPortSettingKey);
  if (com_port_.empty()) com_port_ = kAutosearch;
  baud_rate_ = store_.Read(kSettingsSection, kSpeedSettingKey);
  if (baud_rate_.empty()) baud_rate_ = kDefaultSpeed;
  speed_ = ParseSpeed(baud_rate_);

  BuildPortMenu();
  speed_menu_.clear();
  // The match is on text, so a stored 14400 gives a speed but marks no item.
  for (const char* speed : kMenuSpeeds) speed_menu_.push_back({speed, baud_rate_ == speed});
}

void PortChoices::BuildPortMenu() { Rebuild(com_port_); }

void PortChoices::RefreshPortMenu() {
  // An absent port goes ahead of the marked item, which is Autosearch meanwhile; otherwise its
  // return would go unnoticed.
  std::string marked = absent_port_.empty() ? kAutosearch : absent_port_;
  for (const auto& entry : port_menu_) {
    if (entry.checked && absent_port_.empty()) marked = entry.caption;
  }
  Rebuild(marked);
}

// With COM7 stored and only COM3 offered, Autosearch is marked, absent_port_ becomes COM7 and
// com_port_ Autosearch. A refresh that finds COM7 offered again passes it in as marked_port, so it
// is marked, in use and no longer absent.
void PortChoices::Rebuild(const std::string& marked_port) {
  CandidateList list = source_ ? source_() : CandidateList{};
  candidates_ = std::move(list.ports);
  // Keeps the count from falling below the ports held, whatever the source reports.
  offered_ = std::max(list.offered, candidates_.size());
  port_menu_.clear();
  port_menu_.push_back({kAutosearch, false});
  bool marked = false;
  for (const auto& port : candidates_) {
    bool checked = port == marked_port;
    marked = marked || checked;
    port_menu_.push_back({port, checked});
  }
  if (marked) {
    if (marked_port == absent_port_) com_port_ = marked_port;  // back again
    absent_port_.clear();
    return;
  }
  // Anything else (a port no longer offered, a hand-edited text) means search;
  // the file keeps its text until the operator chooses.
  port_menu_.front().checked = true;
  if (marked_port != kAutosearch && (com_port_ == marked_port || marked_port == absent_port_)) {
    absent_port_ = marked_port;
  }
  // Comes after the test above, which needs the old com_port_. A port set by SetFoundPort while
  // Autosearch is marked differs from marked_port and so is kept.
  if (com_port_ == marked_port) com_port_ = kAutosearch;
}

namespace {

// Moves the mark to `item`; returns its caption.
const std::string& Mark(std::vector<MenuEntry>& menu, std::size_t item) {
  // The callers check that `item` is in range. The returned reference points into the menu, so it
  // must be copied before a rebuild.
  for (auto& entry : menu) entry.checked = false;
  menu[item].checked = true;
  return menu[item].caption;
}

}  // namespace

bool PortChoices::ChoosePort(std::size_t item, std::string* error) {
  if (item >= port_menu_.size()) return true;  // no such item: nothing chosen
  absent_port_.clear();
  com_port_ = Mark(port_menu_, item);
  return store_.Write(kSettingsSection, kPortSettingKey, com_port_, error);
}

bool PortChoices::ChooseSpeed(std::size_t item, std::string* error) {
  if (item >= speed_menu_.size()) return true;
  baud_rate_ = Mark(speed_menu_, item);
  speed_ = ParseSpeed(baud_rate_);
  return store_.Write(kSettingsSection, kSpeedSettingKey, baud_rate_, error);
}

std::vector<std::string> PortChoices::SearchPorts() const {
  std::vector<std::string> ports;
  // Item 0 is Autosearch, which is not a port.
  for (std::size_t i = 1; i < port_menu_.size(); ++i) ports.push_back(port_menu_[i].caption);
  return ports;
}

}  // namespace lumo
