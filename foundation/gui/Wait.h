#pragma once
// Waiting for a file that another program writes, with the event loop
// turning so that the rest of the program keeps working meanwhile.
#include "foundation/WaitForFile.h"

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

// The wait window: "Przerwij" aborts, the close box gives up, the timer
// closes it when the file is reached.
class TWaitFrm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitFrm(QWidget* parent = nullptr);

    QLabel* Info = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QTimer* Timer1 = nullptr;

    std::string filetowait;
    int filestatetowait = 0;
    int flimit = 0;
    int ftime = 0;
    std::string finfo2;
    int foptions = 0;
    int fleft = 0;

    // First activation: remembers the left position, moves the window off
    // the screen with options 1 and starts the timer.
    void FormActivate();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool activated_ = false;
    bool limitNoted_ = false;
};
