// Writes the benchmark document: make_text_document <path> [pages, default 500].

#include <QGuiApplication>
#include <cstdio>

#include "text_document.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path> [pages]\n", argv[0]);
    return 2;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 500;
  tamberlo::bench::WriteTextDocument(QString::fromLocal8Bit(argv[1]), pages);
  return 0;
}
