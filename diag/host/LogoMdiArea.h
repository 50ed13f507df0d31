#pragma once

// The host's MDI area with the product's name and the program's title
// behind its children, shown while none is open.

#include <QMdiArea>
#include <QString>

namespace ondalink::host {

class LogoMdiArea final : public QMdiArea {
public:
    LogoMdiArea(QString title, QWidget* parent) : QMdiArea(parent), title_(std::move(title)) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

}  // namespace ondalink::host
