#pragma once
// PDFs made to hurt whatever reads them, written byte by byte so that no library tidies them.
#include <cstdio>
#include <string>
#include <vector>

namespace tamberlo::testing {

// A PDF of the given objects (numbered from 1, the first the catalog) with a correct
// cross-reference table.
inline std::string PdfOfObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string PdfStream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// One page at the bottom of a page tree `levels` deep, each level a /Pages node of one kid:
// a reader that walks the tree by recursion runs out of stack (150,000 levels: 12 MB).
inline std::string DeepPageTreePdf(int levels) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 0; level < levels; ++level)
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(level + 3) + " 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /MediaBox [0 0 595 842] >>");
  return PdfOfObjects(objects);
}

// One A4 page that draws a form, which draws the next form ten times, and so on `depth` forms
// down, the last filling the page: 10^(depth-1) fills of the whole page in 2 KB (7: about a
// million, minutes of pdftoppm's time).
inline std::string SlowToDrawPdf(int depth) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /XObject << /F 5 0 R >> >> >>",
      PdfStream("", "/F Do")};
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 595 842]";
  for (int level = 0; level < depth; ++level) {
    if (level == depth - 1) {
      objects.push_back(PdfStream(form, "0 0 595 842 re f"));
      break;
    }
    std::string draws;
    for (int i = 0; i < 10; ++i) draws += "/F Do ";
    objects.push_back(PdfStream(
        form + " /Resources << /XObject << /F " + std::to_string(6 + level) + " 0 R >> >>", draws));
  }
  return PdfOfObjects(objects);
}

}  // namespace tamberlo::testing
