// Qt's own texts in Russian: the buttons and labels of the open and save
// dialogs and the context menus of a cell editor and of the result area, as
// the user meets them once the program's start-up has installed Qt's
// translations. The window's own texts do not change. (The error box's one
// button reads "OK" in Russian Qt as in English.)

#include "ui_test_support.h"

#include "ui/file_dialog.h"
#include "ui/qt_translations.h"
#include "ui/string_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace {

// The texts of a menu's actions without their "&" marks and shortcuts.
QStringList ActionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            texts.append(action->text().remove(u'&').section(u'\t', 0, 0));
    }
    return texts;
}

// The texts of the buttons and labels of the dialog open at the moment, which
// is then closed. Empty when no dialog of that class is open.
template <class Dialog> QStringList CloseModalReading() {
    QStringList texts;
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        if (QWidget* other = QApplication::activeModalWidget())
            other->close();
        return texts;
    }
    for (const QAbstractButton* button : dialog->template findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty())
            texts.append(button->text().remove(u'&'));
    }
    for (const QLabel* label : dialog->template findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text().remove(u'&'));
    }
    dialog->reject();
    return texts;
}

// Every text of a new main window: its title, labels, buttons, menus and the
// grid's labels.
QStringList WindowTexts() {
    TForm1 form;
    QStringList texts{form.windowTitle()};
    for (const QLabel* label : form.findChildren<QLabel*>())
        texts.append(label->text());
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
        texts.append(button->text());
    for (const QGroupBox* box : form.findChildren<QGroupBox*>())
        texts.append(box->title());
    for (const QAction* action : form.findChildren<QAction*>())
        texts.append(action->text());
    for (const QMenu* menu : form.findChildren<QMenu*>())
        texts.append(menu->title());
    for (int row = 0; row < form.StringGrid1->rowCount(); ++row)
        texts.append(form.StringGrid1->model()->index(row, 0).data().toString());
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(FileDialogKind)

class QtTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        translator_ = InstallQtTranslations(*QCoreApplication::instance());
        QVERIFY2(translator_,
                 "Qt's Russian translations are not installed (qt6-translations-l10n)");
    }
    void cleanup() {
        if (translator_) {
            QCoreApplication::removeTranslator(translator_);
            delete translator_;
            translator_ = nullptr;
        }
    }

    void fileDialogs_data() {
        QTest::addColumn<FileDialogKind>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("open") << FileDialogKind::Open
                              << QStringList{"Открыть", "Отмена",
                                             "Перейти к:", "Имя файла:", "Типы файлов:"};
        QTest::newRow("save") << FileDialogKind::Save
                              << QStringList{"Сохранить", "Отмена",
                                             "Перейти к:", "Имя файла:", "Типы файлов:"};
    }
    void fileDialogs() {
        QFETCH(FileDialogKind, kind);
        QFETCH(QStringList, shown);
        FileDialogRequest request;
        request.kind = kind;
        request.nameFilters = QStringList{"Исходные данные (*.dn)"};
        QStringList texts;
        QTimer::singleShot(0, [&texts] { texts = CloseModalReading<QFileDialog>(); });
        QCOMPARE(ShowFileDialog(request), std::nullopt);
        for (const QString& text : shown)
            QVERIFY2(texts.contains(text), qPrintable(text + " not in " + texts.join(" | ")));
        for (const char* english : {"Open", "Save", "Cancel", "Look in:", "File name:"})
            QVERIFY2(!texts.contains(english), qPrintable(texts.join(" | ")));
    }

    // The window's own texts are the specified ones with Qt's translations
    // as without them: none of them goes through a translator.
    void windowTextsUnchanged() {
        QCoreApplication::removeTranslator(translator_);
        const QStringList without = WindowTexts();
        QVERIFY(QCoreApplication::installTranslator(translator_));
        const QStringList with = WindowTexts();
        QVERIFY(without.contains("Расчет"));
        QCOMPARE(with, without);
    }

    void contextMenus() {
        QLineEdit cellEditor;
        const std::unique_ptr<QMenu> cellMenu(cellEditor.createStandardContextMenu());
        QTextEdit resultArea;
        const std::unique_ptr<QMenu> areaMenu(resultArea.createStandardContextMenu());
        for (const QMenu* menu : {cellMenu.get(), areaMenu.get()}) {
            const QStringList texts = ActionTexts(*menu);
            for (const char* text : {"Копировать", "Вставить", "Выделить всё"})
                QVERIFY2(texts.contains(QString::fromUtf8(text)), qPrintable(texts.join(" | ")));
        }
    }

private:
    QTranslator* translator_ = nullptr;
};

REGISTER_UI_TEST(QtTranslationsTest);

#include "qt_translations_test.moc"
