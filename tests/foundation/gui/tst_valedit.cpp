// Numeric edit: texts under both decimal separators, reading, rounding,
// and when the text is shown again.
#include "foundation/FormatSettings.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/ValEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QtTest>

class TestValEdit : public QObject {
    Q_OBJECT

private slots:
    // A test may switch the separator to ','; resetting it here keeps that from carrying into the
    // next test.
    void cleanup() { SetDecimalSeparator('.'); }

    void format_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("withPoint");
        QTest::addColumn<QString>("withComma");
        // Both columns expect a comma even under the point separator, so the shown text uses ','
        // whatever the setting; precision -1 gives the general form and 0 or more gives fixed
        // decimals.
        QTest::newRow("general") << 1234.5 << -1 << "1234,5" << "1234,5";
        QTest::newRow("general integer") << 42.0 << -1 << "42" << "42";
        // 0.1 + 0.2 is 0.30000000000000004 as a double; at no more than 15 significant digits it
        // becomes 0.300000000000000, and the trailing zeros are dropped, giving "0,3".
        QTest::newRow("general 15 digits") << 0.1 + 0.2 << -1 << "0,3" << "0,3";
        QTest::newRow("general negative") << -0.125 << -1 << "-0,125" << "-0,125";
        // Large and small magnitudes use an upper-case E with no '+' and no leading zeros in the
        // exponent, while 0.00002 still prints in full.
        QTest::newRow("general large") << 1e20 << -1 << "1E20" << "1E20";
        QTest::newRow("general small") << 1.5e-7 << -1 << "1,5E-7" << "1,5E-7";
        QTest::newRow("general just above exponent form") << 0.00002 << -1 << "0,00002" << "0,00002";
        QTest::newRow("fixed") << 1234.5 << 2 << "1234,50" << "1234,50";
        QTest::newRow("fixed rounds") << 2.71828 << 3 << "2,718" << "2,718";
        QTest::newRow("fixed zero decimals") << 7.0 << 0 << "7" << "7";
        // -0.0001 rounds to zero at two decimals, and the sign is dropped rather than shown as
        // "-0,00".
        QTest::newRow("fixed no minus on zero") << -0.0001 << 2 << "0,00" << "0,00";
        QTest::newRow("precision 0 after construction") << 12.75 << 0 << "13" << "13";
    }
    void format() {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(QString, withPoint);
        QFETCH(QString, withComma);
        TValEdit edit;
        edit.SetPrecision(precision);
        SetDecimalSeparator('.');
        // The value is set again after each switch so each comparison sees text made under that
        // separator.
        edit.SetValue(value);
        QCOMPARE(edit.text(), withPoint);
        SetDecimalSeparator(',');
        edit.SetValue(value);
        QCOMPARE(edit.text(), withComma);
        // What is shown reads back as the value shown.
        QCOMPARE(static_cast<double>(edit.Value()), edit.text().replace(',', '.').toDouble());
    }

    void read_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        // Reading accepts either separator and skips spaces; RoundValue rounds halves to even, so
        // 12.5 gives 12, 3.5 gives 4 and -2.5 gives -2.
        QTest::newRow("spaces and point") << "1 234.56" << 1234.56 << 1235;
        QTest::newRow("comma") << "12,5" << 12.5 << 12;
        QTest::newRow("tie up to even") << "3,5" << 3.5 << 4;
        QTest::newRow("negative tie") << "-2.5" << -2.5 << -2;
        // Text after the number, such as a unit, is ignored, and an empty text reads as 0.
        QTest::newRow("unit ignored") << "15 m" << 15.0 << 15;
        QTest::newRow("empty") << "" << 0.0 << 0;
        // 1e12 lies above the int range, so RoundValue clamps to 2147483647 while Value keeps the
        // full double.
        QTest::newRow("beyond integer range") << "1e12" << 1e12 << 2147483647;
    }
    void read() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(int, rounded);
        // A fresh edit for each separator shows that reading gives the same value under both
        // settings.
        for (char sep : {'.', ','}) {
            SetDecimalSeparator(sep);
            TValEdit edit;
            edit.setText(text);
            QCOMPARE(static_cast<double>(edit.Value()), value);
            QCOMPARE(edit.RoundValue(), rounded);
        }
    }

    void precisionShowsValueAgain() {
        TValEdit edit;
        // A new edit starts at precision 0. Changing precision reformats the current text at once,
        // and going back to -1 keeps the rounded 3,14 rather than the typed 3.14159.
        QCOMPARE(edit.Precision(), 0);
        edit.setText("3.14159");
        edit.SetPrecision(2);
        QCOMPARE(edit.text(), QString("3,14"));
        edit.SetPrecision(-1);
        QCOMPARE(edit.text(), QString("3,14"));
    }

    void formLoadingKeepsText() {
        TValEdit edit;
        {
            // While the guard lives, setting text and Precision leaves the text as given, and it
            // stays empty after the guard's scope ends.
            TValEdit::TFormLoading loading;
            edit.setText("");
            edit.setProperty("Precision", -1);
        }
        QCOMPARE(edit.Precision(), -1);
        QCOMPARE(edit.text(), QString());
    }

    void enterAndFocusLossShowAgain() {
        TValEdit edit;
        edit.SetPrecision(3);
        edit.setText("1.5");
        // Return reformats the typed text to the set precision.
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.text(), QString("1,500"));

        QString seenByExit;
        // OnExit runs before the reformat, since it still sees the typed "2 m".
        edit.OnExit = [&] { seenByExit = edit.text(); };
        edit.setText("2 m");
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
        QCOMPARE(seenByExit, QString("2 m"));
        QCOMPARE(edit.text(), QString("2,000"));

        // No number is made of a text that holds none.
        for (const QString text : {"", "  ", "abc", "-"}) {
            // A text with no number stays as typed on both focus loss and Return, rather than
            // becoming 0,000.
            edit.setText(text);
            QApplication::sendEvent(&edit, &out);
            QCOMPARE(edit.text(), text);
            QTest::keyClick(&edit, Qt::Key_Return);
            QCOMPARE(edit.text(), text);
        }
    }

    void tagsItsKind() {
        TValEdit edit;
        // ControlClass gives the control's class name.
        QCOMPARE(QString::fromStdString(ControlClass(&edit)), QString("TValEdit"));
    }
};

QTEST_MAIN(TestValEdit)
#include "tst_valedit.moc"
