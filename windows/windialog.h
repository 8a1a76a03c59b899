#pragma once

#include "platform/forms/form.h"

class QLabel;
class QPushButton;

// Form1: the congratulation dialog a cleared board shows. Creating it plays
// the win sound; "Close" ends the program, "Play Another Game" brings the main
// window forward and leaves the dialog open behind it.
struct WinDialogControls;

class WinDialog : public platform::FormWith<WinDialogControls>
{
    Q_OBJECT

public:
    WinDialog();
    ~WinDialog() override;

    void Command1_Click(); // Close
    void Command2_Click(); // Play Another Game

    QWidget *dialog();
    QLabel *Label1();
    QPushButton *Command1();
    QPushButton *Command2();

signals:
    // "Play Another Game": the main window is to come to the front.
    void playAnotherGame();

protected:
    QWidget *buildWindow(Controls *ui) override;
    void Form_Load() override;
    void Form_Activate() override;
    void showWindow() override;

private:
    // Shown, not yet active: its name is told as news at its activation.
    bool m_newsAtActivation = false;
};
