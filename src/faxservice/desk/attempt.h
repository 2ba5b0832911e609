#pragma once

#include <QString>

#include "common/component_error.h"

namespace tamberlo::fax {

// Runs one step a window asked for; on failure its reason goes to `report`, for the user to
// read, and false comes back.
template <class Step, class Report>
bool Attempt(Step&& step, Report&& report) {
  try {
    step();
    return true;
  } catch (const ComponentError& e) {
    report(QString::fromStdString(e.what()));
    return false;
  }
}

}  // namespace tamberlo::fax
