#pragma once

#include "platform/form.h"
#include "platform/imagecontrol.h"

#include <memory>

class QLabel;
class QPushButton;

// Form4: the About dialog with the product name, version and program icon.
class AboutDialog : public platform::Form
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
    QWidget *createWindow() override;
    void showWindow() override;
    void releaseControls() override;

private:
    struct Controls;
    Controls &ui();
    std::unique_ptr<Controls> m_ui;
};
