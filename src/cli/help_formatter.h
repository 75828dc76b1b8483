// The help's option lines name each option and the kind of its argument
// only ("--port PORT"), without CLI11's lists of the options it excludes or
// needs, which the descriptions already tell. A line of its own that ends in
// a colon ("Exit status:") heads a section of the manual page. The help is also the manual
// page and the source of the shell completion, which reads an option's
// argument from these lines.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumo::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  // "-h, --help", as manual pages write it.
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    std::string names;
    for (char c : CLI::Formatter::make_option_name(option, is_positional)) {
      names += c;
      if (c == ',') names += ' ';
    }
    return names;
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->nonpositional() || option->get_type_size() == 0) return {};
    return " " + option->get_type_name();
  }
};

// Parses the command line; the exit status when the program ends here: 0
// after --help or --version, `usage_status` after a usage error (its message
// on stderr, and to `usage_told` when given), nothing when the program goes
// on.
inline std::optional<int> ParseOrExit(
    CLI::App& app, int argc, char** argv, int usage_status,
    const std::function<void(const std::string&)>& usage_told = {}) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    if (usage_told) usage_told(e.what());
    return usage_status;
  }
  return std::nullopt;
}

inline void UseHelpFormatter(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

}  // namespace lumo::cli
