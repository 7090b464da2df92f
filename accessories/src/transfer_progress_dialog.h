#pragma once
// The progress of one file transfer, sending or receiving, with a Cancel that stops it.
// Owner: the user-interface thread; made and owned by the manager window.
#include "acsry_module.h"

#include <QDialog>

#include <string>

class QLabel;
class QProgressBar;

namespace kvo::acsry {

class CAcsryMngrWnd;

class TransferProgressDialog : public QDialog {
public:
    enum Direction { Sending = 1, Receiving = 2 };

    TransferProgressDialog(CAcsryMngrWnd& manager, AcsryModule& module, Direction direction);
    ~TransferProgressDialog() override;

    Direction direction() const { return direction_; }
    void setFileLine(const std::string& line);
    void setMessageLine(const std::string& line);
    void setProgress(int percent, const std::string& line);
    int percent() const;
    QString fileLine() const;
    QString messageLine() const;
    // Cancel or Escape: stops the transfer and closes the dialog.
    void onCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    CAcsryMngrWnd& manager_;
    AcsryModule& module_;
    Direction direction_;
    QLabel* fileLine_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* messageLine_ = nullptr;
};

} // namespace kvo::acsry
