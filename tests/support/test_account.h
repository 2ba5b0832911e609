#pragma once

#include <unistd.h>

#include <string>
#include <utility>

#include <QProcess>
#include <QString>

namespace tamberlo::testing {

// An ordinary local account made for one test and removed after it. The name is made unique
// to the test process, since ctest runs several test processes at once.
class TestAccount {
 public:
  explicit TestAccount(const std::string& prefix)
      : name_(prefix + std::to_string(getpid() % 100000)) {
    QProcess::execute("useradd", {"--no-create-home", "--shell", "/usr/sbin/nologin",
                                  QString::fromStdString(name_)});
  }
  ~TestAccount() { QProcess::execute("userdel", {QString::fromStdString(name_)}); }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace tamberlo::testing
