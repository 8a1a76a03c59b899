#pragma once

#include "platform/forms/form.h"
#include "platform/forms/imagecontrol.h"

class QLabel;
class QPushButton;

// Form4: the About dialog with the product name, version and program icon.
struct AboutDialogControls;

class AboutDialog : public platform::FormWith<AboutDialogControls>
{
public:
    AboutDialog();
    ~AboutDialog() override;

    void Command1_Click(); // OK

    QWidget *dialog();
    QLabel *Label1();
    QLabel *Label3();
    platform::ImageControl *imgChoice();
    QPushButton *Command1();

protected:
    QWidget *buildWindow(Controls *ui) override;
    void showWindow() override;

};
