#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamberlo::fax {

// What a cover page says. The texts are UTF-8 as they came, from whoever sent them: the page
// shows what its standard font can draw, cut to what fits, and nothing else of them.
struct CoverSheet {
  std::string recipient;
  std::string number;
  std::string sender;
  std::string date;  // as it is to be shown
  std::string note;
  int pages = 0;  // the fax's pages, this one included; 0: not said
};

// The longest note a cover page takes, in bytes of UTF-8: what one IPP text value holds.
inline constexpr std::size_t kMaxCoverNoteBytes = 1023;

// The first character of the UTF-8 `text` a cover page cannot draw (as UTF-8; a broken
// sequence as it is), or "" when it draws them all. Line breaks and tabs are drawn as such.
std::string FirstUndrawable(std::string_view text);

// The cover page as a one-page PDF of an A4 fax page's size, in the look of the desk program's
// cover: "Fax", to whom, number, from whom, date and pages, a rule, then the note, wrapped. Its
// text is drawn in Helvetica; a character it cannot draw shows as "?", control characters are
// dropped, and what does not fit the page is left off. Every text reaches the PDF as a hex string.
std::string CoverPagePdf(const CoverSheet& sheet);

}  // namespace tamberlo::fax
