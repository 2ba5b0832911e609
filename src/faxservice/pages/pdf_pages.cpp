#include "faxservice/pages/pdf_pages.h"

#include <unistd.h>

#include <cmath>
#include <optional>
#include <set>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/page_raster.h"

namespace tamberlo::fax {
namespace {

// A scanner page's drawing instructions are a few dozen bytes; longer ones are a drawn page.
constexpr std::size_t kMaxImagePageContent = 4096;
// Largest page drawn, in points (a metre square: posters, not fax pages, are refused).
constexpr double kMaxPagePoints = 2835;
// qpdf walks the page tree by recursion, so a deep tree would end the process (its stack)
// before any check of qpdf's own; the tree is walked here first. Real trees are a few levels
// deep, and every page is one node besides the few that hold them.
constexpr int kMaxPageTreeDepth = 64;
constexpr std::size_t kMaxPageTreeNodes = 2 * limits::kMaxPages;
// Objects a document may have at all: far more than a thousand pages of text need.
constexpr std::size_t kMaxObjects = 1000000;

[[noreturn]] void Unreadable(const std::string& reason) {
  throw ComponentError(faxerr::kUnreadableDocument, reason);
}

// qpdf reports damage with its own exceptions; they leave this file as the service's error.
template <class Step>
auto ReadingPdf(Step&& step) {
  try {
    return step();
  } catch (const ComponentError&) {
    throw;
  } catch (const std::exception& e) {
    Unreadable(std::string("the PDF is damaged: ") + e.what());
  }
}

// The operators of a page's content: an image page is "q w 0 0 h x y cm /Name Do Q".
class ImagePageContent : public QPDFObjectHandle::ParserCallbacks {
 public:
  void handleObject(QPDFObjectHandle object) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "cm" && operands_.size() == 6 && !matrix_) {
      matrix_ = operands_;
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName() && !image_) {
      image_ = operands_[0].getName();
    } else if (op != "q" && op != "Q") {
      other_ = true;
    }
    operands_.clear();
  }
  void handleEOF() override {}

  // The image's name when the content draws one image and nothing else.
  std::optional<std::string> Image() const {
    return other_ || !operands_.empty() ? std::nullopt : image_;
  }
  const std::optional<std::vector<QPDFObjectHandle>>& Matrix() const { return matrix_; }

 private:
  std::vector<QPDFObjectHandle> operands_;
  std::optional<std::vector<QPDFObjectHandle>> matrix_;
  std::optional<std::string> image_;
  bool other_ = false;
};

struct Box {
  double x0 = 0;
  double y0 = 0;
  double width = 0;
  double height = 0;
};

std::optional<double> Number(QPDFObjectHandle value) {
  if (!value.isNumber()) return std::nullopt;
  return value.getNumericValue();
}

Box MediaBox(QPDFPageObjectHelper& page) {
  QPDFObjectHandle box = page.getMediaBox();
  if (!box.isArray() || box.getArrayNItems() != 4) Unreadable("a page of the PDF has no size");
  std::optional<double> v[4];
  for (int i = 0; i < 4; ++i) v[i] = Number(box.getArrayItem(i));
  if (!v[0] || !v[1] || !v[2] || !v[3]) Unreadable("a page of the PDF has no size");
  Box media{std::min(*v[0], *v[2]), std::min(*v[1], *v[3]), std::abs(*v[2] - *v[0]),
            std::abs(*v[3] - *v[1])};
  if (!(media.width >= 1 && media.height >= 1 && media.width <= kMaxPagePoints &&
        media.height <= kMaxPagePoints))
    Unreadable("a page of the PDF is larger than a fax can take");
  return media;
}

bool Near(const QPDFObjectHandle& value, double expected) {
  const std::optional<double> v = Number(value);
  return v && std::abs(*v - expected) < 0.5;
}

bool CoversPage(const std::vector<QPDFObjectHandle>& m, const Box& media) {
  return Near(m[0], media.width) && Near(m[1], 0) && Near(m[2], 0) && Near(m[3], media.height) &&
         Near(m[4], media.x0) && Near(m[5], media.y0);
}

// Collects decoded data up to the size of `into` and no further.
class BoundedSink : public Pipeline {
 public:
  explicit BoundedSink(std::vector<std::uint8_t>& into)
      : Pipeline("bounded", nullptr), into_(into) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > into_.size() - filled_) {
      overflow_ = true;
      throw std::length_error("image data longer than the image");
    }
    std::copy(data, data + len, into_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += len;
  }
  void finish() override {}
  bool Whole() const { return !overflow_ && filled_ == into_.size(); }
  bool Overflowed() const { return overflow_; }
  std::size_t Filled() const { return filled_; }

 private:
  std::vector<std::uint8_t>& into_;
  std::size_t filled_ = 0;
  bool overflow_ = false;
};

// The page's drawing instructions when they are no longer than an image page's; read no
// further than that, since a few compressed bytes can inflate to gigabytes.
std::optional<std::string> ShortContent(QPDFPageObjectHelper& page) {
  std::vector<std::uint8_t> bytes(kMaxImagePageContent);
  BoundedSink sink(bytes);
  for (QPDFObjectHandle& stream : page.getPageContents()) {
    // qpdf swallows the sink's overflow and reports the stream as not decoded.
    if (!stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, false) || sink.Overflowed() ||
        sink.Filled() == bytes.size())
      return std::nullopt;
    sink.write(reinterpret_cast<const unsigned char*>("\n"), 1);
  }
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sink.Filled()));
}

// The page's image when the page is nothing but one image drawn over all of it.
std::optional<QPDFObjectHandle> WholePageImage(QPDFPageObjectHelper& page, const Box& media) {
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (rotate.isInteger() && rotate.getIntValue() % 360 != 0) return std::nullopt;
  const std::optional<std::string> text = ShortContent(page);
  if (!text) return std::nullopt;
  ImagePageContent content;
  QPDFObjectHandle::newStream(page.getObjectHandle().getOwningQPDF(), *text)
      .parseAsContents(&content);
  if (!content.Image() || !content.Matrix() || !CoversPage(*content.Matrix(), media))
    return std::nullopt;
  QPDFObjectHandle xobjects = page.getAttribute("/Resources", false).getKeyIfDict("/XObject");
  QPDFObjectHandle image = xobjects.getKeyIfDict(*content.Image());
  if (!image.isStream() || !image.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
    return std::nullopt;
  return image;
}

// How an image's samples are stored, when this file decodes them itself.
enum class Coding { Group4, Plain };

std::optional<Coding> SupportedCoding(QPDFObjectHandle dict) {
  const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
  if (!mask && !(dict.getKey("/BitsPerComponent").isInteger() &&
                 dict.getKey("/BitsPerComponent").getIntValue() == 1 &&
                 dict.getKey("/ColorSpace").isNameAndEquals("/DeviceGray")))
    return std::nullopt;
  if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return std::nullopt;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  if (filter.isNull() || filter.isNameAndEquals("/FlateDecode")) return Coding::Plain;
  if (!filter.isNameAndEquals("/CCITTFaxDecode")) return std::nullopt;
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  QPDFObjectHandle k = parms.getKeyIfDict("/K");
  QPDFObjectHandle align = parms.getKeyIfDict("/EncodedByteAlign");
  if (!(k.isInteger() && k.getIntValue() < 0) || (align.isBool() && align.getBoolValue()))
    return std::nullopt;
  return Coding::Group4;
}

// True when the image's samples say 1 = black: a Decode of [1 0] or a fax image's BlackIs1
// (the two flip it each once).
bool OnesAreBlack(QPDFObjectHandle dict, Coding coding) {
  bool ones = false;
  QPDFObjectHandle decode = dict.getKey("/Decode");
  if (decode.isArray() && decode.getArrayNItems() == 2 && Near(decode.getArrayItem(0), 1))
    ones = !ones;
  if (coding == Coding::Group4) {
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
    QPDFObjectHandle blackIs1 = parms.getKeyIfDict("/BlackIs1");
    if (!(blackIs1.isBool() && blackIs1.getBoolValue())) ones = !ones;
  }
  return ones;
}

Bitmap DecodePlain(QPDFObjectHandle image, std::uint32_t width, std::uint32_t height) {
  Bitmap page = Bitmap::White(width, height);
  BoundedSink sink(page.bits);
  if (!image.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false) || !sink.Whole())
    Unreadable("an image of the PDF is damaged");
  return page;
}

std::vector<std::uint8_t> CodedData(QPDFObjectHandle image, std::uint64_t fileSize) {
  const std::shared_ptr<Buffer> coded = image.getRawStreamData();
  if (coded->getSize() == 0 || coded->getSize() > fileSize)
    Unreadable("an image of the PDF is damaged");
  return std::vector<std::uint8_t>(coded->getBuffer(), coded->getBuffer() + coded->getSize());
}

std::uint32_t Dimension(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  if (!value.isInteger() || value.getIntValue() <= 0 || value.getIntValue() > limits::kMaxSide)
    Unreadable("an image of the PDF has no believable size");
  return static_cast<std::uint32_t>(value.getIntValue());
}

// The rows of a whole-page image, or nothing when they are not ones this file decodes.
std::optional<SourcePage> ImagePage(QPDFObjectHandle image, const Box& media,
                                    std::uint64_t fileSize) {
  QPDFObjectHandle dict = image.getDict();
  const std::optional<Coding> coding = SupportedCoding(dict);
  if (!coding) return std::nullopt;
  const std::uint32_t width = Dimension(dict, "/Width");
  const std::uint32_t height = Dimension(dict, "/Height");
  CheckPageSize(width, height);
  const bool inverted = !OnesAreBlack(dict, *coding);
  SourcePage page;
  if (*coding == Coding::Group4) {
    page = PageOfGroup4(width, height, height, {CodedData(image, fileSize)}, inverted);
  } else {
    Bitmap bitmap = DecodePlain(image, width, height);
    if (inverted) Invert(bitmap);
    page = PageOfBitmap(std::move(bitmap));
  }
  page.xDpi = width * 72.0 / media.width;
  page.yDpi = height * 72.0 / media.height;
  return page;
}

// A node of the page tree with children (/Kids) is a branch, any other one a page.
bool IsBranch(QPDFObjectHandle node) { return node.isDictionary() && node.hasKey("/Kids"); }

// Refuses a PDF whose page tree qpdf could not walk within bounds: too many objects, a tree
// too deep or too large, or a branch reached twice (a loop, or a shared branch whose pages
// would be counted again and again). Walked without recursion, one node at a time.
void CheckPageTree(QPDF& pdf) {
  if (pdf.getXRefTable().size() > kMaxObjects)
    Unreadable("the PDF has more objects than a fax can take");
  struct Branch {
    QPDFObjectHandle node;
    int depth;
  };
  std::vector<Branch> pending{{pdf.getRoot().getKey("/Pages"), 1}};
  std::set<QPDFObjGen> branches;
  std::size_t nodes = 1;
  while (!pending.empty()) {
    Branch branch = pending.back();
    pending.pop_back();
    if (branch.node.isIndirect() && !branches.insert(branch.node.getObjGen()).second)
      Unreadable("the PDF's page tree has a loop or a shared branch");
    QPDFObjectHandle kids = branch.node.getKeyIfDict("/Kids");
    const int count = kids.isArray() ? kids.getArrayNItems() : 0;
    for (int i = 0; i < count; ++i) {
      if (++nodes > kMaxPageTreeNodes) Unreadable("the PDF has more pages than a fax can take");
      QPDFObjectHandle kid = kids.getArrayItem(i);
      if (!IsBranch(kid)) continue;
      if (branch.depth >= kMaxPageTreeDepth)
        Unreadable("the PDF's page tree is deeper than " + std::to_string(kMaxPageTreeDepth) +
                   " levels");
      pending.push_back({kid, branch.depth + 1});
    }
  }
}

}  // namespace

PdfPages::PdfPages(int fd, std::uint64_t size, const FaxGrid& grid)
    : fd_(fd), size_(size), grid_(grid) {
  const int own = dup(fd);
  file_.reset(own < 0 ? nullptr : fdopen(own, "rb"));
  if (!file_) {
    if (own >= 0) close(own);
    throw ComponentError(faxerr::kLocalFailure, "cannot read the document");
  }
  pdf_ = std::make_unique<QPDF>();
  pdf_->setSuppressWarnings(true);
  pdf_->setAttemptRecovery(false);
  ReadingPdf([&] {
    pdf_->processFile("document", file_.get(), false);
    CheckPageTree(*pdf_);
    if (pdf_->getAllPages().size() > static_cast<std::size_t>(limits::kMaxPages))
      Unreadable("the PDF has more pages than a fax can take");
    if (pdf_->getAllPages().empty()) Unreadable("the PDF has no pages");
  });
}

PdfPages::~PdfPages() = default;

int PdfPages::Count() const { return static_cast<int>(pdf_->getAllPages().size()); }

SourcePage PdfPages::Page(int index) {
  return ReadingPdf([&] {
    QPDFPageObjectHelper page(pdf_->getAllPages().at(static_cast<std::size_t>(index)));
    const Box media = MediaBox(page);
    if (const std::optional<QPDFObjectHandle> image = WholePageImage(page, media)) {
      if (std::optional<SourcePage> decoded = ImagePage(*image, media, size_))
        return std::move(*decoded);
    }
    CheckPageSize(static_cast<std::uint64_t>(media.width / 72 * kFaxXDpi),
                  static_cast<std::uint64_t>(media.height / 72 * grid_.yDpi));
    return PageOfBitmap(RasterisePdfPage(fd_, index + 1, kFaxXDpi, grid_.yDpi));
  });
}

}  // namespace tamberlo::fax
