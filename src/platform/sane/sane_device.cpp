/*
 * Wraps SANE's C calls in owning types: SaneLibrary pairs init with exit, SaneDevice owns a handle
 * that SaneHandleCloser closes, and Check turns every status other than good into a
 * ComponentError. Options() walks the descriptors into DeviceOption records, and SetOption turns
 * text back into option words. ReadPage starts each frame, reads it in chunks and passes it to a
 * BitonalBuilder until the last frame; Cancel ends the batch. readerRace_ and frameOpen_ decide
 * when the test backend's waits apply.
 */
#include "platform/sane/sane_device.h"

#include <sane/sane.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/component_error.h"
#include "platform/sane/sane_errors.h"

namespace tamberlo {
namespace {

// SANE's test backend stops its reader thread with an asynchronous cancel: in the read that
// delivers a frame's last bytes, and in sane_cancel. If it lands while the reader frees its
// buffers, the C library's allocator stays locked and the process hangs later. The reader ends
// moments after its last write, so give it that moment: briefly before the read that may end a
// frame, longer before cancelling an unfinished one. Only that backend's devices wait: the hang
// was seen with it alone, and a test device reached through saned cancels in saned, not here.
constexpr std::chrono::milliseconds kReaderEndsFrame{2};
constexpr std::chrono::milliseconds kReaderStops{100};

// The frontend sees a device under its backend's name: "test:0" is the test backend's first.
bool CancelsItsReader(const QString& device) { return device.startsWith(QLatin1String("test:")); }

// Every SANE call that can fail goes through here, so the caller gets the matching sane_errors
// number.
void Check(SANE_Status status) {
  if (status != SANE_STATUS_GOOD) throw ComponentError(sane_errors::ForStatus(status));
}

// SANE_UNIT_NONE, and any value not listed, gives an empty string.
QString Unit(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL: return QStringLiteral("px");
    case SANE_UNIT_BIT: return QStringLiteral("bit");
    case SANE_UNIT_MM: return QStringLiteral("mm");
    case SANE_UNIT_DPI: return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND: return QStringLiteral("µs");
    case SANE_UNIT_NONE: break;
  }
  return {};
}

// Fixed words are SANE's 16.16 fixed point, so SANE_UNFIX turns 65536 into 1.0; Int and Bool words
// are taken as they are.
double FromWord(SANE_Value_Type type, SANE_Word word) {
  return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

FrameKind KindOf(SANE_Frame frame) {
  switch (frame) {
    case SANE_FRAME_GRAY: return FrameKind::Gray;
    case SANE_FRAME_RGB: return FrameKind::Rgb;
    case SANE_FRAME_RED: return FrameKind::Red;
    case SANE_FRAME_GREEN: return FrameKind::Green;
    case SANE_FRAME_BLUE: return FrameKind::Blue;
  }
  throw ComponentError(sane_errors::kDeviceFailure);  // compressed or other special frames
}

}  // namespace

// Both arguments are null: no version code is asked for and no authorization callback is
// registered.
SaneLibrary::SaneLibrary() { Check(sane_init(nullptr, nullptr)); }

SaneLibrary::~SaneLibrary() { sane_exit(); }

std::vector<DeviceInfo> SaneLibrary::Devices() {
  const SANE_Device** list = nullptr;
  // SANE_FALSE asks for network devices as well as local ones.
  Check(sane_get_devices(&list, SANE_FALSE));
  std::vector<DeviceInfo> devices;
  // The list ends at a null entry, and a null list gives an empty result; each entry is copied
  // into QStrings before any later SANE call.
  for (; list && *list; ++list)
    devices.push_back({QString::fromUtf8((*list)->name), QString::fromUtf8((*list)->vendor),
                       QString::fromUtf8((*list)->model)});
  return devices;
}

void SaneHandleCloser::operator()(void* handle) const { sane_close(handle); }

SaneDevice::SaneDevice(const QString& name) : readerRace_(CancelsItsReader(name)) {
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
  // A name the backends do not know comes back as an invalid argument.
  if (status == SANE_STATUS_INVAL) throw ComponentError(sane_errors::kNoDevice);
  Check(status);
  // The handle is owned only after a good status, so a failed open never reaches sane_close.
  handle_.reset(handle);
}

std::vector<DeviceOption> SaneDevice::Options() {
  std::vector<DeviceOption> options;
  QString group;
  // Descriptor 0 holds SANE's option count, so the walk starts at 1 and stops at the first null
  // descriptor; a group entry only sets the title carried by the options after it.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_.get(), i);
    if (!d) break;
    if (d->type == SANE_TYPE_GROUP) {
      group = QString::fromUtf8(d->title);
      continue;
    }
    if (d->type == SANE_TYPE_BUTTON || !d->name || !*d->name) continue;
    DeviceOption o;
    o.name = d->name;
    o.title = QString::fromUtf8(d->title);
    o.description = QString::fromUtf8(d->desc);
    o.group = group;
    o.unit = Unit(d->unit);
    // Any type other than Bool, Int and Fixed is recorded as String.
    o.type = d->type == SANE_TYPE_BOOL    ? DeviceOption::Type::Bool
             : d->type == SANE_TYPE_INT   ? DeviceOption::Type::Int
             : d->type == SANE_TYPE_FIXED ? DeviceOption::Type::Fixed
                                          : DeviceOption::Type::String;
    o.active = SANE_OPTION_IS_ACTIVE(d->cap);
    o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
    switch (d->constraint_type) {
      case SANE_CONSTRAINT_RANGE:
        o.constraint = DeviceOption::Constraint::Range;
        o.minimum = FromWord(d->type, d->constraint.range->min);
        o.maximum = FromWord(d->type, d->constraint.range->max);
        o.step = FromWord(d->type, d->constraint.range->quant);
        break;
      case SANE_CONSTRAINT_WORD_LIST:
        o.constraint = DeviceOption::Constraint::WordList;
        // word_list[0] holds the count, so the list {3, 100, 200, 300} yields three words.
        for (SANE_Int w = 1; w <= d->constraint.word_list[0]; ++w)
          o.words.append(FromWord(d->type, d->constraint.word_list[w]));
        break;
      case SANE_CONSTRAINT_STRING_LIST:
        o.constraint = DeviceOption::Constraint::StringList;
        // The string list ends at a null pointer.
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
          o.strings.append(QString::fromUtf8(*s));
        break;
      case SANE_CONSTRAINT_NONE: break;
    }
    // Inactive options and options of size 0 keep number 0 and empty text.
    if (o.active && d->size > 0) {
      // Rounds the byte size up to whole words and adds one zeroed spare word as a terminator: 10
      // bytes with 4-byte words gives (10+3)/4+1 = 4 words.
      std::vector<SANE_Word> value(
          (static_cast<std::size_t>(d->size) + sizeof(SANE_Word) - 1) / sizeof(SANE_Word) + 1, 0);
      // A failed read keeps the default value instead of failing the whole list; for arrays only
      // value[0] is kept.
      if (sane_control_option(handle_.get(), i, SANE_ACTION_GET_VALUE, value.data(), nullptr) ==
          SANE_STATUS_GOOD) {
        if (d->type == SANE_TYPE_STRING)
          o.text = QString::fromUtf8(reinterpret_cast<const char*>(value.data()));
        else
          o.number = FromWord(d->type, value[0]);
      }
    }
    options.push_back(std::move(o));
  }
  return options;
}

// Returns the descriptor index of the first option with this name that is not a group, or -1 once
// the descriptors run out.
int SaneDevice::IndexOf(const QByteArray& name) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_.get(), i);
    if (!d) return -1;
    if (d->name && name == d->name && d->type != SANE_TYPE_GROUP) return i;
  }
}

void SaneDevice::SetOption(const QByteArray& name, const QString& value, bool mustExist) {
  const int index = IndexOf(name);
  if (index < 0) {
    if (mustExist) throw ComponentError(errnum::kInvalidPropertyValue);
    return;
  }
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_.get(), index);
  // Holds the option's word count, at least one, so every element of an array option gets the same
  // value.
  std::vector<SANE_Word> words(
      std::max<std::size_t>(1, static_cast<std::size_t>(d->size) / sizeof(SANE_Word)));
  QByteArray text;
  void* data = words.data();
  if (d->type == SANE_TYPE_STRING) {
    text = value.toUtf8();
    // Zero-padded to the option's size, and kept one byte longer than the text when the text is
    // longer.
    text.resize(std::max<qsizetype>(d->size, text.size() + 1), '\0');
    data = text.data();
  } else if (d->type == SANE_TYPE_BOOL) {
    const QString v = value.toLower();
    // Only "true", "yes" and "1", in any case, count as true; any other text sets false.
    words.assign(words.size(), (v == "true" || v == "yes" || v == "1") ? SANE_TRUE : SANE_FALSE);
  } else {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) throw ComponentError(errnum::kInvalidPropertyValue);
    const SANE_Word word =
        d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : static_cast<SANE_Word>(std::lround(number));
    words.assign(words.size(), word);
  }
  // A refused value raises its mapped error; the info flags are not requested.
  Check(sane_control_option(handle_.get(), index, SANE_ACTION_SET_VALUE, data, nullptr));
}

// Each call walks every descriptor again through Options(); an inactive option, or a String
// option, with this name gives the fallback.
double SaneDevice::Number(const QByteArray& name, double fallback) {
  for (const DeviceOption& o : Options())
    if (o.name == name && o.active && o.type != DeviceOption::Type::String) return o.number;
  return fallback;
}

// An option that is absent or inactive gives an empty string, and so does any non-string option.
QString SaneDevice::Text(const QByteArray& name) {
  for (const DeviceOption& o : Options())
    if (o.name == name && o.active) return o.text;
  return {};
}

bool SaneDevice::ReadPage(BitonalBuilder& builder) {
  constexpr std::size_t kChunk = 64 * 1024;
  // Each pass handles one frame: a device that sends separate red, green and blue frames goes
  // round three times, until last_frame.
  for (;;) {
    SANE_Status status = sane_start(handle_.get());
    // An empty feeder at the start of a frame is reported as false, not raised.
    if (status == SANE_STATUS_NO_DOCS) return false;
    Check(status);
    frameOpen_ = true;
    SANE_Parameters p;
    Check(sane_get_parameters(handle_.get(), &p));
    const FrameLayout layout{KindOf(p.format), p.depth, p.pixels_per_line, p.bytes_per_line};
    // The height may be unknown (-1) until the end of the frame.
    const std::size_t expected =
        p.lines > 0 && p.bytes_per_line > 0
            ? static_cast<std::size_t>(p.lines) * static_cast<std::size_t>(p.bytes_per_line)
            : 0;
    std::vector<std::uint8_t> data;
    // Reserves nothing when the height is unknown; the buffer then grows one chunk at a time.
    data.reserve(expected);
    std::size_t used = 0;
    // Devices other than the test backend's start with the wait already counted as done.
    bool lastReadAwaited = !readerRace_;
    for (;;) {
      // Always leaves a full chunk free past used, so the read below stays inside the buffer.
      if (data.size() < used + kChunk) data.resize(used + kChunk);
      // With 300 lines of 1000 bytes, expected is 300000, and the wait comes once used reaches
      // 234464, the point where at most one chunk remains; min stops the subtraction from wrapping
      // if more arrives than announced.
      if (!lastReadAwaited && expected && expected - std::min(used, expected) <= kChunk) {
        std::this_thread::sleep_for(kReaderEndsFrame);
        lastReadAwaited = true;
      }
      SANE_Int length = 0;
      // length gives the bytes actually read, which may be fewer than a chunk.
      status = sane_read(handle_.get(), data.data() + used, static_cast<SANE_Int>(kChunk), &length);
      if (status == SANE_STATUS_EOF) break;
      // Running out of documents mid-frame returns false without passing the partial frame to the
      // builder.
      if (status == SANE_STATUS_NO_DOCS) return false;
      Check(status);
      used += static_cast<std::size_t>(length);
    }
    // The frame's end has been read, so Cancel skips the long wait.
    frameOpen_ = false;
    // Only the used bytes are passed on; the free space at the end is ignored.
    builder.AddFrame(layout, data.data(), used);
    if (p.last_frame) return true;
  }
}

void SaneDevice::Cancel() {
  if (readerRace_ && frameOpen_) std::this_thread::sleep_for(kReaderStops);
  sane_cancel(handle_.get());
  // Cleared so that a second Cancel does not wait again.
  frameOpen_ = false;
}

}  // namespace tamberlo
