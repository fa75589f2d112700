#pragma once

// The small option dialogs: "Auto Detect Extensions" (the ASCII extension
// list), "Associate" (file associations) and the About box.

#include "profiles/Associations.h"

#include <QDialog>
#include <QImage>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ui {
class DLG_EXTENSIONS;
class DLG_ASSOCIATE;
class DLG_ABOUT;
} // namespace Ui

namespace orven {

// Edits ORVEN.EXT. "Exit" writes the list back; closing otherwise keeps the
// file as it was.
class ExtensionsDialog : public QDialog {
    Q_OBJECT
public:
    ExtensionsDialog(std::string extPath, QWidget* parent = nullptr);
    ~ExtensionsDialog() override;

    std::vector<std::string> entries() const;

    void add();         // "&Add"
    void remove();      // "&Delete"
    void exitAndSave(); // "Exit"

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_EXTENSIONS> ui_;
    std::string path_;
};

// Chooses the program for an extension and stores it in the association table.
class AssociateDialog : public QDialog {
    Q_OBJECT
public:
    AssociateDialog(AssociationTable& table, const std::string& extension,
                    QWidget* parent = nullptr);
    ~AssociateDialog() override;

    void lookUpExtension(); // selection change or focus loss of the extension combo
    void browse();
    void accept() override; // OK

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_ASSOCIATE> ui_;
    AssociationTable& table_;
};

// Facts for the About box, in its lines' shape.
struct MachineFacts {
    std::string system;      // processor and system, " Mode", paging when present
    std::string coprocessor; // "Present" or "Not Present"
    std::string memory;      // "%lu KB Free"
    std::string disk;        // "%lu KB Free" of the current directory
};
MachineFacts readMachineFacts();

// Whether the processor described by a /proc/cpuinfo text has floating-point
// hardware.
bool coprocessorPresent(std::string_view cpuinfo);

// How many palette entries a picture's colour table gives: the colours-used
// count when it is not 0, else by bits per pixel (2, 16, 256, none for 24).
int paletteEntries(int colorsUsed, int bitsPerPixel);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    const QImage& picture() const { return picture_; }
    const QVector<QRgb>& palette() const { return palette_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::DLG_ABOUT> ui_;
    QImage picture_;
    QVector<QRgb> palette_;
};

// The program's version string.
inline constexpr char kOrvenVersion[] = "1.0";

} // namespace orven
