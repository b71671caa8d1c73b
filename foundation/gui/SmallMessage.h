#pragma once
// A small borderless "please wait" notice, shown without waiting; at most
// one at a time.
#include <QString>
#include <QWidget>
#include <string>

class QLabel;

class TSmallMessageFrm : public QWidget {
    Q_OBJECT
public:
    explicit TSmallMessageFrm(QWidget* parent = nullptr);

    QLabel* Panel1 = nullptr;

    void Timer1Timer();
};

// Closes a shown notice, then shows a new one with Text at once.
void ShowSmallMessage(const QString& Text);
void ShowSmallMessage(const std::string& Text);
// Closes and frees the shown notice, if any.
void CloseSmallMessage();
// The shown notice, or null.
TSmallMessageFrm* CurrentSmallMessage();
