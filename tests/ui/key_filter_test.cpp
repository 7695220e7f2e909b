// The grid's key filter, character by character.

#include "ui_test_support.h"

#include <QTest>

// Gives the form's key handler one character at a time and compares what it leaves in its
// by-reference argument with the table. Accepted characters stay as they are, a comma turns into a
// dot, and a discarded one becomes the null character. The form is never shown and no key event is
// sent, so the handler is tested apart from the grid's editing.
class KeyFilterTest : public QObject {
    Q_OBJECT

private slots:
    void filter_data() {
        QTest::addColumn<QChar>("typed");
        QTest::addColumn<QChar>("expected"); // null: discarded

        QTest::newRow("backspace passes") << QChar(8) << QChar(8);
        QTest::newRow("enter passes") << QChar(13) << QChar(13);
        QTest::newRow("minus passes") << QChar(u'-') << QChar(u'-');
        QTest::newRow("digit 0 passes") << QChar(u'0') << QChar(u'0');
        QTest::newRow("digit 5 passes") << QChar(u'5') << QChar(u'5');
        QTest::newRow("digit 9 passes") << QChar(u'9') << QChar(u'9');
        QTest::newRow("comma becomes separator") << QChar(u',') << QChar(u'.');
        QTest::newRow("dot stays separator") << QChar(u'.') << QChar(u'.');
        QTest::newRow("letter") << QChar(u'a') << QChar();
        QTest::newRow("exponent e") << QChar(u'e') << QChar();
        QTest::newRow("exponent E") << QChar(u'E') << QChar();
        QTest::newRow("plus") << QChar(u'+') << QChar();
        QTest::newRow("space") << QChar(u' ') << QChar();
        // Slash and colon are the direct neighbours of the digits, so they catch a range check
        // that is off by one.
        QTest::newRow("slash, just below 0") << QChar(u'/') << QChar();
        QTest::newRow("colon, just above 9") << QChar(u':') << QChar();
        QTest::newRow("tab") << QChar(9) << QChar();
        QTest::newRow("line feed") << QChar(10) << QChar();
        QTest::newRow("escape") << QChar(27) << QChar();
        // Ctrl with a letter gives the letter's place in the alphabet: C is 3, V is 22.
        QTest::newRow("ctrl+c") << QChar(3) << QChar();
        QTest::newRow("ctrl+v") << QChar(22) << QChar();
        QTest::newRow("ctrl+x") << QChar(24) << QChar();
        QTest::newRow("ctrl+z") << QChar(26) << QChar();
        QTest::newRow("cyrillic letter") << QChar(u'ю') << QChar();
        // A digit to Unicode, but not one of 0 to 9.
        QTest::newRow("arabic-indic digit") << QChar(u'\u0661') << QChar();
        QTest::newRow("fullwidth comma") << QChar(u'\uFF0C') << QChar();
    }

    void filter() {
        QFETCH(QChar, typed);
        QFETCH(QChar, expected);
        TForm1 form;
        // The handler overwrites its argument, so it gets a copy.
        QChar key = typed;
        form.StringGrid1KeyPress(key);
        QCOMPARE(key, expected);
    }
};

REGISTER_UI_TEST(KeyFilterTest);

#include "key_filter_test.moc"
