/*
 * Builds a small dialog showing the product name, the version and a picture, with an OK button
 * that unloads it. buildWindow creates the widgets and stores their pointers in the record it is
 * given; showWindow and the accessors read them back through ui().
 */
#include "windows/aboutdialog.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/controls.h"
#include "platform/forms/dialogwindow.h"
#include "platform/forms/fonts.h"
#include "platform/forms/units.h"
#include "windows/pictures.h"

#include <QLabel>
#include <QPushButton>

using platform::ImageControl;

namespace {

// Design data, twips.
constexpr int width = 5790;
constexpr int height = 4095;
constexpr platform::TwipsBox label1Box{1320, 360, 3015, 615};
constexpr platform::TwipsBox label3Box{1320, 960, 2175, 375};
constexpr platform::TwipsBox iconBox{2280, 1800, 1095, 735};
constexpr platform::TwipsBox command1Box{2520, 3120, 855, 495};

} // namespace

// Filled in by buildWindow: the pointers are null until then, and the record itself frees nothing.
struct AboutDialogControls
{
    QWidget *dialog = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    ImageControl *imgChoice = nullptr;
    QPushButton *Command1 = nullptr;
};

AboutDialog::AboutDialog() : FormWith("Form4") {}
// Defaulted here rather than in the header, where AboutDialogControls is only declared, so that
// destroying the record sees the complete type.
AboutDialog::~AboutDialog() = default;

QWidget *AboutDialog::buildWindow(Controls *ui)
{
    ui->dialog = platform::makeDialogWindow(QString::fromStdString(name()), QStringLiteral("Form4"), width, height,
                                            handPointer());
    // Gives a screen reader something more telling than Form4.
    ui->dialog->setAccessibleName(QStringLiteral("About Quillmere"));
    platform::setAccessibleRole(ui->dialog, QAccessible::Dialog);
    ui->Label1 = platform::makeLabel(ui->dialog, "Label1", QStringLiteral("Quillmere"), label1Box,
                                     platform::designFont(QStringLiteral("MS Sans Serif"), 9.75, true));
    // The version is joined to the text at compile time, so QUILLMERE_VERSION has to be a macro
    // that expands to a string literal.
    ui->Label3 = platform::makeLabel(ui->dialog, "Label3", QStringLiteral("Version " QUILLMERE_VERSION), label3Box,
                                     platform::designFont(QStringLiteral("MS Sans Serif"), 13.5, true),
                                     platform::windowGrey);
    ui->imgChoice = new ImageControl(ImageControl::Sizing::Stretch, ui->dialog);
    ui->imgChoice->setGeometry(platform::pixels(iconBox));
    ui->imgChoice->setPicture(picture("smiley"));
    ui->imgChoice->setAccessibleName(QStringLiteral("Quillmere logo"));
    ui->Command1 = platform::makeButton(ui->dialog, "Command1", QStringLiteral("OK"), command1Box, ui->dialog->font());
    ui->imgChoice->setObjectName(QStringLiteral("imgChoice"));
    // With the focus on the only button, Space closes the dialog at once.
    ui->Command1->setFocus();
    connectHandler(ui->Command1, &QPushButton::clicked, [this] { Command1_Click(); });
    return ui->dialog;
}

void AboutDialog::showWindow()
{
    platform::showDialogWindow(ui().dialog);
}

void AboutDialog::Command1_Click()
{
    unload();
}

QWidget *AboutDialog::dialog() { return ui().dialog; }
QLabel *AboutDialog::Label1() { return ui().Label1; }
QLabel *AboutDialog::Label3() { return ui().Label3; }
ImageControl *AboutDialog::imgChoice() { return ui().imgChoice; }
QPushButton *AboutDialog::Command1() { return ui().Command1; }
