#pragma once

// "Advanced Profile Parameters" (DLG_ADV_CONNECT): retries, time-out, port,
// initialize command, passive transfers, and the shared firewall.

#include "profiles/SessionProfile.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DLG_ADV_CONNECT;
}

class QKeyEvent;

namespace orven {

class AdvancedDialog : public QDialog {
    Q_OBJECT
public:
    AdvancedDialog(SessionProfile& working, QWidget* parent = nullptr);
    ~AdvancedDialog() override;

    void accept() override; // OK: the values into the working copy and [FIREWALL]

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void enableFirewallFields();
    void enableDataChoice();

    SessionProfile& working_;
    std::unique_ptr<Ui::DLG_ADV_CONNECT> ui_;
};

} // namespace orven
