/*
 * Turns a progress's counts into a percentage, and that into its text.
 */
#include "common/operator_display.h"

#include <cmath>

namespace lumo {

std::optional<int> Percentage(const Progress& progress) {
  if (progress.total <= 0) return std::nullopt;
  // Handled apart, since total - 1 would divide by zero below.
  if (progress.total == 1) return 100;
  // done counts from one: 3 of 5 is index 2, times step 25 gives 50.
  const std::int64_t index = progress.done > 0 ? progress.done - 1 : 0;
  const double step = 100.0 / static_cast<double>(progress.total - 1);
  return static_cast<int>(std::trunc(static_cast<double>(index) * step));
}

std::string PercentageText(const Progress& progress) {
  const std::optional<int> percentage = Percentage(progress);
  return percentage ? std::to_string(*percentage) + " %" : std::string();
}

}  // namespace lumo
