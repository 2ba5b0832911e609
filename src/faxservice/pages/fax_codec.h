#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "faxservice/pages/fax_modes.h"

namespace tamberlo::fax {

// A row of a black-and-white page as the columns where its colour changes, starting white:
// black runs are [c[0], c[1]), [c[2], c[3]), ... A fax coder thinks in these, and a page of
// text has a few hundred of them where it has 1728 pixels.
using RowChanges = std::vector<std::uint32_t>;

// Not libtiff's coder: the fax pages work on rows of colour changes, read and coded one at a time.
// Decodes T.6 (Group 4) coded rows one at a time. Damaged data raises kUnreadableDocument;
// it never reads outside `data` nor makes a change beyond `width`.
class G4Decoder {
 public:
  G4Decoder(const std::uint8_t* data, std::size_t size, std::uint32_t width);
  void NextRow(RowChanges& row);

 private:
  void Fill();
  std::uint32_t Peek(int bits);
  void Skip(int bits);
  std::uint32_t Run(bool black);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;     // the next byte to read into bits_
  std::size_t overrun_ = 0;  // zero bytes read past the end
  std::uint64_t bits_ = 0;   // the next bits, first at the top
  int count_ = 0;
  std::uint32_t width_;
  // The row being decoded and the row above, each with line ends after its changes; they
  // trade places after every row.
  RowChanges current_;
  RowChanges reference_;
};

// Codes rows as T.6 (Group 4) or as T.4 one-dimensional rows each after an EOL.
class FaxEncoder {
 public:
  FaxEncoder(std::uint32_t width, FaxCoding coding);
  void AddRow(const RowChanges& row);
  // The coded page (ending in EOFB for Group 4); the encoder starts a new page after it.
  std::vector<std::uint8_t> Finish();

 private:
  void MakeRoom(std::size_t changes);
  void Put(std::uint32_t code, int bits);
  void PutRun(std::uint32_t run, bool black);
  void AddRow1D(const RowChanges& row);
  void AddRow2D(const std::uint32_t* row);
  void PutOnes(std::size_t count);

  std::uint32_t width_;
  FaxCoding coding_;
  // Not cleared before use: only the used_ bytes are ever read. Kept from page to page.
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t room_;
  std::size_t used_ = 0;
  std::uint64_t pending_ = 0;  // bits not yet in out_, first at the top
  int pendingBits_ = 0;
  // The row being coded and the row above, as in the decoder; the row above has
  // referenceChanges_ changes before its line ends.
  RowChanges current_;
  RowChanges reference_;
  std::size_t referenceChanges_ = 0;
};

}  // namespace tamberlo::fax
