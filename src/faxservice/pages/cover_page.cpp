#include "faxservice/pages/cover_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace tamberlo::fax {
namespace {

// The page, in points: an A4 fax page of 1728 x 2287 pixels at 204 x 196 dpi, with margins of
// 2 cm; so it lies on the fax grid as it is, not centred.
constexpr double kPageWidth = 1728 * 72.0 / 204;
constexpr double kPageHeight = 2287 * 72.0 / 196;
constexpr double kMargin = 57.6;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kHeadingSize = 28;
constexpr double kHeadSize = 14;
constexpr double kNoteSize = 12;
// A line's height and its baseline below the line's top, in font sizes (the desk's font's).
constexpr double kLineHeight = 1.164;
constexpr double kAscent = 0.93;

// Bounds of the head's texts, in bytes of UTF-8; they are a name and a number.
constexpr std::size_t kMaxHeadBytes = 200;

constexpr char32_t kBroken = 0xFFFFFFFF;

// The characters of WinAnsiEncoding's codes 0x80-0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> kWinAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Helvetica's advance widths (1/1000 of the size) of the WinAnsi codes 32-255.
constexpr std::array<std::uint16_t, 224> kHelveticaWidths = {
    278,  278, 355, 556, 556,  889, 667, 191, 333, 333, 389, 584,  278, 333,  278,  278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 278, 278, 584, 584,  584, 556,  1015, 667,  667, 722,
    722,  667, 611, 778, 722,  278, 500, 667, 556, 833, 722, 778,  667, 778,  722,  667,  611, 722,
    667,  944, 667, 667, 611,  278, 278, 278, 469, 556, 333, 556,  556, 500,  556,  556,  278, 556,
    556,  222, 222, 500, 222,  833, 556, 556, 556, 556, 333, 500,  278, 556,  500,  722,  500, 500,
    500,  334, 260, 334, 584,  350, 556, 350, 222, 556, 333, 1000, 556, 556,  333,  1000, 667, 333,
    1000, 350, 611, 350, 350,  222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500,  333,  944, 350,
    500,  667, 278, 333, 556,  556, 556, 556, 260, 556, 333, 737,  370, 556,  584,  333,  737, 333,
    400,  584, 333, 333, 333,  556, 537, 278, 333, 333, 365, 556,  834, 834,  834,  611,  667, 667,
    667,  667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722,  722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556,  556,  556, 556,
    889,  500, 556, 556, 556,  556, 278, 278, 278, 278, 556, 556,  556, 556,  556,  556,  556, 584,
    611,  556, 556, 556, 556,  500, 556, 500};

// The character at `at`, which moves past it: kBroken (one byte on) for a sequence that is
// not UTF-8 (cut short, overlong, a surrogate or beyond U+10FFFF).
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int more = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    c = lead & 0x07;
  } else {
    ++at;
    return kBroken;
  }
  if (text.size() - at <= static_cast<std::size_t>(more)) {
    ++at;
    return kBroken;
  }
  for (int i = 1; i <= more; ++i) {
    const unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++at;
      return kBroken;
    }
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++at;
    return kBroken;
  }
  at += static_cast<std::size_t>(more) + 1;
  return c;
}

// The character's WinAnsi code, 0 when the encoding has none for it (or it is kBroken).
unsigned char WinAnsiOf(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kWinAnsiHigh.size(); ++i)
    if (c != 0 && kWinAnsiHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

bool IsLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// `text` (UTF-8) as WinAnsi bytes, read no further than `maxBytes`: line breaks as '\n' (or
// spaces, without `lines`), tabs as spaces, other control characters dropped, anything else
// the font cannot draw as '?'.
std::string WinAnsiText(std::string_view text, std::size_t maxBytes, bool lines) {
  // Cut before a character, not inside one.
  std::size_t cut = std::min(maxBytes, text.size());
  for (int back = 0; back < 3 && cut > 0 && cut < text.size() &&
                     (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
       ++back)
    --cut;
  text = text.substr(0, cut);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const bool crlf = text.compare(at, 2, "\r\n") == 0;
    const char32_t c = NextCharacter(text, at);
    if (crlf) ++at;
    if (IsLineBreak(c)) {
      out += lines ? '\n' : ' ';
    } else if (c == '\t') {
      out += ' ';
    } else if (!IsControl(c)) {
      const unsigned char code = WinAnsiOf(c);
      out += code != 0 ? static_cast<char>(code) : '?';
    }
  }
  return out;
}

// The width of WinAnsi text in points.
double WidthOf(std::string_view text, double size) {
  double width = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    width += code >= 32 ? kHelveticaWidths[code - 32] : 0;
  }
  return width * size / 1000;
}

// The longest start of `word` (at least one character) no wider than the text.
std::size_t FittingPrefix(std::string_view word, double size) {
  std::size_t length = 1;
  while (length < word.size() && WidthOf(word.substr(0, length + 1), size) <= kTextWidth) ++length;
  return length;
}

// WinAnsi text broken into lines no wider than the text: at spaces, or inside a word that is
// wider alone; every line break of the text starts a line.
std::vector<std::string> Wrap(std::string_view text, double size) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    for (std::size_t at = 0; at <= paragraph.size();) {
      const std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
      std::string_view word = paragraph.substr(at, space - at);
      at = space + 1;
      if (word.empty()) continue;
      const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (WidthOf(joined, size) <= kTextWidth) {
        line = joined;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      while (WidthOf(word, size) > kTextWidth) {
        const std::size_t fits = FittingPrefix(word, size);
        lines.emplace_back(word.substr(0, fits));
        word.remove_prefix(fits);
      }
      line = word;
    }
    lines.push_back(line);
    if (end == text.size()) return lines;
    start = end + 1;
  }
}

// A number for the content stream, with a point whatever the locale.
std::string Decimal(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, end.ptr);
}

// Shows WinAnsi text as a hex string: no byte of it is read as PDF syntax.
std::string HexString(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex = "<";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex + ">";
}

// Lays out lines from the top of the page down, in the content stream's operators.
class Column {
 public:
  // Draws a line in font /F1 (regular) or /F2 (bold); false when it does not fit the page.
  bool Line(std::string_view text, const char* font, double size) {
    if (top_ + kLineHeight * size > kPageHeight - kMargin) return false;
    content_ += std::string("BT /") + font + " " + Decimal(size) + " Tf " + Decimal(kMargin) + " " +
                Decimal(kPageHeight - top_ - kAscent * size) + " Td " + HexString(text) +
                " Tj ET\n";
    top_ += kLineHeight * size;
    return true;
  }
  void Space(double points) { top_ += points; }
  void Rule() {
    const std::string y = Decimal(kPageHeight - top_);
    content_ += "0.75 w " + Decimal(kMargin) + " " + y + " m " + Decimal(kMargin + kTextWidth) +
                " " + y + " l S\n";
  }
  const std::string& Content() const { return content_; }

 private:
  double top_ = kMargin;
  std::string content_;
};

std::string HeadLine(const char* label, const std::string& value) {
  return label + WinAnsiText(value, kMaxHeadBytes, false);
}

std::string Drawing(const CoverSheet& sheet) {
  Column column;
  column.Line("Fax", "F2", kHeadingSize);
  column.Space(kMargin / 2);
  std::vector<std::string> head = {
      HeadLine("To: ", sheet.recipient), HeadLine("Fax number: ", sheet.number),
      HeadLine("From: ", sheet.sender), HeadLine("Date: ", sheet.date)};
  if (sheet.pages > 0)
    head.push_back("Pages: " + std::to_string(sheet.pages) + ", this one included");
  for (const std::string& field : head)
    for (const std::string& line : Wrap(field, kHeadSize)) column.Line(line, "F1", kHeadSize);
  column.Space(kMargin / 2);
  column.Rule();
  column.Space(kMargin / 2);
  for (const std::string& line : Wrap(WinAnsiText(sheet.note, kMaxCoverNoteBytes, true), kNoteSize))
    if (!column.Line(line, "F1", kNoteSize)) break;
  return column.Content();
}

// The file around the page's drawing: its objects, and the table of where each begins.
std::string PdfFile(const std::string& content) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Decimal(kPageWidth) + " " +
          Decimal(kPageHeight) +
          "] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

std::string FirstUndrawable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = NextCharacter(text, at);
    if (c == '\t' || IsLineBreak(c)) continue;
    if (WinAnsiOf(c) == 0) return std::string(text.substr(start, at - start));
  }
  return {};
}

std::string CoverPagePdf(const CoverSheet& sheet) { return PdfFile(Drawing(sheet)); }

}  // namespace tamberlo::fax
