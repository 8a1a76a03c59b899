#include "windows/windialog.h"

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dialogwindow.h"
#include "platform/fonts.h"
#include "platform/units.h"
#include "windows/mainframe.h"
#include "windows/program.h"
#include "windows/winsound.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// Design data, twips.
constexpr int width = 6135;
constexpr int height = 1230;
// The label reaches past the right edge on purpose; the window clips it.
constexpr platform::TwipsBox label1Box{120, 120, 6255, 615};
constexpr platform::TwipsBox command1Box{3360, 720, 855, 375};
constexpr platform::TwipsBox command2Box{1200, 720, 1695, 375};

} // namespace

struct WinDialogControls
{
    QWidget *dialog = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
};

WinDialog::WinDialog() : FormWith("Form1") {}
WinDialog::~WinDialog() = default;

QWidget *WinDialog::buildWindow(Controls *ui)
{
    ui->dialog = platform::makeDialogWindow(QString::fromStdString(name()), QStringLiteral("VARMOLD"), width, height);
    // Screen readers read the dialog as an alert with its message.
    ui->dialog->setAccessibleName(QStringLiteral("Excellent!  Great Memory!"));
    platform::setAccessibleRole(ui->dialog, QAccessible::AlertMessage);
    ui->Label1 = platform::makeLabel(ui->dialog, QStringLiteral("Excellent!  Great Memory!"), label1Box,
                                     platform::designFont(QStringLiteral("Arial"), 24, true, true),
                                     platform::windowGrey);
    const QFont buttonFont = ui->dialog->font();
    ui->Command1 = platform::makeButton(ui->dialog, QStringLiteral("Close"), command1Box, buttonFont);
    ui->Command2 = platform::makeButton(ui->dialog, QStringLiteral("Play Another Game"), command2Box, buttonFont);
    ui->Label1->setObjectName(QStringLiteral("Label1"));
    ui->Command1->setObjectName(QStringLiteral("Command1"));
    ui->Command2->setObjectName(QStringLiteral("Command2"));
    QWidget::setTabOrder(ui->Command1, ui->Command2);
    ui->Command1->setFocus();
    connectHandler(ui->Command1, &QPushButton::clicked, [this] { Command1_Click(); });
    connectHandler(ui->Command2, &QPushButton::clicked, [this] { Command2_Click(); });
    return ui->dialog;
}

void WinDialog::Form_Load()
{
    playWinSound();
}

void WinDialog::showWindow()
{
    // Said each time the dialog comes forward, to the window the player is
    // in (the dialog takes the focus only after this) and to the dialog.
    platform::speak({QApplication::focusWidget(), ui().dialog}, ui().Label1->text());
    platform::showDialogWindow(ui().dialog);
    platform::announce(ui().dialog, QAccessible::Alert);
}

void WinDialog::Command1_Click()
{
    unload();
    platform::Application::End();
}

void WinDialog::Command2_Click()
{
    MDIForm1().show();
}

QWidget *WinDialog::dialog() { return ui().dialog; }
QLabel *WinDialog::Label1() { return ui().Label1; }
QPushButton *WinDialog::Command1() { return ui().Command1; }
QPushButton *WinDialog::Command2() { return ui().Command2; }
