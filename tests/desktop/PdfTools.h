#pragma once

// The poppler tools on a printed PDF, when the build found them.

#include <optional>
#include <string>

namespace ondalink::test {

bool HavePdfTools();
// The page count pdfinfo reports; nothing on failure.
std::optional<int> PdfPageCount(const std::string& pdf);
// The text of one page (1-based) as pdftotext gives it with its layout.
std::string PdfPageText(const std::string& pdf, int page);
// Renders one page as PNG at dpi into pngBase + ".png"; true on success.
bool PdfPageToPng(const std::string& pdf, int page, int dpi, const std::string& pngBase);

}  // namespace ondalink::test
