/*
 * Connects each control's signal to its handler through On, which wraps the call in HandleEvent so
 * that a component error is reported instead of escaping into the Qt event loop. The window is
 * each connection's context object, so the connections end with it. Navigation, Cancel and scanner
 * selection also run under the busy pointer; the scan commands and the component's progress events
 * do not.
 */
#include "wizard/event_wiring.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <type_traits>

#include "review/review_controls.h"
#include "scanning/scan_progress.h"
#include "scanning/scan_run.h"
#include "wizard/event_guard.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

// Handlers that take the event's argument get it; the others are called without.
template <class Sender, class Signal, class Handler>
void On(Sender* sender, Signal signal, frmVellumor& window, Handler handler) {
  QObject::connect(sender, signal, &window, [handler](auto... arguments) {
    HandleEvent([&] {
      // The signal's arguments are passed only when the handler accepts them, so a handler that
      // takes no arguments can still be wired to clicked(bool).
      if constexpr (std::is_invocable_v<Handler, decltype(arguments)...>)
        handler(arguments...);
      else
        handler();
    });
  });
}

template <class Command>
auto UnderBusyPointer(Command command) {
  // The command is copied into the lambda by value, so a plain function name such as GoNext is
  // held as a function pointer.
  return [command] { WithBusyPointer(command); };
}

}  // namespace

void ConnectEvents(frmVellumor& w) {
  On(w.btnNext, &QPushButton::clicked, w, UnderBusyPointer(GoNext));
  On(w.btnBack, &QPushButton::clicked, w, UnderBusyPointer(GoBack));
  On(w.btnCancel, &QPushButton::clicked, w, UnderBusyPointer([] { Wizard().close(); }));
  On(w.btnSelect, &QPushButton::clicked, w, UnderBusyPointer(SelectScanner));
  On(w.btnScan, &QPushButton::clicked, w, OnScanClick);
  On(w.btnRescan, &QPushButton::clicked, w, RescanPage);
  On(w.btnDelete, &QPushButton::clicked, w, OnDeleteClick);
  On(w.btnClear, &QPushButton::clicked, w, OnDeleteAllClick);
  On(w.vscPage, &QScrollBar::valueChanged, w, OnPageScrollChange);
  On(w.txtPage, &FocusTextBox::LostFocus, w, OnPageBoxLostFocus);
  On(w.imgThumb, &ThumbComponent::ThumbClick, w, OnThumbClick);
  On(w.imgScan, &ScanComponent::ScanStarted, w, OnScanStarted);
  On(w.imgScan, &ScanComponent::PageDone, w, OnPageDone);
  On(w.imgScan, &ScanComponent::ScanDone, w, OnScanDone);
  On(w.Timer, &QTimer::timeout, w, OnTimer);
}

}  // namespace tamberlo
