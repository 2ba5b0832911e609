#pragma once

// The on-disk structure of the scan file: a little-endian classic TIFF whose page directories
// form a chain from the header. Edits relink that chain, so this layer reads the chain, describes
// the pages on it and lays out new pages; it never decodes pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamberlo::scanfile {

inline constexpr std::uint32_t kHeaderSize = 8;
inline constexpr std::uint32_t kFirstIfdField = 4;  // the header's pointer to the first page
// The most directories one run holds: what an edit rewrites stays bounded.
inline constexpr std::size_t kMaxRun = 32;

// One page on the chain: where its directory is and where the pointer to the next one is stored.
struct PageLink {
  std::uint32_t ifd = 0;
  std::uint32_t nextField = 0;
};

// The bytes [begin, end) of the file.
struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// What an edit needs to know about a page it keeps or drops.
struct PageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double xResolution = 0;
  double yResolution = 0;
  std::uint32_t stripOffset = 0;  // valid when singleStrip
  std::uint32_t stripBytes = 0;
  bool singleStrip = false;     // one strip, lying inside the file
  bool standard = false;        // also 1 bit, Group 4, MINISWHITE: a copy may rewrite its directory
  std::uint64_t footprint = 0;  // bytes the page occupies: strip, directory and its values
  std::vector<Span> strips;     // every strip the directory names, each inside the file
  std::vector<Span> values;     // the directory's values stored outside it, within the file
  // A value lies past the end of the file: the page reads otherwise once the file has grown.
  bool valuesPastEnd = false;
};

// A page ready to be written: its compressed strip and the facts its directory records.
struct EncodedPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double xResolution = 0;
  double yResolution = 0;
  std::vector<std::uint8_t> strip;
};

// The chain of the file open at fd, or nullopt when the file is not a TIFF of this kind, or its
// chain leaves the file or loops. A file of 0 bytes has an empty chain.
std::optional<std::vector<PageLink>> ReadChain(int fd, std::uint64_t fileSize);

// The pages on chain, or nullopt when a directory on it cannot be read, or a strip runs past the
// end of the file or shares a byte with the header, a directory, a value or another strip. An
// edit wipes the strips of the pages it drops, so it must know that no other part uses them.
std::optional<std::vector<PageInfo>> ReadPages(int fd, std::uint64_t fileSize,
                                               const std::vector<PageLink>& chain);

// Whether the page whose directory lies at ifd reads only bytes of its own, as ReadPages finds
// them for a chain of that page alone, and has a size a reader may decode. A reader of pixels
// asks first: libtiff takes a byte count it finds wrong as a guess and reads on into other pages
// and directories, and it fills in every strip a directory claims before anything can refuse it.
bool PageSound(int fd, std::uint64_t fileSize, std::uint32_t ifd);

// The one page whose directory link names, or nullopt when it cannot be read or a strip runs
// past the end of the file. Enough for reading the page; an edit needs ReadPages' checks.
std::optional<PageInfo> ReadPage(int fd, std::uint64_t fileSize, const PageLink& link);

// The 8-byte header whose first-page pointer is firstIfd.
std::vector<std::uint8_t> MakeHeader(std::uint32_t firstIfd);

// Appends page's strip to out, whose first byte will lie at file offset base; returns what its
// directory is to record.
PageInfo AppendStrip(std::vector<std::uint8_t>& out, std::uint64_t base, const EncodedPage& page);

// Appends the directories of pages, whose strips are already placed, side by side in runs of at
// most kMaxRun, linked in order; the last points at after. Returns where the first one lies (after
// when pages is empty), and puts the new pages' links in *links when given. Directories lying
// together let the chain be read in a few large reads.
std::uint32_t AppendDirectories(std::vector<std::uint8_t>& out, std::uint64_t base,
                                const std::vector<PageInfo>& pages, std::uint32_t after,
                                std::vector<PageLink>* links = nullptr);

// Whether next's directory lies right after page's, in one run written by AppendDirectories.
bool SameRun(const PageLink& page, const PageLink& next);

void PutU32(std::vector<std::uint8_t>& out, std::size_t pos, std::uint32_t value);

}  // namespace tamberlo::scanfile
