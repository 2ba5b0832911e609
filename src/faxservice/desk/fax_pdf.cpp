/*
 * Turns 1-bit page images into a PDF with one page per image, each page sized from the image's
 * pixels and dots per metre. WriteFaxPdf starts an empty document and has AddImagePage append each
 * image, in the vector's order, as an image XObject drawn by a one-line content stream from
 * DrawImage. It then writes the file, and any std::exception on the way becomes a kLocalFailure.
 */
#include "faxservice/desk/fax_pdf.h"

#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>

#include "common/component_error.h"
#include "faxservice/desk/fax_sheets.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// The content stream that draws image /Page over the whole page of that size in points.
std::string DrawImage(double width, double height) {
  // An image XObject fills the unit square, so the cm matrix scales it to width by height points,
  // and q and Q keep that scaling to this one drawing.
  return "q " + QString::number(width, 'f', 2).toStdString() + " 0 0 " +
         QString::number(height, 'f', 2).toStdString() + " 0 0 cm /Page Do Q\n";
}

void AddImagePage(QPDF& pdf, const QImage& page) {
  // The rows as a 1-bit DeviceGray stream, 1 drawn black.
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, PackedRows(page));
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(page.width()));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(page.height()));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
  // DeviceGray reads 1 as white, so the decode array [1 0] inverts it and a set bit, black in
  // FaxColours, is painted black.
  dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
  // Points from pixels: dots per metre times 0.0254 is dots per inch, at 72 points an inch, so
  // 1728 pixels at 8000 dots per metre (203.2 per inch) give 612.28 points.
  const double width = page.width() * 72.0 / (page.dotsPerMeterX() * 0.0254);
  const double height = page.height() * 72.0 / (page.dotsPerMeterY() * 0.0254);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Page", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle pageDict = QPDFObjectHandle::newDictionary();
  pageDict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  pageDict.replaceKey(
      "/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                       QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                       QPDFObjectHandle::newReal(width, 2), QPDFObjectHandle::newReal(height, 2)}));
  pageDict.replaceKey("/Resources", resources);
  pageDict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, DrawImage(width, height)));
  // False appends rather than prepends, which keeps the PDF's pages in the vector's order.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(pageDict)),
                                      false);
}

}  // namespace

void WriteFaxPdf(const std::vector<QImage>& pages, const QString& path) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    for (const QImage& page : pages) AddImagePage(pdf, page);
    // The writer keeps the name and opens the file only in write(): the bytes must outlive it.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.write();
  } catch (const std::exception& e) {
    throw ComponentError(faxerr::kLocalFailure,
                         std::string("The fax could not be written: ") + e.what());
  }
}

}  // namespace tamberlo::fax
