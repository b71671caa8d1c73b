#pragma once
// Edit box holding a number: shown with Precision decimals (below 0: the
// general form with up to 15 significant digits) and a decimal comma;
// read tolerantly (a point or a comma, spaces and units ignored). A text
// without a digit is left as it is when the field shows its value again.
#include <QLineEdit>
#include <functional>
#include <string>

class TValEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
public:
    explicit TValEdit(QWidget* parent = nullptr);

    int Precision() const { return fPrecision; }
    // Stores the precision and shows the current value again.
    void SetPrecision(int precision);

    long double Value() const;
    void SetValue(long double value);
    // The value rounded to the nearest integer, ties to even (clamped to
    // the integer range).
    int RoundValue() const;

    // The text a value is shown with at a precision.
    static std::string FormatValue(long double value, int precision);

    // Called when the field loses the focus, before the value is shown again.
    std::function<void()> OnExit;

    // While one of these exists (a form being built from its description),
    // setting Precision does not rewrite the text.
    class TFormLoading {
    public:
        TFormLoading();
        ~TFormLoading();
        TFormLoading(const TFormLoading&) = delete;
        TFormLoading& operator=(const TFormLoading&) = delete;
    };

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Reformat();

    int fPrecision = 0;
};
