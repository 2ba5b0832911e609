#pragma once

// The SANE library behind small owning types. Everything here runs on the component's device
// thread only; a failing call raises ComponentError with a number from sane_errors.h.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/sane/bitonal_builder.h"

namespace tamberlo {

struct DeviceInfo {
  QString name;
  QString vendor;
  QString model;
};

// One device option as the setup dialog shows it. Arrays show and set their first element.
struct DeviceOption {
  enum class Type { Bool, Int, Fixed, String };
  enum class Constraint { None, Range, WordList, StringList };

  QByteArray name;
  QString title;
  QString description;
  QString group;
  QString unit;
  Type type = Type::Int;
  Constraint constraint = Constraint::None;
  bool active = true;
  bool settable = true;
  double minimum = 0;
  double maximum = 0;
  double step = 0;
  QList<double> words;
  QStringList strings;
  double number = 0;  // current value of Bool, Int and Fixed options
  QString text;       // current value of String options
};

// sane_init on construction, sane_exit on destruction: one per component.
class SaneLibrary {
 public:
  SaneLibrary();
  ~SaneLibrary();
  SaneLibrary(const SaneLibrary&) = delete;
  SaneLibrary& operator=(const SaneLibrary&) = delete;

  std::vector<DeviceInfo> Devices();
};

struct SaneHandleCloser {
  void operator()(void* handle) const;
};
using SaneHandle = std::unique_ptr<void, SaneHandleCloser>;

// An open device (sane_open ... sane_close).
class SaneDevice {
 public:
  explicit SaneDevice(const QString& name);

  std::vector<DeviceOption> Options();
  // Sets an option from its text form ("Gray", "200", "true"); ignores an unknown name when
  // `mustExist` is false.
  void SetOption(const QByteArray& name, const QString& value, bool mustExist = true);
  // The value of a Bool, Int or Fixed option, or `fallback` when the device has none active.
  double Number(const QByteArray& name, double fallback);
  QString Text(const QByteArray& name);

  // Scans one page, all its frames, into `builder`; false when the device has no document.
  bool ReadPage(BitonalBuilder& builder);
  // Ends the batch that ReadPage started.
  void Cancel();

 private:
  int IndexOf(const QByteArray& name);
  bool readerRace_;  // the backend's reader needs a moment before the end of a frame
  SaneHandle handle_;
  bool frameOpen_ = false;  // started, and its end not yet read
};

}  // namespace tamberlo
