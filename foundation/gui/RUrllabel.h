#pragma once
// A label that opens an address when clicked.
#include <QColor>
#include <QLabel>
#include <functional>

enum class TUrlType { Http, Mail, Ftp, Custom };

using TNotifyEvent = std::function<void(QObject* sender)>;

class TRUrllabel : public QLabel {
    Q_OBJECT
public:
    // Blue underlined text, hand cursor, DetectMouse on, ActiveColor red.
    explicit TRUrllabel(QWidget* anOwner = nullptr);
    ~TRUrllabel() override;

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    bool DetectMouse() const { return FDetectMouse; }
    void SetDetectMouse(bool value) { FDetectMouse = value; }
    TUrlType UrlType() const { return FUrlType; }
    void SetUrlType(TUrlType value) { FUrlType = value; }
    const QString& CustomUrlType() const { return FCustomUrlType; }
    void SetCustomUrlType(const QString& value) { FCustomUrlType = value; }
    QColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(const QColor& value) { FActiveColor = value; }
    const QString& MailSubject() const { return FMailSubject; }
    // Accepted only while UrlType is Mail; otherwise a message says so.
    void SetMailSubject(const QString& value);
    const QString& URL() const { return FURL; }
    void SetURL(const QString& value);

    // The address a click opens.
    QString Address() const;
    // Opens Address() through the shell.
    virtual void Click();

    void CMMouseEnter();
    void CMMouseLeave();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetFontColor(const QColor& color);

    bool FDetectMouse = true;
    TUrlType FUrlType = TUrlType::Http;
    QString FCustomUrlType;
    QColor FActiveColor = Qt::red;
    QString FMailSubject;
    QString FURL;
    bool pressed_ = false;
};
