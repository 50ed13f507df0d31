#include "tests/desktop/PdfTools.h"

#include <QProcess>
#include <QStringList>

namespace ondalink::test {
namespace {

#ifdef ONDALINK_PDFINFO
constexpr const char* kPdfInfo = ONDALINK_PDFINFO;
constexpr const char* kPdfToText = ONDALINK_PDFTOTEXT;
constexpr const char* kPdfToPpm = ONDALINK_PDFTOPPM;
#else
constexpr const char* kPdfInfo = "";
constexpr const char* kPdfToText = "";
constexpr const char* kPdfToPpm = "";
#endif

std::optional<QString> Run(const char* program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

bool HavePdfTools() {
    return *kPdfInfo != '\0';
}

std::optional<int> PdfPageCount(const std::string& pdf) {
    const auto out = Run(kPdfInfo, {QString::fromStdString(pdf)});
    if (!out) return std::nullopt;
    for (const QString& line : out->split('\n')) {
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    }
    return std::nullopt;
}

std::string PdfPageText(const std::string& pdf, int page) {
    const QString n = QString::number(page);
    const auto out = Run(kPdfToText, {"-layout", "-f", n, "-l", n, QString::fromStdString(pdf), "-"});
    return out ? out->toStdString() : std::string();
}

bool PdfPageToPng(const std::string& pdf, int page, int dpi, const std::string& pngBase) {
    const QString n = QString::number(page);
    return Run(kPdfToPpm, {"-png", "-r", QString::number(dpi), "-f", n, "-l", n, "-singlefile",
                           QString::fromStdString(pdf), QString::fromStdString(pngBase)})
        .has_value();
}

}  // namespace ondalink::test
