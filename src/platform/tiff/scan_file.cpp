#include "platform/tiff/scan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "platform/tiff/g4_codec.h"
#include "platform/tiff/tiff_layout.h"
#include "common/unique_fd.h"
#include "platform/tiff/tiff_page.h"

// How an edit stays whole: new pages are written after the end of the file and made durable
// first; then one 4-byte pointer (the header's or the previous page's) is rewritten to splice them
// into the chain, and made durable. Until that write the old chain is intact; after it the new one
// is. Pages an edit drops become unreachable; their strips are wiped at once, and when dead bytes
// outweigh live ones the next edit writes a compact copy beside the file and renames it over.
// Directories lie side by side in short runs, away from the strips, so counting the pages takes
// a few reads: an edit also writes anew, with the new pages, the directories of the run it
// touches, which still point at the kept pages' strips where they are.

namespace tamberlo::scanfile {
namespace {

// Below this much garbage a compaction is not worth a full copy.
constexpr std::uint64_t kCompactionFloor = 1u << 20;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;  // offsets are 32-bit
// Room a new page takes besides its strip: alignment, its directory and two rationals.
constexpr std::uint64_t kRecordOverhead = 3 + 2 + 12 * 14 + 4 + 16;

[[noreturn]] void Fail(int number, const char* what) { throw ComponentError(number, what); }

std::atomic<std::int64_t> editsEnded{0};

constexpr std::size_t kStateSize = 2;   // where FileState holds the file's size
constexpr std::size_t kStateEdits = 7;  // and the count of edits ended

FileState ToState(const struct stat& status, std::int64_t edits) {
  return FileState{static_cast<std::int64_t>(status.st_dev),
                   static_cast<std::int64_t>(status.st_ino),
                   status.st_size,
                   status.st_mtim.tv_sec,
                   status.st_mtim.tv_nsec,
                   status.st_ctim.tv_sec,
                   status.st_ctim.tv_nsec,
                   edits};
}

// The state of the regular file open at fd; nothing for any other kind of file. The count is
// read first: an edit that ends while the file is looked at shows in the next state.
std::optional<FileState> StateOfOpen(int fd) {
  const std::int64_t edits = editsEnded.load(std::memory_order_acquire);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return ToState(status, edits);
}

std::uint64_t SizeOf(const FileState& state) {
  return static_cast<std::uint64_t>(state[kStateSize]);
}

// Sums over a stretch of pages that an edit asks of the whole document, kept up to date so that
// it need not visit every page.
struct PageTotals {
  std::uint64_t footprint = 0;
  std::size_t nonStandard = 0;
  std::size_t valuesPastEnd = 0;

  PageTotals& operator+=(const PageTotals& other) {
    footprint += other.footprint;
    nonStandard += other.nonStandard;
    valuesPastEnd += other.valuesPastEnd;
    return *this;
  }
  PageTotals& operator-=(const PageTotals& other) {
    footprint -= other.footprint;
    nonStandard -= other.nonStandard;
    valuesPastEnd -= other.valuesPastEnd;
    return *this;
  }
};

PageTotals TotalsOf(const std::vector<PageInfo>& pages, std::size_t begin, std::size_t end) {
  PageTotals totals;
  for (std::size_t i = begin; i < end; ++i) {
    totals.footprint += pages[i].footprint;
    totals.nonStandard += pages[i].standard ? 0 : 1;
    totals.valuesPastEnd += pages[i].valuesPastEnd ? 1 : 0;
  }
  return totals;
}

// What an edit knows of the pages: each one, checked as laid apart, and their sums.
struct CheckedPages {
  std::vector<PageInfo> pages;
  PageTotals totals;
};

// The layout of one document as last read or edited, and the state of the file it describes.
// Reading it again from the file costs a few reads per run of directories and a parse of every
// directory: with thousands of pages, more than the edit itself.
struct Layout {
  FileState state{};
  std::shared_ptr<const std::vector<PageLink>> chain;
  std::optional<CheckedPages> pages;  // once an edit has checked them
};

// The layout of the last document read or edited in this process, for the readers of thumbnails
// on their own thread and the edits. A layout serves only a file in the very state it was taken
// from. Another process changing the file changes its size or times, or its inode when a file is
// renamed over it; a change of the same size within the granularity of the file system's clock
// would go unseen, which is why the scan file is kept private to this process.
class LayoutCache {
 public:
  // The chain of a file in state, when held.
  std::shared_ptr<const std::vector<PageLink>> ChainOf(const FileState& state) {
    const std::lock_guard lock(mutex_);
    return held_ && held_->state == state ? held_->chain : nullptr;
  }

  // Holds the chain read from a file in state, unless what is held is as new or newer.
  void HoldChain(const FileState& state, std::shared_ptr<const std::vector<PageLink>> chain) {
    const std::lock_guard lock(mutex_);
    if (held_ && (held_->state == state || held_->state[kStateEdits] > state[kStateEdits])) return;
    held_ = Layout{state, std::move(chain), std::nullopt};
  }

  // The layout of a file in state that an edit is about to change; nothing is held afterwards.
  std::optional<Layout> Take(const FileState& state) {
    const std::lock_guard lock(mutex_);
    std::optional<Layout> taken = std::exchange(held_, std::nullopt);
    if (taken && taken->state != state) taken.reset();
    return taken;
  }

  // Counts an edit as ended and holds the layout it left, if any, under the count it ends with.
  void EndEdit(std::optional<Layout> left) {
    const std::lock_guard lock(mutex_);
    const std::int64_t edits = editsEnded.fetch_add(1, std::memory_order_acq_rel) + 1;
    held_ = std::move(left);
    if (held_) held_->state[kStateEdits] = edits;
  }

 private:
  std::mutex mutex_;
  std::optional<Layout> held_;
};

LayoutCache& Cache() {
  static LayoutCache cache;
  return cache;
}

// Counts an edit once it has ended, however it ended, so that a state read before its end
// differs from any read after it. The layout the edit left is held from then on; an edit that
// failed, or changed the file in a way not followed here, leaves none.
class EditEnds {
 public:
  EditEnds() = default;
  EditEnds(const EditEnds&) = delete;
  EditEnds& operator=(const EditEnds&) = delete;
  ~EditEnds() { Cache().EndEdit(std::move(left_)); }

  void Leave(std::optional<Layout> layout) { left_ = std::move(layout); }

 private:
  std::optional<Layout> left_;
};

QByteArray NativeName(const QString& path) { return QFile::encodeName(path); }

// The name of the compact copy while it is put in place. The copy is unnamed while it is written,
// so a kill then leaves nothing behind; one killed between naming and renaming leaves this name,
// which the next edit of the document removes.
QByteArray CompactName(const QString& path) {
  return NativeName(QFileInfo(path).absolutePath() + "/." + QFileInfo(path).fileName() +
                    ".compact");
}

FileState RequireState(int fd) {
  const std::optional<FileState> state = StateOfOpen(fd);
  if (!state) Fail(errnum::kPathFileAccess, "not a regular file");
  return *state;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& data, std::uint64_t offset) {
  return WriteAllAt(fd, data.data(), data.size(), offset);
}

// An open scan file with its chain and what is known about each page on it.
struct Document {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::vector<PageLink> chain;
  std::vector<PageInfo> pages;
  PageTotals totals;  // of pages
};

// The chain of the file open at fd in state, as held or else as read now.
std::shared_ptr<const std::vector<PageLink>> ChainOf(int fd, const FileState& state) {
  if (auto held = Cache().ChainOf(state)) return held;
  auto chain = ReadChain(fd, SizeOf(state));
  if (!chain) return nullptr;
  auto shared = std::make_shared<const std::vector<PageLink>>(std::move(*chain));
  Cache().HoldChain(state, shared);
  return shared;
}

Document OpenForEdit(const QString& path, bool create) {
  // What a compaction killed at the wrong moment left; it holds copies of private pages.
  ::unlink(CompactName(path).constData());
  Document doc;
  doc.fd.Reset(
      ::open(NativeName(path).constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  if (!doc.fd.Valid()) {
    Fail(errno == ENOENT ? errnum::kFileNotFound : errnum::kPathFileAccess, "cannot open");
  }
  // The state of the file opened, not of whatever the name leads to by now.
  const FileState state = RequireState(doc.fd.Get());
  doc.size = SizeOf(state);
  std::optional<Layout> held = Cache().Take(state);
  if (held && held->pages) {
    doc.chain = *held->chain;
    doc.pages = std::move(held->pages->pages);
    doc.totals = held->pages->totals;
    return doc;
  }
  if (held) {
    doc.chain = *held->chain;
  } else {
    auto chain = ReadChain(doc.fd.Get(), doc.size);
    if (!chain) Fail(errnum::kOperationFailed, "not a scan file");
    doc.chain = std::move(*chain);
  }
  auto pages = ReadPages(doc.fd.Get(), doc.size, doc.chain);
  if (!pages) Fail(errnum::kOperationFailed, "page directory unreadable or pages overlap");
  doc.pages = std::move(*pages);
  doc.totals = TotalsOf(doc.pages, 0, doc.pages.size());
  return doc;
}

// Whether a page's strip is small enough to be read whole: the page fits, and its strip is at
// most twice its raw bits (scans compress far below them). Others are left to libtiff's reading.
bool StripFits(const PageInfo& page) {
  const std::uint64_t rawBytes = tiffpage::RowBytes(page.width) * std::uint64_t{page.height};
  return tiffpage::PageFits(page.width, page.height) && page.stripBytes <= 2 * rawBytes + 4096;
}

void RequirePageRun(bool valid) {
  if (!valid) Fail(errnum::kInvalidPropertyValue, "no such page");
}

// The pages an edit leaves: [0, begin) and [end, n) of the old chain around the added ones.
struct Splice {
  std::size_t begin = 0;
  std::size_t end = 0;
  const std::vector<EncodedPage>& added;
};

std::uint64_t AddedBytes(const Splice& splice) {
  std::uint64_t bytes = 0;
  for (const EncodedPage& page : splice.added) bytes += page.strip.size() + kRecordOverhead;
  return bytes;
}

bool WorthCompacting(const Document& doc, const Splice& splice) {
  PageTotals kept = doc.totals;
  kept -= TotalsOf(doc.pages, splice.begin, splice.end);
  if (kept.nonStandard != 0) return false;
  const std::uint64_t live = kHeaderSize + AddedBytes(splice) + kept.footprint;
  const std::uint64_t garbage = doc.size + AddedBytes(splice) - live;
  return garbage > live && garbage > kCompactionFloor;
}

// Makes what was written so far durable; the commit point must never overtake it.
void Sync(int fd) {
  if (::fdatasync(fd) != 0) Fail(errnum::kPathFileAccess, "flush failed");
}

// Frees the strips of dropped pages: the paperwork they hold is private. The file was read as
// laid apart, so no kept page, directory or the header shares a byte with them.
void WipeDropped(const Document& doc, const Splice& splice) {
  for (std::size_t i = splice.begin; i < splice.end; ++i) {
    for (const Span& strip : doc.pages[i].strips) {
      const auto bytes = static_cast<off_t>(strip.end - strip.begin);
      // The edit is already committed: a wipe that fails leaves unreachable bytes, which the
      // next compaction drops.
      if (::fallocate(doc.fd.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                      static_cast<off_t>(strip.begin), bytes) != 0) {
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(bytes), 0);
        WriteAll(doc.fd.Get(), zeros, strip.begin);
      }
    }
  }
}

// The first page of the run of directories that page i ends, looking back at most kMaxRun pages.
std::size_t RunStart(const Document& doc, std::size_t i) {
  const std::size_t last = i;
  while (i > 0 && last - i + 1 < kMaxRun && doc.pages[i - 1].standard &&
         SameRun(doc.chain[i - 1], doc.chain[i])) {
    --i;
  }
  return i;
}

// One past the last page of the run of directories that page i starts, at most kMaxRun pages on.
std::size_t RunEnd(const Document& doc, std::size_t i) {
  const std::size_t first = i;
  while (i + 1 < doc.pages.size() && i + 1 - first < kMaxRun && doc.pages[i + 1].standard &&
         SameRun(doc.chain[i], doc.chain[i + 1])) {
    ++i;
  }
  return i + 1;
}

// The pages [first, last) of the old chain whose directories the edit writes anew, with the added
// pages among them, so that new directories join a run instead of standing alone and the chain
// stays a few reads long. Kept pages need a standard directory to be rewritten; at most kMaxRun
// of them are, so an edit costs the same however long the document is.
std::pair<std::size_t, std::size_t> RewriteWindow(const Document& doc, const Splice& splice) {
  std::size_t first = splice.begin, last = splice.end;
  if (splice.added.empty()) return {first, last};  // a pointer past the dropped pages will do
  if (last < doc.pages.size() && doc.pages[last].standard) {
    last = RunEnd(doc, last);
  } else if (first > 0 && doc.pages[first - 1].standard) {
    first = RunStart(doc, first - 1);
  }
  // A short run takes in the one before it, so files laid out page by page, or cut up by
  // deletions, knit together as they are edited.
  const std::size_t size = (splice.begin - first) + splice.added.size() + (last - splice.end);
  if (size < kMaxRun / 2 && first > 0 && doc.pages[first - 1].standard) {
    const std::size_t start = RunStart(doc, first - 1);
    if (first - start + size <= kMaxRun) first = start;
  }
  return {first, last};
}

// Puts with in the place of items [first, last), moving only the items after them, and only
// when the count changes.
template <class Item>
void SpliceInto(std::vector<Item>& items, std::size_t first, std::size_t last,
                std::vector<Item> with) {
  const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
  const std::size_t common = std::min(last - first, with.size());
  const auto rest = with.begin() + static_cast<std::ptrdiff_t>(common);
  std::move(with.begin(), rest, at(first));
  if (rest != with.end()) {
    items.insert(at(first + common), std::make_move_iterator(rest),
                 std::make_move_iterator(with.end()));
  } else {
    items.erase(at(first + common), at(last));
  }
}

// The layout after an in-place edit: the old one with the pages [first, last) replaced by those
// whose directories were written at links, read back as a reader of the whole file would find
// them. Nothing when a page would read otherwise now that the file has grown.
std::optional<Layout> Relinked(Document& doc, std::size_t first, std::size_t last,
                               const std::vector<PageLink>& links) {
  const std::optional<FileState> state = StateOfOpen(doc.fd.Get());
  if (!state) return std::nullopt;
  auto written = ReadPages(doc.fd.Get(), SizeOf(*state), links);
  if (!written) return std::nullopt;
  PageTotals totals = doc.totals;
  totals -= TotalsOf(doc.pages, first, last);
  totals += TotalsOf(*written, 0, written->size());
  if (totals.valuesPastEnd != 0) return std::nullopt;
  SpliceInto(doc.chain, first, last, links);
  SpliceInto(doc.pages, first, last, std::move(*written));
  return Layout{*state, std::make_shared<const std::vector<PageLink>>(std::move(doc.chain)),
                CheckedPages{std::move(doc.pages), totals}};
}

std::optional<Layout> RelinkInPlace(Document& doc, const Splice& splice) {
  const int fd = doc.fd.Get();
  // An empty file first gets a header that points at no page: a valid empty document, should
  // the process die before the commit.
  const bool fresh = doc.size == 0;
  std::vector<std::uint8_t> tail = fresh ? MakeHeader(0) : std::vector<std::uint8_t>();
  const std::uint64_t base = doc.size;
  const auto [first, last] = RewriteWindow(doc, splice);
  const std::uint32_t after = last < doc.chain.size() ? doc.chain[last].ifd : 0;
  std::vector<PageInfo> records(doc.pages.begin() + static_cast<std::ptrdiff_t>(first),
                                doc.pages.begin() + static_cast<std::ptrdiff_t>(splice.begin));
  for (const EncodedPage& page : splice.added) records.push_back(AppendStrip(tail, base, page));
  records.insert(records.end(), doc.pages.begin() + static_cast<std::ptrdiff_t>(splice.end),
                 doc.pages.begin() + static_cast<std::ptrdiff_t>(last));
  std::vector<PageLink> links;
  const std::uint32_t head = AppendDirectories(tail, base, records, after, &links);
  if (base + tail.size() > kMaxFileSize) Fail(errnum::kPathFileAccess, "file too large");

  const std::uint64_t pointerAt = first == 0 ? kFirstIfdField : doc.chain[first - 1].nextField;
  std::vector<std::uint8_t> pointer(4);
  PutU32(pointer, 0, head);
  std::vector<std::uint8_t> previous(4);
  if (!fresh && !ReadAllAt(fd, previous.data(), previous.size(), pointerAt)) {
    Fail(errnum::kPathFileAccess, "cannot read the page chain");
  }
  try {
    // A delete adds nothing: its one flush is the pointer's.
    if (!tail.empty()) {
      if (!WriteAll(fd, tail, base)) Fail(errnum::kPathFileAccess, "write failed");
      Sync(fd);
    }
    if (!WriteAll(fd, pointer, pointerAt)) Fail(errnum::kPathFileAccess, "write failed");
    Sync(fd);
  } catch (const ComponentError&) {
    // Put the old pointer back and drop the new tail, so the document reads as before; these
    // are best effort, the error is reported either way.
    if (!fresh) WriteAll(fd, previous, pointerAt);
    if (::ftruncate(fd, static_cast<off_t>(doc.size)) == 0) ::fdatasync(fd);
    throw;
  }
  WipeDropped(doc, splice);
  return Relinked(doc, first, last, links);
}

// The compact copy, removed unless the rename consumed it.
class TempFile {
 public:
  explicit TempFile(const QString& beside) : name_(CompactName(beside)) {
    ::unlink(name_.constData());
    fd_.Reset(::open(NativeName(QFileInfo(beside).absolutePath()).constData(),
                     O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Some file systems have no unnamed files: the copy is then named from the start.
    named_ = !fd_.Valid();
    if (named_) {
      fd_.Reset(
          ::open(name_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!fd_.Valid()) Fail(errnum::kPathFileAccess, "cannot create a file beside the document");
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (named_ && !renamed_) ::unlink(name_.constData());
  }
  int Fd() const { return fd_.Get(); }
  void RenameOver(const QString& path) {
    if (!named_) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.constData(), AT_SYMLINK_FOLLOW) != 0) {
        Fail(errnum::kPathFileAccess, "cannot name the compact copy");
      }
      named_ = true;
    }
    if (::rename(name_.constData(), NativeName(path).constData()) != 0) {
      Fail(errnum::kPathFileAccess, "cannot replace the document");
    }
    renamed_ = true;
  }

 private:
  QByteArray name_;
  UniqueFd fd_;
  bool named_ = false;
  bool renamed_ = false;
};

void SyncDirectoryOf(const QString& path) {
  const UniqueFd dir(::open(NativeName(QFileInfo(path).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename is done and visible; failing to flush the directory cannot undo it.
  if (dir.Valid()) ::fsync(dir.Get());
}

// The new file written front to back through a bounded buffer: memory stays flat however large
// the document is.
class CompactWriter {
 public:
  explicit CompactWriter(int fd) : fd_(fd), out_(MakeHeader(0)) {}

  // A kept page's strip, read from the document straight into the buffer.
  PageInfo Keep(int documentFd, const PageInfo& page) {
    PageInfo moved = page;
    moved.stripOffset = static_cast<std::uint32_t>(Offset());
    const std::size_t at = out_.size();
    out_.resize(at + page.stripBytes);
    if (!ReadAllAt(documentFd, out_.data() + at, page.stripBytes, page.stripOffset)) {
      Fail(errnum::kPathFileAccess, "cannot read a page");
    }
    FlushWhenFull();
    return moved;
  }

  PageInfo Add(const EncodedPage& page) {
    const PageInfo placed = AppendStrip(out_, written_, page);
    FlushWhenFull();
    return placed;
  }

  // Writes the directories and the header that points at them, and makes it all durable.
  void Finish(const std::vector<PageInfo>& records) {
    const std::uint32_t first = AppendDirectories(out_, written_, records, 0);
    if (Offset() > kMaxFileSize) Fail(errnum::kPathFileAccess, "file too large");
    Flush();
    if (!WriteAll(fd_, MakeHeader(first), 0)) Fail(errnum::kPathFileAccess, "write failed");
    Sync(fd_);
  }

 private:
  static constexpr std::size_t kBufferBytes = 1u << 20;

  std::uint64_t Offset() const { return written_ + out_.size(); }

  void FlushWhenFull() {
    if (out_.size() >= kBufferBytes) Flush();
  }

  void Flush() {
    if (Offset() > kMaxFileSize) Fail(errnum::kPathFileAccess, "file too large");
    if (!WriteAll(fd_, out_, written_)) Fail(errnum::kPathFileAccess, "write failed");
    written_ += out_.size();
    out_.clear();
  }

  int fd_;
  std::vector<std::uint8_t> out_;
  std::uint64_t written_ = 0;
};

// Copies the kept pages' compressed strips and the added pages into a new file and renames it
// over the document.
void RewriteCompact(const QString& path, const Document& doc, const Splice& splice) {
  TempFile temp(path);
  CompactWriter out(temp.Fd());
  std::vector<PageInfo> records;
  for (std::size_t i = 0; i < splice.begin; ++i) {
    records.push_back(out.Keep(doc.fd.Get(), doc.pages[i]));
  }
  for (const EncodedPage& page : splice.added) records.push_back(out.Add(page));
  for (std::size_t i = splice.end; i < doc.pages.size(); ++i) {
    records.push_back(out.Keep(doc.fd.Get(), doc.pages[i]));
  }
  out.Finish(records);
  temp.RenameOver(path);
  SyncDirectoryOf(path);
}

// Returns the layout the file has after the edit, when it is known without reading the file.
std::optional<Layout> Apply(const QString& path, Document& doc, const Splice& splice) {
  if (doc.chain.size() - (splice.end - splice.begin) + splice.added.size() == 0) {
    // No page left: an empty file is the empty document, and it holds nothing private.
    if (::ftruncate(doc.fd.Get(), 0) != 0) Fail(errnum::kPathFileAccess, "cannot empty the file");
    Sync(doc.fd.Get());
    return std::nullopt;
  }
  if (WorthCompacting(doc, splice)) {
    RewriteCompact(path, doc, splice);
    return std::nullopt;
  }
  return RelinkInPlace(doc, splice);
}

}  // namespace

int CountPages(const QString& path) {
  const UniqueFd fd(::open(NativeName(path).constData(), O_RDONLY | O_CLOEXEC));
  const std::optional<FileState> state = fd.Valid() ? StateOfOpen(fd.Get()) : std::nullopt;
  const auto chain = state ? ChainOf(fd.Get(), *state) : nullptr;
  return chain ? static_cast<int>(chain->size()) : 0;
}

std::optional<FileState> StateOf(const QString& path) {
  // Read first: an edit that ends while the file is looked at shows in the next state.
  const std::int64_t edits = editsEnded.load(std::memory_order_acquire);
  struct stat status {};
  if (::stat(NativeName(path).constData(), &status) != 0) return std::nullopt;
  return ToState(status, edits);
}

BitonalPage ReadPage(const QString& path, int page) {
  const UniqueFd fd(::open(NativeName(path).constData(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    Fail(errno == ENOENT ? errnum::kFileNotFound : errnum::kPathFileAccess, "cannot open");
  }
  const FileState state = RequireState(fd.Get());
  const std::uint64_t size = SizeOf(state);
  const auto chain = ChainOf(fd.Get(), state);
  if (!chain) Fail(errnum::kOperationFailed, "not a scan file");
  RequirePageRun(page >= 1 && static_cast<std::size_t>(page) <= chain->size());
  const PageLink& link = (*chain)[static_cast<std::size_t>(page) - 1];
  if (!PageSound(fd.Get(), size, link.ifd)) Fail(errnum::kOperationFailed, "page data damaged");
  const auto info = ReadPage(fd.Get(), size, link);
  if (info && info->standard && StripFits(*info)) {
    std::vector<std::uint8_t> strip(info->stripBytes);
    if (!ReadAllAt(fd.Get(), strip.data(), strip.size(), info->stripOffset)) {
      Fail(errnum::kOperationFailed, "cannot read a page");
    }
    return DecodeStrip(*info, std::move(strip));
  }
  return DecodePage(path, link.ifd);
}

void AppendPage(const QString& path, const BitonalPage& page) {
  EditEnds counted;
  const std::vector<EncodedPage> added = {EncodeGroup4(page)};
  Document doc = OpenForEdit(path, true);
  counted.Leave(Apply(path, doc, {doc.chain.size(), doc.chain.size(), added}));
}

void InsertPage(const QString& path, int beforePage, const BitonalPage& page) {
  EditEnds counted;
  const std::vector<EncodedPage> added = {EncodeGroup4(page)};
  Document doc = OpenForEdit(path, false);
  RequirePageRun(beforePage >= 1 && static_cast<std::size_t>(beforePage) <= doc.chain.size() + 1);
  const auto at = static_cast<std::size_t>(beforePage) - 1;
  counted.Leave(Apply(path, doc, {at, at, added}));
}

void ReplacePage(const QString& path, int page, const BitonalPage& replacement) {
  EditEnds counted;
  const std::vector<EncodedPage> added = {EncodeGroup4(replacement)};
  Document doc = OpenForEdit(path, false);
  RequirePageRun(page >= 1 && static_cast<std::size_t>(page) <= doc.chain.size());
  const auto at = static_cast<std::size_t>(page) - 1;
  counted.Leave(Apply(path, doc, {at, at + 1, added}));
}

void DeletePages(const QString& path, int first, int count) {
  EditEnds counted;
  Document doc = OpenForEdit(path, false);
  RequirePageRun(first >= 1 && count >= 1 &&
                 std::int64_t{first} - 1 + count <= static_cast<std::int64_t>(doc.chain.size()));
  const auto at = static_cast<std::size_t>(first) - 1;
  static const std::vector<EncodedPage> kNone;
  counted.Leave(Apply(path, doc, {at, at + static_cast<std::size_t>(count), kNone}));
}

}  // namespace tamberlo::scanfile
