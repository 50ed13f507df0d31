/*
 * Runs the poppler command line tools on a finished PDF to get its page count, the text of a page
 * or a picture of it. A tool that fails gives an empty result and no exception, so callers ask
 * HavePdfTools first to tell a missing tool from a bad PDF.
 */
#include "tests/desktop/PdfTools.h"

#include <sstream>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace ondalink::test {
namespace {

#ifdef ONDALINK_PDFINFO
// One macro decides for all three, so the build must define them together.
constexpr const char* kPdfInfo = ONDALINK_PDFINFO;
constexpr const char* kPdfToText = ONDALINK_PDFTOTEXT;
constexpr const char* kPdfToPpm = ONDALINK_PDFTOPPM;
#else
constexpr const char* kPdfInfo = "";
constexpr const char* kPdfToText = "";
constexpr const char* kPdfToPpm = "";
#endif

// What the tool wrote to stdout; nothing when it failed or ran past a minute.
std::optional<std::string> Run(const char* program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    const ProgramResult result = RunProgram(args, ChildOptions{}, 60000);
    if (result.exitCode != 0) return std::nullopt;
    return result.out;
}

}  // namespace

bool HavePdfTools() {
    return *kPdfInfo != '\0';
}

std::optional<int> PdfPageCount(const std::string& pdf) {
    const auto out = Run(kPdfInfo, {pdf});
    if (!out) return std::nullopt;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Pages:", 0) != 0) continue;
        try {
            // stoi skips the blanks after the colon; a value that is no number ends in the catch.
            return std::stoi(line.substr(6));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string PdfPageText(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    // First and last page are the same, which picks one page; the final "-" sends the text to
    // stdout.
    return Run(kPdfToText, {"-layout", "-f", n, "-l", n, pdf, "-"}).value_or("");
}

bool PdfPageToPng(const std::string& pdf, int page, int dpi, const std::string& pngBase) {
    const std::string n = std::to_string(page);
    // With -singlefile the tool adds only ".png" to the base name, no page number.
    return Run(kPdfToPpm, {"-png", "-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", pdf, pngBase})
        .has_value();
}

}  // namespace ondalink::test
