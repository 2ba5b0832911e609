#pragma once

#include <QString>

namespace tamberlo::testing {

// What the last call of the fax print job received; test programs link this in its place.
struct PrintCall {
  QString tiffPath;
  int firstPage = 0;
  int lastPage = 0;
  QString queueName;
};
extern PrintCall lastPrintCall;

}  // namespace tamberlo::testing
