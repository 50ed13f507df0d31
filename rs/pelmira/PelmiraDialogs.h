#pragma once

// The small windows of the RS configuration program: the address dialog,
// the wait window shown while the alive test runs, and the test's results.

#include <QDialog>
#include <string>
#include <vector>

#include "rs/pelmira/PelmiraCore.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace ondalink::rs {

// One UPS server's address, new or edited.
class TFrmAddress : public QDialog {
public:
    TFrmAddress(const QString& title, const QString& action, const QString& cancel, const QString& address,
                QWidget* parent = nullptr);
    QLineEdit* TxtAddress() const { return txtAddress_; }

private:
    QLineEdit* txtAddress_ = nullptr;
};

// Borderless and on top of its owner while the alive test runs; the busy
// indicator moves as long as the user-interface thread is free.
class TFrmWait : public QDialog {
public:
    TFrmWait(const QString& message, QWidget* owner);
    QLabel* LblMsg() const { return lblMsg_; }
    QProgressBar* Animate() const { return animate_; }

private:
    QLabel* lblMsg_ = nullptr;
    QProgressBar* animate_ = nullptr;
};

// The alive test's answer per address: a lime or red cell, the address, the
// attempts.
class TFrmAliveResults : public QDialog {
public:
    TFrmAliveResults(const QString& title, const QString& hostTitle, const QString& retriesTitle,
                     const std::vector<AliveResultRow>& rows, QWidget* parent = nullptr);
    QTableWidget* GrdResults() const { return grdResults_; }

private:
    QTableWidget* grdResults_ = nullptr;
};

}  // namespace ondalink::rs
