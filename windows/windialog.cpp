#include "windows/windialog.h"

#include "platform/a11y/accessibility.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/dialogwindow.h"
#include "platform/forms/fonts.h"
#include "platform/forms/units.h"
#include "windows/pictures.h"
#include "windows/winsound.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

namespace {

// Design data, twips.
constexpr int width = 6135;
constexpr int height = 1230;
// The label reaches past the right edge on purpose; the window clips it.
constexpr platform::TwipsBox label1Box{120, 120, 6255, 615};
constexpr platform::TwipsBox command1Box{3360, 720, 855, 375};
constexpr platform::TwipsBox command2Box{1200, 720, 1695, 375};
// Label1's caption, which is also what the dialog reads as.
constexpr char winText[] = "Excellent!  Great Memory!";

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
    ui->dialog = platform::makeDialogWindow(QString::fromStdString(name()), QStringLiteral("VARMOLD"), width, height,
                                            handPointer());
    // Screen readers read the dialog as an alert with its message.
    const QString message = QString::fromLatin1(winText);
    ui->dialog->setAccessibleName(message);
    platform::setAccessibleRole(ui->dialog, QAccessible::AlertMessage);
    ui->Label1 = platform::makeLabel(ui->dialog, "Label1", message, label1Box,
                                     platform::designFont(QStringLiteral("Arial"), 24, true, true),
                                     platform::windowGrey);
    const QFont buttonFont = ui->dialog->font();
    ui->Command1 = platform::makeButton(ui->dialog, "Command1", QStringLiteral("Close"), command1Box, buttonFont);
    ui->Command2 =
        platform::makeButton(ui->dialog, "Command2", QStringLiteral("Play Another Game"), command2Box, buttonFont);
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
    platform::showDialogWindow(ui().dialog);
    platform::announce(ui().dialog, QAccessible::Alert);
    // The dialog's name also as news, sent once the dialog is active: a screen
    // reader that moved there silently speaks it, one that read the alert
    // passes over it (docs/accessibility.md says why it waits for activation).
    if (ui().dialog->isActiveWindow())
        platform::announceName(ui().dialog);
    else
        m_newsAtActivation = true;
}

void WinDialog::Form_Activate()
{
    // The dialog's name as news, once a showing has made it the active window.
    if (std::exchange(m_newsAtActivation, false))
        platform::announceName(ui().dialog);
}

void WinDialog::Command1_Click()
{
    unload();
    platform::Application::End();
}

void WinDialog::Command2_Click()
{
    emit playAnotherGame();
}

QWidget *WinDialog::dialog() { return ui().dialog; }
QLabel *WinDialog::Label1() { return ui().Label1; }
QPushButton *WinDialog::Command1() { return ui().Command1; }
QPushButton *WinDialog::Command2() { return ui().Command2; }

// The meta-object code here, where the window's control record is complete.
#include "moc_windialog.cpp"
