// The scan file engine against real TIFF files in a temporary directory.

#include "platform/tiff/scan_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <set>
#include <memory>
#include <string>
#include <tuple>

#include "common/component_error.h"
#include "platform/tiff/g4_codec.h"
#include "test_pages.h"
#include "common/error_number.h"

namespace tamberlo::scanfile {
namespace {

using testing::FileBytes;
using testing::NoisePage;
using testing::RawStrips;
using testing::SetFileBytes;
using testing::TextPage;
using testing::WriteDocument;

using tamberlo::ErrorNumberOf;

class ScanFileTest : public ::testing::Test {
 protected:
  QString Path(const char* name = "scan.tif") const { return dir_.filePath(name); }

  // Pages A..E (seeds 'A'..'E') in a fresh document.
  QString FivePages() {
    const QString path = Path();
    WriteDocument(path, {Page('A'), Page('B'), Page('C'), Page('D'), Page('E')});
    return path;
  }

  static BitonalPage Page(char letter) { return TextPage(letter); }

  // The letters of the document's pages, each page matched against the pages A..Z bit for bit.
  static std::string Letters(const QString& path) {
    std::string letters;
    for (int number = 1; number <= CountPages(path); ++number) {
      const BitonalPage page = ReadPage(path, number);
      char found = '?';
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const BitonalPage expected = Page(letter);
        if (page.width == expected.width && page.height == expected.height &&
            page.bits == expected.bits) {
          found = letter;
        }
      }
      letters += found;
    }
    return letters;
  }

  QTemporaryDir dir_;
};

TEST_F(ScanFileTest, PagesComeBackAsWrittenInTheAgreedFormat) {
  const QString path = Path();
  BitonalPage odd = TextPage(7, 1001, 333);
  odd.xResolution = 204;
  odd.yResolution = 97.8;
  WriteDocument(path, {Page('A'), odd});

  ASSERT_EQ(CountPages(path), 2);
  EXPECT_EQ(ReadPage(path, 1).bits, Page('A').bits);
  const BitonalPage back = ReadPage(path, 2);
  EXPECT_EQ(back.width, 1001);
  EXPECT_EQ(back.height, 333);
  EXPECT_EQ(back.bits, odd.bits);
  EXPECT_DOUBLE_EQ(back.xResolution, 204);
  EXPECT_NEAR(back.yResolution, 97.8, 1e-3);
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  // What a fax hand-off relies on, checked with libtiff itself.
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFOpen(QFile::encodeName(path).constData(), "r"), [](TIFF* t) { TIFFClose(t); });
  ASSERT_TRUE(tif);
  EXPECT_EQ(TIFFNumberOfDirectories(tif.get()), 2);
  do {
    std::uint16_t bits = 0, compression = 0, photometric = 99, unit = 0;
    float xres = 0;
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1u);
    EXPECT_TRUE(TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && xres > 0);
    EXPECT_EQ(unit, RESUNIT_INCH);
  } while (TIFFReadDirectory(tif.get()));
}

struct EditCase {
  const char* name;
  std::function<void(const QString&)> edit;
  const char* expected;
};
void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

class EditTest : public ScanFileTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, KeepsTheOtherPagesAndTheirCompressedData) {
  const QString path = FivePages();
  const std::vector<QByteArray> before = RawStrips(path);
  GetParam().edit(path);
  const std::string expected = GetParam().expected;
  EXPECT_EQ(Letters(path), expected);
  // Every kept page still carries the very bytes it was stored with.
  const std::vector<QByteArray> after = RawStrips(path);
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] >= 'A' && expected[i] <= 'E') {
      EXPECT_EQ(after[i], before[static_cast<std::size_t>(expected[i] - 'A')]) << "page " << i + 1;
    }
  }
}

const auto X = [] { return TextPage('X'); };

INSTANTIATE_TEST_SUITE_P(
    AtFirstMiddleLast, EditTest,
    ::testing::Values(EditCase{"DeleteFirst", [](auto& p) { DeletePages(p, 1, 1); }, "BCDE"},
                      EditCase{"DeleteMiddle", [](auto& p) { DeletePages(p, 3, 1); }, "ABDE"},
                      EditCase{"DeleteLast", [](auto& p) { DeletePages(p, 5, 1); }, "ABCD"},
                      EditCase{"DeleteFirstTwo", [](auto& p) { DeletePages(p, 1, 2); }, "CDE"},
                      EditCase{"DeleteMiddleThree", [](auto& p) { DeletePages(p, 2, 3); }, "AE"},
                      EditCase{"DeleteLastTwo", [](auto& p) { DeletePages(p, 4, 2); }, "ABC"},
                      EditCase{"InsertFirst", [](auto& p) { InsertPage(p, 1, X()); }, "XABCDE"},
                      EditCase{"InsertMiddle", [](auto& p) { InsertPage(p, 3, X()); }, "ABXCDE"},
                      EditCase{"InsertBeforeLast", [](auto& p) { InsertPage(p, 5, X()); },
                               "ABCDXE"},
                      EditCase{"InsertAfterLast", [](auto& p) { InsertPage(p, 6, X()); }, "ABCDEX"},
                      EditCase{"InsertSeveral",
                               [](auto& p) {
                                 InsertPage(p, 3, X());
                                 InsertPage(p, 3, TextPage('Y'));
                               },
                               "ABYXCDE"},
                      EditCase{"ReplaceFirst", [](auto& p) { ReplacePage(p, 1, X()); }, "XBCDE"},
                      EditCase{"ReplaceMiddle", [](auto& p) { ReplacePage(p, 3, X()); }, "ABXDE"},
                      EditCase{"ReplaceLast", [](auto& p) { ReplacePage(p, 5, X()); }, "ABCDX"},
                      EditCase{"Append", [](auto& p) { AppendPage(p, X()); }, "ABCDEX"},
                      EditCase{"DeleteThenAppend",
                               [](auto& p) {
                                 DeletePages(p, 1, 5);
                                 AppendPage(p, X());
                               },
                               "X"}),
    [](const auto& param) { return std::string(param.param.name); });

// Documents of several runs of directories: edits inside runs, across them and at their ends,
// in files the engine wrote and in files another writer laid out page by page.
struct LongEdit {
  const char* name;
  std::function<void(const QString&, std::vector<int>&)> apply;  // edits the file and its model
};
void PrintTo(const LongEdit& edit, std::ostream* out) { *out << edit.name; }

// Small pages of distinct widths, so every page has a strip of its own.
BitonalPage Numbered(int id) { return TextPage(id, 64 + id % 400, 40); }

QByteArray StripOf(int id) {
  const std::vector<std::uint8_t> strip = EncodeGroup4(Numbered(id)).strip;
  return {reinterpret_cast<const char*>(strip.data()), static_cast<qsizetype>(strip.size())};
}

// Each page's strip followed by its directory, as libtiff writes them.
void WritePageByPage(const QString& path, const std::vector<int>& ids) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFOpen(QFile::encodeName(path).constData(), "w"), [](TIFF* t) { TIFFClose(t); });
  ASSERT_TRUE(tif);
  for (const int id : ids) {
    const BitonalPage page = Numbered(id);
    TIFFSetField(tif.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    QByteArray strip = StripOf(id);
    ASSERT_EQ(TIFFWriteRawStrip(tif.get(), 0, strip.data(), strip.size()), strip.size());
    ASSERT_TRUE(TIFFWriteDirectory(tif.get()));
  }
}

class LongDocumentTest : public ScanFileTest,
                         public ::testing::WithParamInterface<std::tuple<bool, LongEdit>> {
 protected:
  static constexpr int kPages = 150;
};

TEST_P(LongDocumentTest, EditsKeepEveryPageInOrder) {
  const auto& [pageByPage, edit] = GetParam();
  const QString path = Path();
  std::vector<int> model;
  for (int id = 1; id <= kPages; ++id) model.push_back(id);
  if (pageByPage) {
    WritePageByPage(path, model);
  } else {
    for (const int id : model) AppendPage(path, Numbered(id));
  }
  edit.apply(path, model);

  std::vector<QByteArray> expected;
  for (const int id : model) expected.push_back(StripOf(id));
  EXPECT_EQ(CountPages(path), static_cast<int>(model.size()));
  EXPECT_TRUE(RawStrips(path) == expected);
  const int middle = static_cast<int>(model.size() + 1) / 2;
  for (const int page : {1, middle, static_cast<int>(model.size())}) {
    EXPECT_EQ(ReadPage(path, page).bits, Numbered(model[static_cast<std::size_t>(page) - 1]).bits)
        << "page " << page;
  }
}

void Insert(const QString& path, std::vector<int>& model, int before, int id) {
  InsertPage(path, before, Numbered(id));
  model.insert(model.begin() + before - 1, id);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, LongDocumentTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(LongEdit{"InsertAtManyPlaces",
                                                  [](const QString& p, std::vector<int>& m) {
                                                    for (const int before : {1, 16, 17, 32, 33, 64,
                                                                             65, 100, 153, 155}) {
                                                      Insert(p, m, before, 1000 + before);
                                                    }
                                                  }},
                                         LongEdit{"GrowOnePlacePastARun",
                                                  [](const QString& p, std::vector<int>& m) {
                                                    for (int id = 2000; id < 2080; ++id)
                                                      Insert(p, m, 70, id);
                                                  }},
                                         LongEdit{"DeleteReplaceAppend",
                                                  [](const QString& p, std::vector<int>& m) {
                                                    DeletePages(p, 20, 40);
                                                    m.erase(m.begin() + 19, m.begin() + 59);
                                                    for (const int page : {1, 20, 21, 110}) {
                                                      ReplacePage(p, page, Numbered(3000 + page));
                                                      m[static_cast<std::size_t>(page) - 1] =
                                                          3000 + page;
                                                    }
                                                    for (int id = 4000; id < 4040; ++id) {
                                                      AppendPage(p, Numbered(id));
                                                      m.push_back(id);
                                                    }
                                                  }})),
    [](const auto& param) {
      return std::string(std::get<0>(param.param) ? "PageByPage_" : "Engine_") +
             std::get<1>(param.param).name;
    });

// One edit of a mixed sequence, drawn before either document is edited.
struct MixedEdit {
  enum Kind { kInsert, kReplace, kDelete, kAppend } kind = kAppend;
  int at = 1;
  int count = 1;
  BitonalPage page;
};

std::string Describe(const MixedEdit& edit) {
  static const char* const kNames[] = {"insert", "replace", "delete", "append"};
  return std::string(kNames[edit.kind]) + " at " + std::to_string(edit.at) + " count " +
         std::to_string(edit.count);
}

void ApplyEdit(const QString& path, const MixedEdit& edit) {
  switch (edit.kind) {
    case MixedEdit::kInsert: InsertPage(path, edit.at, edit.page); break;
    case MixedEdit::kReplace: ReplacePage(path, edit.at, edit.page); break;
    case MixedEdit::kDelete: DeletePages(path, edit.at, edit.count); break;
    case MixedEdit::kAppend: AppendPage(path, edit.page); break;
  }
}

void ApplyEdit(std::vector<BitonalPage>& model, const MixedEdit& edit) {
  const auto at = model.begin() + edit.at - 1;
  switch (edit.kind) {
    case MixedEdit::kInsert: model.insert(at, edit.page); break;
    case MixedEdit::kReplace: *at = edit.page; break;
    case MixedEdit::kDelete: model.erase(at, at + edit.count); break;
    case MixedEdit::kAppend: model.push_back(edit.page); break;
  }
}

// Edits of every kind at random places, one that empties the document, and replacements by
// pages of noise, whose dead copies soon outweigh the live pages and make an edit compact.
std::vector<MixedEdit> DrawEdits(std::vector<BitonalPage> model) {
  std::mt19937 random(14);
  std::vector<MixedEdit> edits;
  for (int step = 0; step < 70; ++step) {
    MixedEdit edit;
    const int pages = static_cast<int>(model.size());
    edit.kind = pages == 0 ? MixedEdit::kAppend : static_cast<MixedEdit::Kind>(random() % 4);
    edit.page = step % 9 == 4 ? NoisePage(step, 1200, 1200) : Numbered(5000 + step);
    if (edit.kind == MixedEdit::kInsert) edit.at = 1 + static_cast<int>(random() % (pages + 1));
    if (edit.kind == MixedEdit::kReplace || edit.kind == MixedEdit::kDelete) {
      edit.at = 1 + static_cast<int>(random() % pages);
      edit.count = 1 + static_cast<int>(random() % std::min(3, pages - edit.at + 1));
    }
    if (step == 35 && pages > 0) edit = {MixedEdit::kDelete, 1, pages, {}};
    ApplyEdit(model, edit);
    edits.push_back(std::move(edit));
  }
  return edits;
}

class HeldLayoutTest : public ScanFileTest, public ::testing::WithParamInterface<bool> {};

// A document edited again and again, its layout held between the edits, turns out byte for byte
// as the same edits make it when each one reads the file anew, and holds the model's pages.
TEST_P(HeldLayoutTest, EditsMatchTheSameEditsOfAFreshRead) {
  const QString held = Path("held.tif");
  const QString fresh = Path("fresh.tif");
  const QString other = Path("other.tif");
  std::vector<int> ids(40);
  std::iota(ids.begin(), ids.end(), 1);
  std::vector<BitonalPage> model;
  for (const int id : ids) model.push_back(Numbered(id));
  for (const QString& path : {held, fresh}) {
    if (GetParam()) {
      WritePageByPage(path, ids);
    } else {
      WriteDocument(path, model);
    }
  }
  WriteDocument(other, {Page('A')});
  const std::vector<MixedEdit> edits = DrawEdits(model);

  std::vector<QByteArray> afterEach;
  std::set<ino_t> inodes;  // a compaction renames a new file over the document
  for (const MixedEdit& edit : edits) {
    ApplyEdit(held, edit);
    ApplyEdit(model, edit);
    afterEach.push_back(FileBytes(held));
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(held).constData(), &status), 0);
    inodes.insert(status.st_ino);
    ASSERT_EQ(CountPages(held), static_cast<int>(model.size())) << Describe(edit);
    if (!model.empty()) {
      const int middle = static_cast<int>(model.size() + 1) / 2;
      EXPECT_EQ(ReadPage(held, middle).bits, model[static_cast<std::size_t>(middle) - 1].bits)
          << Describe(edit);
    }
  }
  std::vector<QByteArray> expected;
  for (const BitonalPage& page : model) {
    const std::vector<std::uint8_t> strip = EncodeGroup4(page).strip;
    expected.emplace_back(reinterpret_cast<const char*>(strip.data()),
                          static_cast<qsizetype>(strip.size()));
  }
  EXPECT_TRUE(RawStrips(held) == expected);
  EXPECT_GT(inodes.size(), 1u) << "no edit compacted the document";

  for (std::size_t step = 0; step < edits.size(); ++step) {
    // Reading another document first: the edit finds no layout of this one held.
    ASSERT_EQ(CountPages(other), 1);
    ApplyEdit(fresh, edits[step]);
    ASSERT_TRUE(FileBytes(fresh) == afterEach[step])
        << "step " << step << ": " << Describe(edits[step]);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeldLayoutTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "PageByPage" : "Engine"; });

// Points the first resolution of the page's directory at the first byte past the end of the
// file, as a damaged writer might.
void PointResolutionPastTheEnd(const QString& path, int page) {
  std::uint64_t ifd = 0;
  {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
        TIFFOpen(QFile::encodeName(path).constData(), "r"), [](TIFF* t) { TIFFClose(t); });
    ASSERT_TRUE(tif && TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page - 1)));
    ifd = TIFFCurrentDirOffset(tif.get());
  }
  QByteArray bytes = FileBytes(path);
  const auto at = [&](std::uint64_t offset) {
    return static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(offset)]);
  };
  const int entries = at(ifd) | at(ifd + 1) << 8;
  for (int i = 0; i < entries; ++i) {
    const std::uint64_t entry = ifd + 2 + 12 * static_cast<std::uint64_t>(i);
    if ((at(entry) | at(entry + 1) << 8) != TIFFTAG_XRESOLUTION) continue;
    const auto end = static_cast<std::uint32_t>(bytes.size());
    for (int b = 0; b < 4; ++b) {
      bytes[static_cast<qsizetype>(entry + 8 + b)] = static_cast<char>(end >> (8 * b));
    }
  }
  SetFileBytes(path, bytes);
}

// A value past the end of the file lies inside it once an edit has grown the file, where a
// reader now finds it sharing bytes with the new page: the edit after that reads the file anew,
// and refuses it just as an edit of the file read afresh does.
TEST_F(ScanFileTest, AValuePastTheEndIsReadAnewOnceTheFileHasGrown) {
  const QString path = Path();
  WritePageByPage(path, {1, 2, 3});
  PointResolutionPastTheEnd(path, 2);
  AppendPage(path, Numbered(4));
  const QByteArray grown = FileBytes(path);
  EXPECT_EQ(ErrorNumberOf([&] { DeletePages(path, 1, 1); }), errnum::kOperationFailed);
  EXPECT_EQ(FileBytes(path), grown);

  // The same file under another inode, which no held layout can match.
  const QString copy = Path("copy.tif");
  SetFileBytes(copy, grown);
  ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()),
            0);
  EXPECT_EQ(ErrorNumberOf([&] { DeletePages(path, 1, 1); }), errnum::kOperationFailed);
}

// What another writer does to the document between two edits of this process. A change is seen
// by its size, its times or the file it leads to; one of the same size within one tick of the
// file system's clock could not be, so each lands on a later tick.
struct OutsideChange {
  const char* name;
  std::function<void(const QString& path, const QString& spare)> change;
  const char* letters;
};
void PrintTo(const OutsideChange& change, std::ostream* out) { *out << change.name; }

// Whether the first to look at the changed file is an edit or a reader.
class OutsideChangeTest : public ScanFileTest,
                          public ::testing::WithParamInterface<std::tuple<bool, OutsideChange>> {};

TEST_P(OutsideChangeTest, TheNextEditAndReadSeeTheFileAsItIsNow) {
  const auto& [editFirst, change] = GetParam();
  const QString spare = Path("spare.tif");
  WriteDocument(spare, {Page('V'), Page('W')});
  const QString path = FivePages();
  ReplacePage(path, 5, Page('E'));  // the layout of this document is held now
  ASSERT_EQ(Letters(path), "ABCDE");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  change.change(path, spare);

  const std::string letters = change.letters;
  if (!editFirst) {
    EXPECT_EQ(CountPages(path), static_cast<int>(letters.size()));
    EXPECT_EQ(Letters(path), letters);
  }
  InsertPage(path, 2, Page('Z'));
  EXPECT_EQ(Letters(path), letters.substr(0, 1) + "Z" + letters.substr(1));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OutsideChangeTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(OutsideChange{"RenamedOver",
                                        [](const QString& path, const QString& spare) {
                                          ASSERT_EQ(
                                              std::rename(QFile::encodeName(spare).constData(),
                                                          QFile::encodeName(path).constData()),
                                              0);
                                        },
                                        "VW"},
                          OutsideChange{"RewrittenInPlace",
                                        [](const QString& path, const QString& spare) {
                                          SetFileBytes(path, FileBytes(spare));
                                        },
                                        "VW"},
                          // The other process deletes in place: the file keeps its size and inode.
                          OutsideChange{"EditedByAnotherProcess",
                                        [](const QString& path, const QString&) {
                                          const pid_t child = fork();
                                          if (child == 0) {
                                            const bool done =
                                                IgnoringErrors([&] { DeletePages(path, 2, 2); });
                                            _exit(done ? 0 : 1);
                                          }
                                          int status = 0;
                                          ASSERT_EQ(waitpid(child, &status, 0), child);
                                          ASSERT_TRUE(WIFEXITED(status) &&
                                                      WEXITSTATUS(status) == 0);
                                        },
                                        "ADE"})),
    [](const auto& param) {
      return std::string(std::get<0>(param.param) ? "EditFirst_" : "ReadFirst_") +
             std::get<1>(param.param).name;
    });

// Pages stored other ways than the scan file's own are read through libtiff; its own pages from
// their strip alone. Either way the same pixels come back.
struct StoredAs {
  const char* name;
  std::uint16_t compression;
  std::uint16_t photometric;
  std::uint32_t rowsPerStrip;  // 0: one strip
};
void PrintTo(const StoredAs& stored, std::ostream* out) { *out << stored.name; }

class StoredPageTest : public ScanFileTest, public ::testing::WithParamInterface<StoredAs> {};

TEST_P(StoredPageTest, ReadsBackThePixels) {
  const BitonalPage page = TextPage('S', 301, 200);
  const StoredAs& stored = GetParam();
  std::vector<std::uint8_t> bits = page.bits;
  if (stored.photometric == PHOTOMETRIC_MINISBLACK) {
    for (std::uint8_t& byte : bits) byte = static_cast<std::uint8_t>(~byte);
  }
  const std::uint32_t rows = stored.rowsPerStrip == 0 ? 200 : stored.rowsPerStrip;
  {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
        TIFFOpen(QFile::encodeName(Path()).constData(), "w"), [](TIFF* t) { TIFFClose(t); });
    ASSERT_TRUE(tif);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, 301);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, 200);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, stored.compression);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, stored.photometric);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const std::size_t stride = (301 + 7) / 8;
    for (std::uint32_t row = 0; row < 200; ++row) {
      ASSERT_EQ(TIFFWriteScanline(tif.get(), bits.data() + row * stride, row), 1);
    }
  }
  EXPECT_EQ(ReadPage(Path(), 1).bits, page.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StoredPageTest,
    ::testing::Values(StoredAs{"Group4OneStrip", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0},
                      StoredAs{"Group4Strips", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 64},
                      StoredAs{"Group4MinIsBlack", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK,
                               0},
                      StoredAs{"Uncompressed", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScanFileTest, DeletingEveryPageLeavesAnEmptyFile) {
  const QString path = FivePages();
  DeletePages(path, 1, 5);
  EXPECT_EQ(CountPages(path), 0);
  EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(ScanFileTest, RefusedRequestsRaiseAndChangeNothing) {
  const QString path = FivePages();
  const QByteArray before = FileBytes(path);
  BitonalPage wrongSize = X();
  wrongSize.bits.pop_back();
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"delete page 0", [&] { DeletePages(path, 0, 1); }},
      {"delete past the end", [&] { DeletePages(path, 5, 2); }},
      {"delete no pages", [&] { DeletePages(path, 2, 0); }},
      {"insert before page 0", [&] { InsertPage(path, 0, X()); }},
      {"insert past the end", [&] { InsertPage(path, 7, X()); }},
      {"replace page 6", [&] { ReplacePage(path, 6, X()); }},
      {"read page 6", [&] { ReadPage(path, 6); }},
      {"append a page whose bits do not match its size", [&] { AppendPage(path, wrongSize); }},
  };
  for (const auto& [what, call] : refused) {
    EXPECT_EQ(ErrorNumberOf(call), errnum::kInvalidPropertyValue) << what;
  }
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(ScanFileTest, AbsentOrEmptyFilesHoldNoPages) {
  EXPECT_EQ(CountPages(Path("missing.tif")), 0);
  EXPECT_EQ(CountPages(dir_.path()), 0);
  SetFileBytes(Path("empty.tif"), {});
  EXPECT_EQ(CountPages(Path("empty.tif")), 0);
  EXPECT_EQ(ErrorNumberOf([&] { ReadPage(Path("missing.tif"), 1); }), errnum::kFileNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { DeletePages(Path("missing.tif"), 1, 1); }), errnum::kFileNotFound);

  AppendPage(Path("empty.tif"), X());
  AppendPage(Path("new.tif"), X());
  EXPECT_EQ(Letters(Path("empty.tif")), "X");
  EXPECT_EQ(Letters(Path("new.tif")), "X");
}

// Ways a file can be damaged, each applied to the bytes of a five-page document.
struct Damage {
  const char* name;
  std::function<void(QByteArray&)> apply;
  bool pagesCountable;  // the page chain itself is intact
};
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

void PutU32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t GetU32(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

class DamagedFileTest : public ScanFileTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFileTest, NeverCrashesAndIsNeverMadeWorse) {
  const QString path = FivePages();
  QByteArray bytes = FileBytes(path);
  GetParam().apply(bytes);
  SetFileBytes(path, bytes);

  const int pages = CountPages(path);
  EXPECT_EQ(pages, GetParam().pagesCountable ? 5 : 0);
  for (int page = 1; page <= pages; ++page) {
    try {
      ReadPage(path, page);
    } catch (const ComponentError&) {
      // A page that cannot be decoded is reported, not a crash.
    }
  }
  if (!GetParam().pagesCountable) {
    EXPECT_NE(ErrorNumberOf([&] { AppendPage(path, X()); }), errnum::kNone);
    EXPECT_NE(ErrorNumberOf([&] { DeletePages(path, 1, 1); }), errnum::kNone);
    EXPECT_EQ(FileBytes(path), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFileTest,
    ::testing::Values(
        Damage{"NotATiff", [](QByteArray& b) { b = "just some text, not an image"; }, false},
        Damage{"ShortHeader", [](QByteArray& b) { b.truncate(5); }, false},
        Damage{"TruncatedHalfway", [](QByteArray& b) { b.truncate(b.size() / 2); }, false},
        Damage{"FirstPagePastTheEnd", [](QByteArray& b) { PutU32(b, 4, 0x7FFFFFF0u); }, false},
        Damage{"ChainLoopsBack",
               [](QByteArray& b) {
                 // The first page's directory points back at itself.
                 const std::uint32_t first = GetU32(b, 4);
                 const std::uint32_t entries = static_cast<std::uint8_t>(b[first]);
                 PutU32(b, first + 2 + 12 * entries, first);
               },
               false},
        Damage{"PageDataScrambled",
               [](QByteArray& b) {
                 // The first page's strip follows the header.
                 for (qsizetype i = 8; i < 400; i += 3) b[i] = static_cast<char>(i * 31);
               },
               true}),
    [](const auto& param) { return std::string(param.param.name); });

// Small files kept in the tree whose directories claim what the file cannot hold.
struct Reproducer {
  const char* name;
  const char* file;
  bool editable;   // edits succeed; else every edit is refused and changes nothing
  int pages;       // as counted
  int unreadable;  // a page that reads as damaged, or 0
};
void PrintTo(const Reproducer& test, std::ostream* out) { *out << test.name; }

class ReproducerTest : public ScanFileTest, public ::testing::WithParamInterface<Reproducer> {
 protected:
  QString Copy() {
    const QString path = Path(GetParam().file);
    QFile::copy(QStringLiteral(TAMBERLO_DAMAGED_DIR "/") + GetParam().file, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }
};

TEST_P(ReproducerTest, EditsRefuseFilesWhosePartsOverlapOrLeaveTheFile) {
  const QString path = Copy();
  const QByteArray before = FileBytes(path);
  ASSERT_FALSE(before.isEmpty());
  EXPECT_EQ(CountPages(path), GetParam().pages);
  if (GetParam().unreadable != 0) {
    EXPECT_EQ(ErrorNumberOf([&] { ReadPage(path, GetParam().unreadable); }),
              errnum::kOperationFailed);
  }
  if (GetParam().editable) {
    const auto first = ReadPage(path, 1).bits;
    DeletePages(path, 2, 1);
    ASSERT_EQ(CountPages(path), 2);
    EXPECT_EQ(ReadPage(path, 1).bits, first);
    EXPECT_EQ(ReadPage(path, 2).bits, first);  // the three pages are alike
    return;
  }
  EXPECT_EQ(ErrorNumberOf([&] { DeletePages(path, 2, 1); }), errnum::kOperationFailed);
  EXPECT_EQ(ErrorNumberOf([&] { ReplacePage(path, 2, X()); }), errnum::kOperationFailed);
  EXPECT_EQ(ErrorNumberOf([&] { AppendPage(path, X()); }), errnum::kOperationFailed);
  EXPECT_EQ(FileBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReproducerTest,
    ::testing::Values(
        Reproducer{"StripClaimsWholeFile", "strip-claims-whole-file.tif", false, 3, 2},
        Reproducer{"StripInsideFirstPage", "strip-inside-first-page.tif", false, 3, 0},
        Reproducer{"StripPastTheEnd", "strip-past-end.tif", false, 3, 2},
        Reproducer{"UncompressedStripTooShort", "uncompressed-strip-too-short.tif", false, 3, 1},
        Reproducer{"SoundWithSharedValues", "three-sound-pages.tif", true, 3, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A page larger than any page the engine reads is a damaged page, never an allocation.
TEST_F(ScanFileTest, PagesBeyondTheSizeBoundAreDamagedPages) {
  const QString path = Path();
  QFile::copy(QStringLiteral(TAMBERLO_DAMAGED_DIR "/page-too-wide.tif"), path);
  EXPECT_EQ(CountPages(path), 1);
  EXPECT_EQ(ErrorNumberOf([&] { ReadPage(path, 1); }), errnum::kOperationFailed);
  EXPECT_EQ(ErrorNumberOf([&] { AppendPage(path, TextPage(1, 1 << 17, 1)); }),
            errnum::kInvalidPropertyValue);
}

TEST_F(ScanFileTest, GarbageIsCompactedAwayWithoutTouchingKeptPages) {
  const QString path = Path();
  WriteDocument(path, {Page('A'), Page('B')});
  const std::vector<QByteArray> kept = RawStrips(path);
  qint64 largest = 0;
  bool shrank = false;
  // Each replacement of the middle page leaves a large dead page behind.
  for (int round = 0; round < 12 && !shrank; ++round) {
    ReplacePage(path, 2, NoisePage(round, 1200, 1200));
    const qint64 size = QFileInfo(path).size();
    shrank = size < largest;
    largest = std::max(largest, size);
  }
  EXPECT_TRUE(shrank) << "the file only grew, to " << largest << " bytes";
  EXPECT_EQ(RawStrips(path).front(), kept.front());
  EXPECT_EQ(Letters(path).front(), 'A');
  EXPECT_EQ(CountPages(path), 2);
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Hidden | QDir::Files).size() == 1)
      << "a temporary file was left beside the document";
}

// A write that fails part-way must leave the document byte for byte as it was.
class WriteFailureTest : public ScanFileTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    Lift();
    if (!mountPoint_.isEmpty()) umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
  }

  // Lets writes succeed again.
  void Lift() {
    if (limited_) limited_ = setrlimit(RLIMIT_FSIZE, &saved_) != 0;
    if (!mountPoint_.isEmpty()) QFile::remove(mountPoint_ + "/filler");
  }

  // Makes the next writes to the document fail; returns the document's path.
  QString Prepare(const std::string& kind) {
    if (kind == "FileSizeLimit") {
      const QString path = FivePages();
      signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &saved_);
      rlimit limit = saved_;
      limit.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + 512);
      limited_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
      return limited_ ? path : QString();
    }
    // A small filesystem of our own, filled up; needs a private mount namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return {};
    }
    mountPoint_ = Path("small");
    QDir().mkpath(mountPoint_);
    if (mount("tmpfs", QFile::encodeName(mountPoint_).constData(), "tmpfs", 0, "size=256k") != 0) {
      mountPoint_.clear();
      return {};
    }
    const QString path = mountPoint_ + "/scan.tif";
    WriteDocument(path, {Page('A'), Page('B'), Page('C')});
    QFile filler(mountPoint_ + "/filler");
    filler.open(QIODevice::WriteOnly);
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return path;
  }

  rlimit saved_{};
  bool limited_ = false;
  QString mountPoint_;
};

TEST_P(WriteFailureTest, LeavesTheOldDocumentWhole) {
  const QString path = Prepare(GetParam());
  if (path.isEmpty()) GTEST_SKIP() << "cannot set up " << GetParam() << " here";
  const QByteArray before = FileBytes(path);
  const std::string letters = Letters(path);
  const BitonalPage big = NoisePage(1, 1000, 1000);
  EXPECT_EQ(ErrorNumberOf([&] { AppendPage(path, big); }), errnum::kPathFileAccess);
  EXPECT_EQ(ErrorNumberOf([&] { InsertPage(path, 1, big); }), errnum::kPathFileAccess);
  EXPECT_EQ(ErrorNumberOf([&] { ReplacePage(path, 2, big); }), errnum::kPathFileAccess);
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(Letters(path), letters);
  // The failed edits left nothing behind that the next one could take for the document.
  Lift();
  DeletePages(path, 1, 1);
  AppendPage(path, Page('Z'));
  EXPECT_EQ(Letters(path), letters.substr(1) + "Z");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteFailureTest,
                         ::testing::Values("FileSizeLimit", "FullFilesystem"),
                         [](const auto& param) { return std::string(param.param); });

// Whether descriptor fd of process pid is a file with a name, not a pipe, socket or the like.
bool IsNamedFile(pid_t pid, std::uint64_t fd) {
  char target[16] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return readlink(link.c_str(), target, sizeof target) > 0 && target[0] == '/';
}

// Whether a system call of process pid changes a file or a name: the moments a kill can leave
// something half done. Writes into pipes (the step reports, a library's own wake-ups) change no
// file.
bool ChangesFiles(pid_t pid, const __ptrace_syscall_info& info) {
  static const std::set<std::uint64_t> kOnDescriptor = {SYS_write,     SYS_pwrite64, SYS_writev,
                                                        SYS_pwritev,   SYS_fsync,    SYS_fdatasync,
                                                        SYS_ftruncate, SYS_fallocate};
  static const std::set<std::uint64_t> kOnName = {
      SYS_linkat, SYS_unlinkat, SYS_renameat, SYS_renameat2,
#ifdef SYS_rename
      SYS_rename, SYS_link,     SYS_unlink,
#endif
  };
  const std::uint64_t call = info.entry.nr;
  if (kOnDescriptor.count(call) != 0) return IsNamedFile(pid, info.entry.args[0]);
  return kOnName.count(call) != 0;
}

// Runs body in a child process traced by this one, which kills it as it enters its k-th call that
// changes a file, so that call never happens: each k is one moment, the same on any machine at
// any load. The child writes one byte to the pipe it is given after each step it completes.
// Returns the steps completed before the kill, or -1 when body ended before its k-th call;
// *calls is then how many it made.
int StepsBeforeKillAtCall(const std::function<void(int report)>& body, int k,
                          int* calls = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -2;
  const pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    close(pipeFds[0]);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    try {
      body(pipeFds[1]);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int counted = 0;
  int pass = 0;  // a signal the child got, handed on
  while (ptrace(PTRACE_SYSCALL, child, nullptr, pass) == 0 && waitpid(child, &status, 0) == child &&
         WIFSTOPPED(status)) {
    pass = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
    __ptrace_syscall_info info{};
    if (pass != 0 || ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY || !ChangesFiles(child, info)) {
      continue;
    }
    if (++counted == k) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
  }
  if (calls != nullptr) *calls = counted;
  int steps = 0;
  char byte = 0;
  while (read(pipeFds[0], &byte, 1) == 1) ++steps;
  close(pipeFds[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return -2;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? steps : -1;
}

// Every moment of body: how many file-changing calls it makes when left alone, then a run killed
// at each of them. check(k, steps) looks at what the kill left.
void KillAtEveryCall(const std::function<void()>& reset, const std::function<void(int)>& body,
                     const std::function<void(int k, int steps)>& check) {
  reset();
  int calls = 0;
  ASSERT_EQ(StepsBeforeKillAtCall(body, 0, &calls), -1) << "the child failed or cannot be traced";
  ASSERT_GT(calls, 0);
  for (int k = 1; k <= calls; ++k) {
    reset();
    const int steps = StepsBeforeKillAtCall(body, k);
    ASSERT_GE(steps, 0) << "the child ended before call " << k << " of " << calls;
    check(k, steps);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

void ReportStep(int report) {
  if (write(report, "!", 1) != 1) _exit(2);
}

// An insertion, a replacement and a deletion, killed at each of their writes and flushes: the
// document reads as one of the states the edits go through.
TEST_F(ScanFileTest, SurvivesBeingKilledInTheMiddleOfEdits) {
  const QString path = Path();
  const std::vector<BitonalPage> kept = {Page('A'), Page('B'), Page('C'), Page('D')};
  // Full-size pages, so that the edits write and flush as much as a scanned page needs.
  const BitonalPage x = TextPage('X', 1654, 2339);
  const BitonalPage y = TextPage('Y', 1654, 2339);
  KillAtEveryCall(
      [&] {
        QFile::remove(path);
        WriteDocument(path, kept);
      },
      [&](int) {
        InsertPage(path, 2, x);
        ReplacePage(path, 2, y);
        DeletePages(path, 2, 1);
      },
      [&](int k, int) {
        const int pages = CountPages(path);
        ASSERT_TRUE(pages == 4 || pages == 5) << "killed at call " << k << ": " << pages;
        const int added = pages - 4;
        for (int n = 0; n < 4; ++n) {
          const int at = n == 0 ? 1 : n + 1 + added;
          EXPECT_EQ(ReadPage(path, at).bits, kept[static_cast<std::size_t>(n)].bits)
              << "killed at call " << k << ", page " << at;
        }
        if (added == 1) {
          const auto bits = ReadPage(path, 2).bits;
          EXPECT_TRUE(bits == x.bits || bits == y.bits) << "killed at call " << k;
        }
      });
}

// A deletion that compacts, killed at each of its writes, flushes, links and renames: the
// document holds all its pages or the ones left, and the next edit leaves no copy beside it.
TEST_F(ScanFileTest, SurvivesBeingKilledDuringCompaction) {
  const QString path = Path();
  // Pages of noise barely compress: deleting these leaves over 1 MiB of garbage beside two
  // small pages, so the deletion writes a compact copy.
  std::vector<BitonalPage> pages = {Page('A'), Page('B')};
  for (int seed = 1; seed <= 6; ++seed) pages.push_back(NoisePage(seed, 1200, 1200));
  WriteDocument(path, pages);
  const QByteArray whole = FileBytes(path);
  const auto inode = [&] {
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
  };
  std::set<ino_t> inodes;
  KillAtEveryCall(
      [&] {
        QFile::remove(path);
        SetFileBytes(path, whole);
      },
      [&](int) { DeletePages(path, 3, 6); },
      [&](int k, int) {
        inodes.insert(inode());
        const int count = CountPages(path);
        ASSERT_TRUE(count == 2 || count == 8) << "killed at call " << k << ": " << count;
        EXPECT_EQ(Letters(path).substr(0, 2), "AB") << "killed at call " << k;
        if (count == 8) {
          EXPECT_EQ(ReadPage(path, 3).bits, pages[2].bits) << "killed at call " << k;
          EXPECT_EQ(ReadPage(path, 8).bits, pages[7].bits) << "killed at call " << k;
        }
        AppendPage(path, X());
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scan.tif"})
            << "killed at call " << k;
      });
  // Killed after its rename, the document is the compact copy: another file.
  EXPECT_GT(inodes.size(), 1u) << "no compaction ran";
}

// A scan run appends page after page; killed at any moment, the file holds every page it had
// completed, and at most the one it was writing besides.
TEST_F(ScanFileTest, ScanRunKilledKeepsEveryCompletedPage) {
  const QString path = Path();
  // Full-size pages, as a feeder delivers them.
  std::vector<BitonalPage> scanned;
  for (const char letter : std::string("CDEF")) scanned.push_back(TextPage(letter, 1654, 2339));
  KillAtEveryCall(
      [&] {
        QFile::remove(path);
        WriteDocument(path, {Page('A'), Page('B')});
      },
      [&](int report) {
        for (const BitonalPage& page : scanned) {
          AppendPage(path, page);
          ReportStep(report);
        }
      },
      [&](int k, int steps) {
        const int count = CountPages(path);
        ASSERT_TRUE(count == 2 + steps || count == 3 + steps)
            << "killed at call " << k << ": " << count << " pages, " << steps << " completed";
        EXPECT_EQ(Letters(path).substr(0, 2), "AB") << "killed at call " << k;
        for (int page = 3; page <= count; ++page) {
          EXPECT_EQ(ReadPage(path, page).bits, scanned[static_cast<std::size_t>(page - 3)].bits)
              << "killed at call " << k << ", page " << page;
        }
      });
}

}  // namespace
}  // namespace tamberlo::scanfile