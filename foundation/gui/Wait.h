#pragma once
// Waiting for a file that another program writes, with the event loop
// turning so that the rest of the program keeps working meanwhile.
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

// Waits until FileName exists (State 1) or exists and is not empty (any
// other State). Returns 1 or 2 when reached, 0 on abort, on a silent
// time-out (Options 2) or when the window is closed. Options 0: one check,
// then the window; Options 1: about LimitSeconds - 1 seconds of checks,
// then the window off the screen until LimitSeconds ticks have passed, then
// shown with Info2 (or a note appended to Info); Options 2: checks for about
// LimitSeconds - 1 seconds and no window. The window goes through ExecModal.
int WaitForFile(const std::string& FileName, int State, const std::string& Info, int Options,
                int LimitSeconds, const std::string& Info2);
// The length of a second of WaitForFile's checks: 1000 ms; tests shorten it.
void SetWaitForFileSecond(int milliseconds);
