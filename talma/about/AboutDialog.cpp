#include "AboutDialog.h"

#include "CubicWin.h"
#include "ui_ABOUT.h"

#include <QVBoxLayout>

#include <cstdio>

#ifndef TALMA_VERSION
#define TALMA_VERSION "1.0"
#endif

namespace talma {

namespace {

// String 6000 of the terminal: the last line is filled with version and date.
constexpr char kAboutString[] = "TALMA\nTelnet terminal with loadable emulations\n"
                                "Written by the TALMA developers\n\nVer %s , %s";

} // namespace

QString AboutText(const char* version, const char* buildDate) {
    char text[512];
    std::snprintf(text, sizeof text, kAboutString, version, buildDate);
    return QString::fromUtf8(text);
}

QString AboutText() {
    return AboutText(TALMA_VERSION, __DATE__);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ABOUT>()) {
    ui_->setupUi(this);
    ui_->text189->setText(AboutText());
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    // The animation lies over the frame and takes its place.
    auto* layout = new QVBoxLayout(ui_->frame500);
    layout->setContentsMargins(0, 0, 0, 0);
    animation_ = new CubicWin(ui_->frame500);
    layout->addWidget(animation_);
}

AboutDialog::~AboutDialog() = default;

void RunAboutDialog(QWidget* parent) {
    AboutDialog dialog(parent);
    dialog.exec();
}

} // namespace talma
