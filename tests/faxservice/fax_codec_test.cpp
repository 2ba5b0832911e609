/*
 * Checks the service's Group 4 and G3 1-D coder against libtiff in both directions. Pages built
 * here are coded by FaxEncoder and put raw into a TIFF for libtiff to decode, and a libtiff-coded
 * Group 4 strip is decoded by G4Decoder; either way the bits must equal the source page. A second
 * suite spoils a coded strip and expects the decoder to refuse it with kUnreadableDocument. The
 * pages chosen stress long runs, all-black rows, a width that is not a multiple of 8, and noise.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <random>

#include "common/error_number.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_codec.h"
#include "faxservice/pages/page_rows.h"

namespace tamberlo::testing {
namespace {

using fax::FaxCoding;
using fax::RowChanges;

// Rows whose runs take every length from 0 to beyond the longest make-up code (2560).
BilevelPage EveryRunLength() {
  constexpr std::uint32_t kWidth = 6000;
  BilevelPage page = WhitePage(kWidth, 200, 204, 196);
  std::mt19937 random(5);
  std::uint32_t length = 0;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    // Odd rows start black, even rows white; a run of 0 only flips the colour, so the runs on
    // either side of it merge.
    bool black = y % 2 == 1;
    for (std::uint32_t x = 0; x < kWidth;) {
      // Rows 0 to 99 take lengths counting up by one from run to run and row to row, rows 100 to
      // 149 random lengths below 8, and the rest random lengths below 3000, which pass 2560.
      const std::uint32_t run = y < 100 ? length++ % 2700 : random() % (y < 150 ? 8 : 3000);
      // The last run of a row is cut at the width, and the next row starts its colour afresh.
      for (std::uint32_t i = 0; i < run && x < kWidth; ++i, ++x)
        if (black) Blacken(page, x, y);
      black = !black;
    }
  }
  return page;
}

std::vector<std::uint8_t> Encode(const BilevelPage& page, FaxCoding coding) {
  fax::FaxEncoder encoder(page.width, coding);
  RowChanges row;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    // Rows are packed one bit a pixel and padded to whole bytes: width 1001 gives (1001 + 7) / 8 =
    // 126 bytes a row.
    fax::ChangesOfRow(page.bits.data() + (page.width + 7) / 8 * y, page.width, row);
    encoder.AddRow(row);
  }
  return encoder.Finish();
}

// A coded page put in a TIFF as it is, for libtiff to decode.
void WriteCoded(const std::string& path, const BilevelPage& page, FaxCoding coding,
                std::vector<std::uint8_t> strip) {
  // The deleter closes the file on every way out, including an ASSERT that returns early, so the
  // TIFF is finished before it is read.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
  ASSERT_TRUE(tiff);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION,
               coding == FaxCoding::G4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
  // Min-is-white matches the page bits, where a set bit is black: the black page sets every byte
  // to 0xFF.
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // One strip holds the whole page, because the encoder's output is a single strip written
  // unchanged by TIFFWriteRawStrip.
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, page.height);
  ASSERT_GE(TIFFWriteRawStrip(tiff.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
}

// What the service's decoder makes of a Group 4 strip, as packed bits.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& strip, std::uint32_t width,
                                 std::uint32_t height) {
  BilevelPage page = WhitePage(width, height, 204, 196);
  fax::G4Decoder decoder(strip.data(), strip.size(), width);
  RowChanges row;
  for (std::uint32_t y = 0; y < height; ++y) {
    decoder.NextRow(row);
    // Changes come in pairs: an even entry starts a black run and the next one ends it, and an
    // unpaired last entry runs to the width. Row {3, 5, 9} at width 12 blackens 3 to 4 and 9 to
    // 11.
    for (std::size_t i = 0; i < row.size(); i += 2)
      for (std::uint32_t x = row[i]; x < (i + 1 < row.size() ? row[i + 1] : width); ++x)
        Blacken(page, x, y);
  }
  return page.bits;
}

struct CodecCase {
  const char* name;
  std::function<BilevelPage()> page;
};
void PrintTo(const CodecCase& row, std::ostream* out) { *out << row.name; }

class FaxCodecTest : public ::testing::TestWithParam<CodecCase> {};

// The service's coder against libtiff's, both ways.
TEST_P(FaxCodecTest, AgreesWithLibtiff) {
  TempDir dir;
  const BilevelPage page = GetParam().page();
  // Both codings use the same file name; opening it with "w" replaces the previous coding's file.
  for (FaxCoding coding : {FaxCoding::G4, FaxCoding::G3OneD}) {
    WriteCoded(dir.File("ours.tif"), page, coding, Encode(page, coding));
    const std::vector<StoredPage> read = ReadTiffPages(dir.File("ours.tif"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].pixels.bits == page.bits)
        << (coding == FaxCoding::G4 ? "Group 4" : "G3 1-D") << " coded here, decoded by libtiff";
  }
  WriteBilevelTiff(dir.File("libtiff.tif"), {page});
  // rawStrip is libtiff's coded bytes rather than pixels, which is the input G4Decoder takes.
  const std::vector<std::uint8_t> strip = ReadTiffPages(dir.File("libtiff.tif")).at(0).rawStrip;
  EXPECT_TRUE(Decode(strip, page.width, page.height) == page.bits)
      << "Group 4 coded by libtiff, decoded here";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FaxCodecTest,
    ::testing::Values(CodecCase{"text", [] { return TextLikePage(1654, 2339, 200, 200, 31); }},
                      CodecCase{"every_run_length", EveryRunLength},
                      CodecCase{"black_page",
                                [] {
                                  BilevelPage page = WhitePage(1728, 50, 204, 196);
                                  std::fill(page.bits.begin(), page.bits.end(), 0xFF);
                                  return page;
                                }},
                      CodecCase{"odd_width", [] { return TextLikePage(1001, 300, 200, 200, 32); }},
                      // Codes to more than an encoder's first buffer holds, so it grows.
                      CodecCase{"noise",
                                [] {
                                  BilevelPage page = WhitePage(1728, 1200, 204, 196);
                                  std::mt19937 random(7);
                                  for (std::uint8_t& byte : page.bits)
                                    byte = static_cast<std::uint8_t>(random());
                                  return page;
                                }}),
    RowName<CodecCase>);

struct DamageCase {
  const char* name;
  std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> damage;
};
void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }

class DamagedCodingTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCodingTest, IsRefusedNotReadPast) {
  const BilevelPage page = TextLikePage(1654, 2339, 200, 200, 33);
  const std::vector<std::uint8_t> strip = GetParam().damage(Encode(page, FaxCoding::G4));
  // Decoding must stop with kUnreadableDocument instead of finishing on garbage or reading beyond
  // the strip's size.
  EXPECT_EQ(ErrorNumberOf([&] { Decode(strip, page.width, page.height); }),
            faxerr::kUnreadableDocument);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedCodingTest,
                         ::testing::Values(DamageCase{"cut_in_half",
                                                      [](std::vector<std::uint8_t> s) {
                                                        s.resize(s.size() / 2);
                                                        return s;
                                                      }},
                                           DamageCase{"empty",
                                                      [](std::vector<std::uint8_t>) {
                                                        return std::vector<std::uint8_t>();
                                                      }},
                                           DamageCase{"noise",
                                                      [](std::vector<std::uint8_t> s) {
                                                        std::mt19937 random(7);
                                                        // Only the bytes from a third of the way on are
                                                        // replaced, so decoding starts on valid codes and
                                                        // meets the damage partway.
                                                        for (std::size_t i = s.size() / 3;
                                                             i < s.size(); ++i)
                                                          s[i] =
                                                              static_cast<std::uint8_t>(random());
                                                        return s;
                                                      }}),
                         RowName<DamageCase>);

}  // namespace
}  // namespace tamberlo::testing
