/*
 * Fills the about box in one pass of the constructor: the base class takes title and credits, then
 * the lines, the module grid and the button are added in turn. Labels come from the language file,
 * while version and rows arrive ready from the caller.
 */
#include "desktop/binder/FrmBinderAbout.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "gui/Widgets.h"

namespace ondalink::binder {

using gui::Q;

TFrmBinderAbout::TFrmBinderAbout(const std::string& languagePath, const std::string& productVersion,
                                 const std::vector<ModuleVersionRow>& rows, QWidget* parent)
    : gui::AboutBox({.title = Q(GetBinderText(languagePath, "DocInfoProduct")),
                     .creditsTitle = QApplication::applicationName(),
                     .creditsText = kBinderCreditsText},
                    parent) {
    auto text = [&languagePath](const char* key) { return Q(GetBinderText(languagePath, key)); };
    AddLine(kCompanyName);
    AddLine(kProductName, 8, true);
    // An empty version leaves the line blank instead of a bare "Version "; "2.1" gives "Version
    // 2.1".
    lblAppVersion_ = AddLine(productVersion.empty() ? QString() : Q("Version " + productVersion));
    AddLine(kCopyright);

    AddBelow(gui::PlainLabel(text("InstalledModules"), this));
    grdModuli_ = new QTableWidget(this);
    grdModuli_->setColumnCount(2);
    grdModuli_->setHorizontalHeaderLabels({text("ModuleName"), text("ModuleVersion")});
    grdModuli_->verticalHeader()->hide();
    grdModuli_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuli_->setSelectionMode(QAbstractItemView::NoSelection);
    grdModuli_->horizontalHeader()->setStretchLastSection(true);
    // With nothing to list, the grid keeps its one empty row.
    grdModuli_->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
    // The table takes ownership of each item. With no rows the loop is skipped and the single row
    // stays without items.
    for (size_t r = 0; r < rows.size(); ++r) {
        grdModuli_->setItem(static_cast<int>(r), 0, new QTableWidgetItem(Q(rows[r].name)));
        grdModuli_->setItem(static_cast<int>(r), 1, new QTableWidgetItem(Q(rows[r].version)));
    }
    // Only the first column needs a width, as the last one stretches over the rest.
    grdModuli_->setColumnWidth(0, 140);
    grdModuli_->setMinimumSize(360, 200);
    AddBelow(grdModuli_);
    AddButton();
}

}  // namespace ondalink::binder
